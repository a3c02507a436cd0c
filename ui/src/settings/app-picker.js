// The one way to choose an installed application: a floating search list below the
// element that opened it, and the helpers for the `apps` list of the settings.
import { escapeHtml, assetUrl, badgeColor, badgeLetter } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks } from './page-hooks.js';
import { appNameOf as nameFrom } from './remaps.js';

let picker = null; // {el, candidates, onChoose}

// Elements that open a picker; a click on them does not close the one they open.
const openerSelector = '[data-app-picker]';

export function appBadge(app, size = '') {
  const cls = `appicon${size ? ` ${size}` : ''}`;
  if (app && typeof app.icon === 'string' && app.icon !== '') {
    return `<img class="${cls}" src="${escapeHtml(assetUrl(app.icon))}" alt="">`;
  }
  return `<span class="${cls}" style="background:${badgeColor(app?.name)}">${escapeHtml(badgeLetter(app?.name))}</span>`;
}

// Shows an application known only by its name with the icon of the installed one of that name.
export function appBadgeByName(name, size = '') {
  const list = Array.isArray(shell.installedAppList) ? shell.installedAppList : [];
  const installed = list.find((a) => a && a.name === name && a.icon);
  return appBadge(installed ?? { name }, size);
}

function listMarkup(query) {
  const q = query.toLowerCase();
  const shown = picker.candidates.filter((a) => String(a.name ?? '').toLowerCase().includes(q));
  if (shown.length === 0) return '<div class="muted picker-none">没找到</div>';
  return shown.map((a) => `<button type="button" class="app-item" data-pick-bundle="${escapeHtml(a.bundle)}">${appBadge(a, 'xs')}<span>${escapeHtml(a.name)}</span></button>`).join('');
}

export function closeAppPicker() {
  if (!picker) return;
  picker.el.remove();
  picker = null;
}

export function openAppPicker(anchor, onChoose, excluded = []) {
  closeAppPicker();
  const list = Array.isArray(shell.installedAppList) ? shell.installedAppList : [];
  const el = document.createElement('div');
  el.id = 'picker';
  el.className = 'picker';
  const r = anchor.getBoundingClientRect();
  const top = Math.min(r.bottom + 6, window.innerHeight - 340);
  el.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - 276))}px`;
  el.style.top = `${top}px`;
  el.innerHTML = '<input type="search" placeholder="搜索软件名" aria-label="搜索软件名" autocomplete="off">'
    + `<div class="picker-list" style="max-height:${Math.max(260, Math.min(460, window.innerHeight - top - 80))}px;overflow-y:auto"></div>`;
  picker = { el, onChoose, candidates: list.filter((a) => a && !excluded.includes(a.bundle)) };
  const input = el.querySelector('input');
  const listEl = el.querySelector('.picker-list');
  listEl.innerHTML = listMarkup('');
  input.addEventListener('input', () => { listEl.innerHTML = listMarkup(input.value); });
  el.addEventListener('click', (e) => {
    const item = e.target instanceof Element ? e.target.closest('[data-pick-bundle]') : null;
    if (!item || !picker) return;
    const app = picker.candidates.find((a) => a.bundle === item.dataset.pickBundle);
    const choose = picker.onChoose;
    closeAppPicker();
    if (app) choose(app);
  });
  document.body.append(el);
  input.focus();
}

export function addAppEntry(app) {
  const cfg = shell.workingConfig;
  if (!Array.isArray(cfg.apps)) cfg.apps = [];
  if (cfg.apps.some((a) => a && a.bundle === app.bundle)) return;
  cfg.apps.push({ bundle: app.bundle, name: app.name, path: app.path, paused: false });
}

export function appNameOf(bundle) {
  return nameFrom(bundle, shell.workingConfig, shell.installedAppList);
}

export function installAppPicker() {
  pageHooks.appPicker = {
    isOpen: () => picker !== null,
    close: closeAppPicker,
    keepsOpenFor: (target) => picker !== null && (picker.el.contains(target) || target.closest(openerSelector) !== null),
  };
}
