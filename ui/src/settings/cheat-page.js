// The page "快捷键速查": the overlay's switch and gesture, and a browser of the system's
// shortcuts, the remaps in effect and the menu shortcuts of every running application.
import {
  escapeHtml, invokeCommand, renderShortcutGroups, countShortcuts, fitColumns,
} from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerMarker } from './page-hooks.js';
import { commitChange, showToast } from './shell.js';
import { startRecording, isRecording, recordingElement } from './recorder.js';
import { activeRemaps } from './remaps.js';
import { remapContext } from './mine.js';
import { appBadge } from './app-picker.js';
import {
  triggerOptions, holdChoices, parseTrigger, holdTime, comboLabel, describeTrigger, comboVerdict,
} from './cheat-trigger.js';

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;

// Bundle identifiers come from other programs, so the lists read are kept in a Map.
const cheatState = { apps: [], cur: '', groups: new Map(), loading: '', q: '', entered: false };
let comboPending = false;

const cheatNotes = {
  sys: '和「系统设置 → 键盘 → 键盘快捷键」里是同一份，灰色的是你关掉的；想改或关掉其中某个，要去系统设置里改。',
  mine: '你在Keyloft里打开的改键，要改去「我的改键」。',
  app: '读的是这个软件菜单栏里标的快捷键。菜单里没标的读不到（比如只在软件自己的设置里能看到的全局快捷键）。',
};
const sysIcon = '<span class="appicon cs-badge sys"><svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="2.6"/>'
  + '<path d="M10 1.8v2.4M10 15.8v2.4M1.8 10h2.4M15.8 10h2.4M4.2 4.2l1.7 1.7M14.1 14.1l1.7 1.7M4.2 15.8l1.7-1.7M14.1 5.9l1.7-1.7"/></svg></span>';
const mineIcon = '<span class="appicon cs-badge mine">键</span>';

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

const runningApp = (bundle) => cheatState.apps.find((a) => a.bundle === bundle) ?? null;
const validKey = (key) => key === 'sys' || key === 'mine' || (typeof key === 'string' && runningApp(key) !== null);

export function mineShortcutGroups() {
  const items = activeRemaps(cfg(), remapContext()).filter((i) => i.text).map((i) => ({ title: i.text, keys: '', on: true }));
  return items.length ? [{ name: '正在生效的改键', items }] : [];
}

function appIcon(app) {
  if (typeof app.icon === 'string' && app.icon) return appBadge(app, 'xs');
  const installed = shell.installedAppList.find((a) => a && a.name === app.name && a.icon);
  return appBadge(installed ?? app, 'xs');
}

// --- drawing ----------------------------------------------------------------------------

function renderSettingsPart() {
  const c = cfg();
  const { mode, arg } = parseTrigger(c.cheatTrig);
  const hold = holdTime(c.cheatHoldMs);
  const combo = mode === 'combo' || comboPending;
  $('cheatPopSw').setAttribute('aria-checked', String(c.cheatPop === true));
  $('cheatPopRows').classList.toggle('off', c.cheatPop !== true);
  const stored = typeof c.cheatTrig === 'string' && c.cheatTrig ? c.cheatTrig : 'double:cmd';
  const chosen = combo ? 'combo' : stored;
  const sel = $('cheatTrig');
  sel.innerHTML = triggerOptions.map(([v, t]) => `<option value="${v}"${v === chosen ? ' selected' : ''}>${t}</option>`).join('');
  $('cheatComboRow').hidden = !combo;
  if (recordingElement() !== $('cheatComboBtn')) {
    $('cheatComboBtn').textContent = mode === 'combo' ? comboLabel(arg) : '点这里设置';
    $('cheatComboTip').textContent = mode === 'combo' ? '点一下可以换' : '';
  }
  $('cheatHoldRow').hidden = mode !== 'hold';
  for (const b of document.querySelectorAll('[data-cheat-hold]')) b.classList.toggle('on', Number(b.dataset.cheatHold) === hold);
  $('cheatPopDesc').textContent = describeTrigger(mode, arg, hold, true);
}

function itemMarkup(key, icon, name, count, extraClass = '') {
  const on = key === cheatState.cur ? ' on' : '';
  const n = count === null ? '' : `<span class="count">${count}</span>`;
  return `<button type="button" class="app-item${on}${extraClass}" data-cheat="${escapeHtml(key)}">${icon}<span class="nm">${escapeHtml(name)}</span>${n}</button>`;
}

const knownCount = (key) => (cheatState.groups.has(key) ? countShortcuts(cheatState.groups.get(key)) : null);

function renderLeft() {
  const apps = cheatState.apps.map((a) => itemMarkup(a.bundle, appIcon(a), a.name ?? '', knownCount(a.bundle))).join('');
  $('cheatLeft').innerHTML = '<div class="cs-label">固定</div>'
    + itemMarkup('sys', sysIcon, '系统', knownCount('sys'))
    + itemMarkup('mine', mineIcon, '我的改键', countShortcuts(mineShortcutGroups()))
    + `<div class="cs-label">正在运行的软件 <span class="count">${cheatState.apps.length}</span></div>${apps}`;
}

function currentList() {
  if (cheatState.cur === 'mine') return mineShortcutGroups();
  return cheatState.groups.has(cheatState.cur) ? cheatState.groups.get(cheatState.cur) : null;
}

function emptyState(list) {
  const cur = cheatState.cur;
  if (cheatState.loading === cur || list === null) return ['正在读取…', '快捷键多的软件要等一两秒'];
  if (list.length) return ['没找到', '换个词试试，或者清空搜索框'];
  if (cur === 'mine') return ['还没有打开改键', '去「我的改键」打开一个常用设置，或者「自己改一个键」'];
  if (shell.statusRecord.accessibility === true) return ['没读到这个软件的快捷键', '它的菜单里没有标快捷键，或者它没有菜单栏'];
  return ['还差权限没开', '读别的软件的快捷键要用「设备控制和数据访问」权限，点左下角去开启'];
}

