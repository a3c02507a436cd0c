// Every value that comes from a record, a setting, an error, a device or another program
// goes through here before it is placed into markup. Markup built by the pages puts
// attribute values in double quotes, so the apostrophe can stay as it is.
const replacements = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>"]/g, (c) => replacements[c]);
}

// The development element's markup also escapes the apostrophe, so its texts stay safe in
// attributes of either kind of quotes.
export function escapeMarkup(value) {
  return escapeHtml(value).replaceAll("'", '&#39;');
}
