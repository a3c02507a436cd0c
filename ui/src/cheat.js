// The cheat-sheet overlay: draws the front application's shortcut sheet that the shell
// sends with "cheat-show", and at load the one it showed last.
import {
  invokeCommand, listenEvent, assetUrl, escapeHtml, installKeyboardNavMarker,
} from './cheatsheet.js';

function renderCheatOverlay(sheet) {
  if (!sheet || typeof sheet !== 'object') return;
  const app = sheet.app ?? {};
  const icon = app.icon ? `<img class="appicon" src="${escapeHtml(assetUrl(app.icon))}" alt="">` : '';
  const close = sheet.close ? escapeHtml(sheet.close) : '松开 ⌘ 关闭';
  document.getElementById('ovlHead').innerHTML =
    `${icon}<span>${escapeHtml(app.name ?? '')} 的快捷键</span><span class="hint">${close}</span>`;
  const cols = document.getElementById('ovlCols');
  cols.className = 'cols';
  cols.innerHTML = '<div class="empty-box"><b>快捷键列表还在做</b>做好以后，这个软件菜单里的快捷键会列在这里</div>';
  window.scrollTo(0, 0);
}

installKeyboardNavMarker(document);
listenEvent('cheat-show', (event) => renderCheatOverlay(event?.payload)).catch(() => {});
invokeCommand('cheat_current').then(renderCheatOverlay, () => {});