function renderBrowsePart() {
  renderLeft();
  const cur = cheatState.cur;
  const app = runningApp(cur);
  let title = '';
  if (cur === 'sys') title = `${sysIcon}<span>系统</span>`;
  else if (cur === 'mine') title = `${mineIcon}<span>我的改键</span>`;
  else if (app) title = `${appIcon(app)}<span>${escapeHtml(app.name ?? '')}</span>`;
  $('cheatTitle').innerHTML = title;
  const list = currentList();
  const markup = list ? renderShortcutGroups(list, cheatState.q) : '';
  const cols = $('cheatCols');
  cols.innerHTML = markup;
  fitColumns(cols);
  $('cheatNone').hidden = markup !== '';
  if (markup) {
    $('cheatNote').textContent = cur === 'sys' || cur === 'mine' ? cheatNotes[cur] : cheatNotes.app;
  } else {
    $('cheatNote').textContent = '';
    const [bold, text] = emptyState(list);
    $('cheatNoneText').innerHTML = `<b>${bold}</b>${text}`;
  }
}

export function renderCheatPage() {
  if (!cfg()) return;
  renderSettingsPart();
  renderBrowsePart();
}

// --- lists ------------------------------------------------------------------------------

export async function selectCheatList(key, refresh = false) {
  cheatState.cur = key;
  const app = runningApp(key);
  if (key === 'mine' || (key !== 'sys' && !app) || (!refresh && cheatState.groups.has(key))) {
    renderCheatPage();
    return;
  }
  cheatState.loading = key;
  renderCheatPage();
  let groups;
  try {
    groups = key === 'sys'
      ? await invokeCommand('cheat_system')
      : await invokeCommand('cheat_shortcuts', { pid: app.pid, refresh });
  } catch (err) {
    groups = [];
    showToast(errorText(err));
  }
  cheatState.groups.set(key, Array.isArray(groups) ? groups : []);
  if (cheatState.loading === key) cheatState.loading = '';
  renderCheatPage();
}

async function readApps() {
  const answer = await invokeCommand('cheat_apps');
  const apps = Array.isArray(answer?.apps) ? answer.apps.filter((a) => a && typeof a.bundle === 'string') : [];
  cheatState.apps = apps;
  return typeof answer?.front === 'string' ? answer.front : '';
}

export async function enterCheatPage(preferred, refresh = false) {
  let front;
  try {
    front = await readApps();
  } catch {
    return false;
  }
  const first = preferred ?? (cheatState.entered ? cheatState.cur : front);
  const key = [first, front].find(validKey) ?? 'sys';
  cheatState.entered = true;
  selectCheatList(key, refresh);
  return true;
}

async function rereadAll() {
  cheatState.groups.clear();
  if (await enterCheatPage(cheatState.cur, true)) showToast('已重新读取');
}

// --- settings ---------------------------------------------------------------------------

function recordCheatCombo() {
  const button = $('cheatComboBtn');
  $('cheatComboTip').textContent = '比如 ⌃⌥K、⇧⌘空格，按 Esc 取消';
  startRecording(button, 'combo', (key, mods) => {
    comboPending = false;
    const verdict = comboVerdict(key, mods);
    if (verdict.refuse) showToast(verdict.refuse);
    if (!verdict.combo) {
      renderCheatPage();
      return;
    }
    cfg().cheatTrig = `combo:${verdict.combo}`;
    commitChange();
    showToast(`设好了：在任何软件里按一下 ${comboLabel(verdict.combo)} 试试`);
  });
  button.textContent = '请按下组合键…';
}

function onTriggerChosen(value) {
  if (value === 'combo') {
    comboPending = true;
    renderCheatPage();
    recordCheatCombo();
    return;
  }
  comboPending = false;
  cfg().cheatTrig = value;
  commitChange();
}

function togglePop() {
  const c = cfg();
  c.cheatPop = c.cheatPop !== true;
  commitChange();
  if (c.cheatPop) {
    const { mode, arg } = parseTrigger(c.cheatTrig);
    showToast(`已打开：在任何软件里${describeTrigger(mode, arg, holdTime(c.cheatHoldMs), false)} 试试`);
  } else {
    showToast('已关闭');
  }
}

export function installCheatPage() {
  pageHooks.renderCheat = renderCheatPage;
  Object.assign(pageHooks.cheat, {
    enter: () => { enterCheatPage(); },
    fitColumns: () => fitColumns($('cheatCols')),
    onFrontChanged: (bundle) => { enterCheatPage(typeof bundle === 'string' ? bundle : undefined); },
  });
  registerMarker('[data-cheat]', (el) => {
    cheatState.q = '';
    $('cheatQ').value = '';
    selectCheatList(el.dataset.cheat);
  });
  registerMarker('[data-cheat-refresh]', () => rereadAll());
  registerMarker('#cheatPopSw', () => togglePop());
  registerMarker('[data-cheat-hold]', (el) => {
    cfg().cheatHoldMs = Number(el.dataset.cheatHold);
    commitChange();
  });
  registerMarker('#cheatComboBtn', () => {
    if (!isRecording()) recordCheatCombo();
  });
  $('cheatTrig').addEventListener('change', (e) => onTriggerChosen(e.target.value));
  $('cheatQ').addEventListener('input', (e) => {
    cheatState.q = e.target.value;
    renderBrowsePart();
  });
}
