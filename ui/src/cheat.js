// The cheat-sheet overlay: draws the front application's shortcut sheet that the shell
// sends with "cheat-show", and at load the one it showed last.
import {
  invokeCommand, listenEvent, assetUrl, escapeHtml, installKeyboardNavMarker,
  renderShortcutGroups, countShortcuts, fitColumns,
} from './cheatsheet.js';

const denseAbove = 60;

export function renderCheatOverlay(sheet) {
  if (!sheet || typeof sheet !== 'object') return;
  const app = sheet.app && typeof sheet.app === 'object' ? sheet.app : {};
  const groups = Array.isArray(sheet.groups) ? sheet.groups : [];
  const n = countShortcuts(groups);
  const icon = typeof app.icon === 'string' && app.icon
    ? `<img class="appicon" src="${escapeHtml(assetUrl(app.icon))}" alt="">` : '';
  const close = typeof sheet.close === 'string' && sheet.close ? sheet.close : '松开 ⌘ 关闭';
  document.getElementById('ovlHead').innerHTML = `${icon}<span>${escapeHtml(app.name ?? '')} 的快捷键</span>`
    + `<span class="hint">${n ? `${n} 个 · ` : ''}${escapeHtml(close)}</span>`;
  const cols = document.getElementById('ovlCols');
  cols.className = n > denseAbove ? 'cols dense' : 'cols';
  cols.innerHTML = renderShortcutGroups(groups)
    || '<div class="empty-box"><b>没读到这个软件的快捷键</b>它的菜单里没有标快捷键，或者它没有菜单栏</div>';
  fitColumns(cols);
  window.scrollTo(0, 0);
  markRowsBelow();
}

// A long sheet scrolls under its head line; the cue at the lower edge says how many rows
// are still below the window, so nothing is cut off without a sign.
function markRowsBelow() {
  const edge = window.innerHeight + 1;
  const below = [...document.querySelectorAll('#ovlCols .sk')].filter((row) => row.getBoundingClientRect().bottom > edge).length;
  document.body.dataset.more = below ? `↓ 往下滚还有 ${below} 个` : '';
}

installKeyboardNavMarker(document);
// After the columns are fitted again for the new width.
window.addEventListener('resize', () => requestAnimationFrame(markRowsBelow));
window.addEventListener('scroll', markRowsBelow, { passive: true });
listenEvent('cheat-show', (event) => renderCheatOverlay(event?.payload)).catch(() => {});
invokeCommand('cheat_current').then(renderCheatOverlay, () => {});
