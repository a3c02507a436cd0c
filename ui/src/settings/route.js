// Location hash -> page. "scenes" is an old address of the home page.
export const pageNames = ['mine', 'mouse', 'apps', 'tutorials', 'cheat', 'kbtest', 'settings'];

// {page, sub} for a page, {replace} when the address must be rewritten, null for a hash
// that names no page.
export function parseRoute(hash) {
  const text = String(hash ?? '').replace(/^#/, '') || 'mine';
  const slash = text.indexOf('/');
  const page = slash < 0 ? text : text.slice(0, slash);
  const sub = slash < 0 ? '' : text.slice(slash + 1);
  if (page === 'scenes') return { replace: '#mine' };
  if (!pageNames.includes(page)) return null;
  return { page, sub };
}
