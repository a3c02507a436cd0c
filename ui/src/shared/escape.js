// Every value that comes from a record, a setting, an error, a device or another program
// goes through here before it is placed into markup: element content and attribute values
// in either kind of quotes.
const replacements = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>"']/g, (c) => replacements[c]);
}
