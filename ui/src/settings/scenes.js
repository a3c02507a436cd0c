// The ready-made scenes on the page "我的改键": the four quick cards, the scene rows of the
// list and the drawer frame in which a scene is switched.
import { escapeHtml } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerAction, registerMarker } from './page-hooks.js';
import { commitChange, showToast, openLayer, closeLayer } from './shell.js';
import { keyLabelPlain } from './labels.js';
import { startRecording } from './recorder.js';
import { appBadgeByName, openAppPicker } from './app-picker.js';
import {
  sceneTitles, sceneStatus, sceneDetail, sceneUnusable, drawerScenes, lockActs, shotActsLong, shotActsShort, textOf,
  habitTexts, guardTexts, fillKeys,
} from './scenes-data.js';

const cfg = () => shell.workingConfig;
const isOn = (id) => cfg().scenes?.[id] === true;
const status = (id) => sceneStatus(id, cfg(), shell.keyboardList, keyLabelPlain);

const quickCards = [
  ['lock', '#5B6CFF', '<svg viewBox="0 0 20 20" width="18" height="18" fill="none" stroke="#fff" stroke-width="1.8" aria-hidden="true"><rect x="4" y="9" width="12" height="8.5" rx="2"/><path d="M7 9V6.5a3 3 0 0 1 6 0V9"/></svg>'],
  ['shot', '#16A34A', '<svg viewBox="0 0 20 20" width="18" height="18" fill="none" stroke="#fff" stroke-width="1.8" aria-hidden="true"><path d="M6 2v12h12M2 6h12v12"/></svg>'],
  ['fkeys', '#E8A21A', '<b class="qs-txt">F1</b>'],
  ['caps', '#2F6BFF', '<b class="qs-txt sm">中<br>A</b>'],
];

function description(id) {
  const c = cfg();
  if (id === 'lock') return `按 ${keyLabelPlain(c.lock?.code ?? 'F12')} ${textOf(lockActs, c.lock?.act, '锁屏')}，离开座位按一下`;
  if (id === 'shot') return `按 ${keyLabelPlain(c.shot?.code ?? 'F11')} ${textOf(shotActsLong, c.shot?.act, '截图')}`;
  if (id === 'fkeys') return '不用再按住 fn 键';
  return '轻按切输入法，按住开大写';
}

function cardText(id) {
  if (!isOn(id)) return description(id);
  const notice = sceneUnusable(id, cfg(), shell.keyboardList);
  if (notice) return notice.tag;
  const detail = sceneDetail(status(id));
  return detail ? `已打开 · ${detail}` : '已打开';
}

export function quickCardsMarkup() {
  return quickCards.map(([id, colour, icon]) => {
    const on = isOn(id);
    const text = cardText(id);
    return `<div class="qs-card${on ? ' on' : ''}" role="button" tabindex="0" aria-label="${sceneTitles[id]}，点开设置" title="${escapeHtml(text)}" data-scene-card="${id}">`
      + `<span class="qs-ico" style="background:${colour}">${icon}</span>`
      + `<span class="qs-t"><b>${sceneTitles[id]}</b><span class="muted">${escapeHtml(text)}</span></span>`
      + `<button type="button" class="switch sm" role="switch" aria-checked="${on}" aria-label="${sceneTitles[id]}" data-scene-sw="${id}"></button></div>`;
  }).join('');
}

export function sceneRowMarkup(id) {
  const notice = sceneUnusable(id, cfg(), shell.keyboardList);
  const detail = sceneDetail(status(id));
  const extra = notice
    ? `<span class="tag tag-warn">${notice.tag}</span><button type="button" class="help sm" aria-label="说明">?<span class="pop dn">${notice.tip}</span></button>`
    : detail ? `<span class="muted">${escapeHtml(detail)}</span>` : '';
  return `<div class="rowi scene-row"><button type="button" class="switch sm" role="switch" aria-checked="true" aria-label="关掉：${sceneTitles[id]}" data-scene-off="${id}"></button>`
    + `<span class="rule-main"><span class="scn">${sceneTitles[id]}</span><span class="meta muted">常用设置</span>${extra}</span>`
    + `<span class="row-act"><button type="button" class="btn btn-sm btn-ghost" data-scene-go="${id}">去设置 ›</button></span></div>`;
}

const actFields = {
  lock: {
    label: '按哪个键，做什么', select: '做什么', acts: lockActs, fallback: '锁屏', defaultCode: 'F12',
    note: '锁屏后要输密码或指纹才能进；关掉屏幕时电脑还在跑，下载、放歌都不停。MacBook 自带键盘上的 F12 默认是调音量，要打开「F1 到 F12 直接用」，或者换个键',
  },
  shot: {
    label: '按哪个键，怎么截', select: '怎么截', acts: shotActsLong, fallback: '截图', defaultCode: 'F11',
    note: '用的是系统自带的截图（⇧⌘4 那一套），截好的图在哪、要不要显示缩略图，按 ⇧⌘5 点「选项」里改。MacBook 自带键盘上的 F11 默认是显示桌面，要打开「F1 到 F12 直接用」，或者换个键',
  },
};

// The record of a key-and-act scene, created with its defaults the first time it is read.
function actRecord(id) {
  const c = cfg();
  if (!c[id] || typeof c[id] !== 'object') c[id] = { code: actFields[id].defaultCode, act: id === 'lock' ? 'lock' : 'clip' };
  return c[id];
}

const field = (label, controls, note = '') => `<div class="field"><b class="field-label">${label}</b>${controls}${note ? `<p class="muted field-note">${note}</p>` : ''}</div>`;
const para = (text) => `<p class="muted drawer-para">${text}</p>`;

// The sub-record a scene's check boxes write, created empty when the settings lack it.
function record(key) {
  const c = cfg();
  if (!c[key] || typeof c[key] !== 'object' || Array.isArray(c[key])) c[key] = {};
  return c[key];
}

const checkLine = (attr, key, checked, text) => `<label class="chk wrap"><input type="checkbox" ${attr}="${escapeHtml(key)}"${checked ? ' checked' : ''}><span>${text}</span></label>`;

const caps = (...keys) => keys.map((k) => (k === '→' ? '<span class="arr-s">→</span>' : `<span class="kc sm">${k}</span>`)).join('');

function winFields() {
  const c = cfg();
  const mode = c.winMode === 'win' ? 'win' : 'mac';
  const option = (value, name, text, keyCaps) => `<label class="opt${mode === value ? ' on' : ''}"><input type="radio" name="winmode" value="${value}" data-win-mode${mode === value ? ' checked' : ''}>`
    + `<span class="opt-main"><b>${name}</b><span class="opt-desc">${text}</span><span class="opt-keys">${keyCaps}</span></span></label>`;
  let out = field('你习惯怎么用',
    option('mac', '按 Mac 习惯', '空格左边的 Alt 当 ⌘ 用，按 Alt + C 复制。键位和 Mac 键盘一样', `${caps('Alt', '→', '⌘')}<span class="gap12"></span>${caps('Win', '→', '⌥')}`)
    + option('win', '按 Windows 习惯', '键不换位置，Ctrl + C / V / X / Z / A 照样复制、粘贴、剪切、撤销、全选', caps('Ctrl + C', '→', '复制'))
    + (mode === 'win' ? '<p class="linkline">同时打开了「刚从 Windows 换到 Mac」里的复制粘贴，Home、End 等更多习惯在那里调 <button type="button" class="link" data-scene-go="habit">去看看 ›</button></p>' : ''));
  if (mode === 'mac') {
    const off = Array.isArray(c.winKbsOff) ? c.winKbsOff : [];
    const kbs = (Array.isArray(shell.keyboardList) ? shell.keyboardList : []).filter((kb) => kb && kb.apple !== true);
    const boxes = kbs.length === 0
      ? '<p class="muted">现在没接非苹果键盘；接上后会自动出现在这里</p>'
      : kbs.map((kb) => checkLine('data-win-kb', String(kb.id ?? ''), !off.includes(kb.id),
        `${escapeHtml(kb.name ?? '')}<small class="kbname">${escapeHtml(kb.transport ?? '')}</small>`)).join('');
    out += field('对哪些键盘生效', boxes, '苹果键盘本来就是 Mac 的习惯，不列出来');
  }
  return out;
}

function habitFields() {
  const habit = cfg().habit ?? {};
  return para('给用惯 Windows 的人：下面这些打开后，按 Windows 的习惯也能用。')
    + field('要哪些习惯', habitTexts.map(([k, t]) => checkLine('data-habit', k, habit[k] === true, t)).join(''),
      '终端、远程桌面、虚拟机、写代码的软件里不把 Ctrl 当 ⌘（Ctrl+C 在那里另有用处）；Windows 键盘上的 Del 键在 Mac 上本来就是往后删')
    + para('用的是 Windows 键盘、想让 Alt 当 ⌘ 用，在「我用的是 Windows 键盘」那张卡片里选「按 Mac 习惯」。');
}

function fillFields() {
  const fill = cfg().fill ?? {};
  const rows = fillKeys.map(([k, key, target]) => `<label class="kv"><input type="checkbox" data-fill="${k}"${fill[k] === true ? ' checked' : ''}>`
    + `<span class="kv-combo">右 ⌘ + ${key}</span><span class="arr-s">→</span><span>${target}</span></label>`).join('');
  return para('小键盘、笔记本键盘上没有的键，按着右 ⌘ 用组合键按出来。')
    + field('按什么，等于按哪个键', rows,
      'Mac 上 ⌘← / ⌘→ 本来就能跳到行首行尾；这里补的是真正的 Home、End 这些键，远程桌面、虚拟机、网页表格里用得上。打开「刚从 Windows 换到 Mac」里的 Home / End 那项，补出来的 Home、End 也会跳行首行尾');
}

function guardFields() {
  const guard = cfg().guard ?? {};
  return field('要防哪些误触', guardTexts.map(([k, t]) => checkLine('data-guard', k, guard[k] === true, t)).join(''));
}

const launchRows = () => {
  const c = cfg();
  if (!Array.isArray(c.launch)) c.launch = [];
  return c.launch;
};

function launchFields() {
  const rows = launchRows().map((row, i) => {
    const code = typeof row?.code === 'string' ? row.code : '';
    const app = typeof row?.app === 'string' ? row.app : '';
    const appPart = app === '' ? '<span>选择软件…</span>' : `${appBadgeByName(app, 'xs')}<span>${escapeHtml(app)}</span>`;
    return `<div class="lrow launch-row"><button type="button" class="keybtn" data-launch-key="${i}">${escapeHtml(keyLabelPlain(code))}</button><span>打开</span>`
      + `<button type="button" class="app-btn" data-app-picker data-launch-app="${i}">${appPart}</button>`
      + `<button type="button" class="icon-btn del" aria-label="删除这一行" data-launch-del="${i}">×</button></div>`;
  }).join('');
  return field('按哪个键，打开哪个软件',
    (rows || '<p class="muted">还没有，点下面加一个</p>') + '<button type="button" class="add-row" data-launch-add>＋ 再加一个</button>',
    '软件已经开着时，按一下切到它的窗口');
}

const sceneFields = {
  win: winFields,
  habit: habitFields,
  fill: fillFields,
  guard: guardFields,
  launch: launchFields,
  fkeys: () => para('打开后，F1～F12 直接就是功能键；要调亮度、音量时，按住 fn 再按。') + para('只对 MacBook 自带键盘和苹果键盘有用，其他键盘本来就是这样。'),
};

function drawerFields(id) {
  if (Object.hasOwn(sceneFields, id)) return sceneFields[id]();
  if (Object.hasOwn(actFields, id)) {
    const f = actFields[id];
    const rec = actRecord(id);
    const opts = Object.entries(f.acts).map(([v, t]) => `<option value="${v}"${v === rec.act ? ' selected' : ''}>${t}</option>`).join('');
    return field(f.label, `<div class="field-row"><button type="button" class="keybtn" data-scene-key="${id}">${escapeHtml(keyLabelPlain(rec.code))}</button>`
      + `<span>就</span><select class="sel" aria-label="${f.select}" data-scene-act="${id}">${opts}</select></div>`, f.note);
  }
  if (id === 'caps') {
    const hold = cfg().capsHold === true;
    const radio = (value, text) => `<label class="chk"><input type="radio" name="caps" value="${value}" data-caps-hold${String(hold) === value ? ' checked' : ''}>${text}</label>`;
    return field('Caps Lock 怎么用', radio('true', '轻按切换中英文，按住半秒开关大写') + radio('false', '只切换中英文，永远不开大写'),
      '切换中英文用的是系统「选择上一个输入法」的快捷键 ⌃空格（系统默认就是）')
      + capsAutoField();
  }
  return '';
}

const drawerSubtitles = {
  habit: 'Ctrl 也能复制粘贴，Home、End 跳行首行尾',
  fill: '没有 Home、End、Page Up 也能用',
  caps: '轻按切换输入法，不再误开大写',
  fkeys: '只对 Mac 自带键盘和苹果键盘有效，不用再按住 fn 键',
  guard: '关掉不常用又容易按错的键',
  launch: '比如按 F5 打开微信',
  lock: '离开座位按一下就锁住',
  shot: '按一下就框选截图',
};

function drawerSubtitle(id) {
  if (id === 'win') return cfg().winMode === 'win' ? 'Ctrl + C 复制粘贴，键不换位置' : 'Alt 当 ⌘ 用，Win 当 ⌥ 用';
  return Object.hasOwn(drawerSubtitles, id) ? drawerSubtitles[id] : '';
}

const capsEntries = () => {
  const c = cfg();
  if (!Array.isArray(c.capsApps)) c.capsApps = [];
  return c.capsApps;
};

function capsAutoField() {
  const on = cfg().capsAuto === true;
  let rows = '';
  if (on) {
    rows = capsEntries().map((entry, i) => {
      const name = typeof entry?.name === 'string' ? entry.name : '';
      const seg = [['zh', '中文'], ['en', '英文']]
        .map(([v, t]) => `<button type="button" data-caps-lang="${i}:${v}"${entry?.lang === v ? ' class="on"' : ''}>${t}</button>`).join('');
      return `<div class="rowi app-lang">${appBadgeByName(name, 'xs')}<span class="grow">${escapeHtml(name)}</span>`
        + `<span class="seg">${seg}</span><button type="button" class="x" aria-label="删除这一行" data-caps-del="${i}">×</button></div>`;
    }).join('') + '<button type="button" class="btn btn-sm btn-ghost" data-app-picker data-caps-add>＋ 加一个软件</button>';
  }
  return field('切到某个软件时自动换中英文', `<label class="chk"><input type="checkbox" data-caps-auto${on ? ' checked' : ''}>打开</label>${rows}`,
    '比如切到微信自动换中文，切到终端、写代码的软件自动换英文。系统里要同时有中文输入法和「ABC」英文键盘');
}

function rebuildDrawer() {
  commitChange();
  if (shell.layerKind === 'drawer' && lastDrawer) openSceneDrawer(lastDrawer);
}

let lastDrawer = null;

// In Windows mode the habit scene's copy and paste comes with the Windows keyboard.
function applyWinHabits() {
  const c = cfg();
  if (!isOn('win') || c.winMode !== 'win') return;
  c.scenes.habit = true;
  record('habit').ctrlCopy = true;
}

export function switchScene(id) {
  if (!Object.hasOwn(sceneTitles, id)) return;
  const c = cfg();
  if (!c.scenes || typeof c.scenes !== 'object') c.scenes = {};
  c.scenes[id] = !isOn(id);
  if (id === 'win' && c.scenes.win) applyWinHabits();
  if (id === 'scroll' && shell.currentPage === 'mouse') {
    pageHooks.mouse.scrollCue?.(c.scenes.scroll ? '滚轮和触控板各试一下' : '现在跟系统设置走，滚一下试试');
  }
  commitChange();
  if (shell.layerKind === 'drawer' && lastDrawer) openSceneDrawer(lastDrawer);
}

export function openSceneDrawer(id) {
  if (!drawerScenes.includes(id)) return;
  lastDrawer = id;
  const on = isOn(id);
  const markup = `<div class="mask drawer-mask"><div class="drawer" role="dialog" aria-modal="true" aria-label="${sceneTitles[id]}">`
    + `<div class="drawer-head"><div class="grow"><h2>${sceneTitles[id]}</h2><p class="muted drawer-sub">${drawerSubtitle(id)}</p></div><button type="button" class="x" data-action="closeLayer" aria-label="关闭">×</button></div>`
    + `<div class="drawer-body"><div class="set-row"><b class="grow">${on ? '已打开' : '没打开'}</b>`
    + `<button type="button" class="switch" role="switch" aria-checked="${on}" aria-label="${sceneTitles[id]}" data-scene-sw="${id}"></button></div>${drawerFields(id)}</div>`
    + '<div class="drawer-foot"><span class="muted grow">改了马上生效，不用保存</span><button type="button" class="btn btn-primary" data-action="closeLayer">完成</button></div></div></div>';
  openLayer('drawer', markup);
}

function switchOffFromRow(id) {
  if (!Object.hasOwn(sceneTitles, id) || !isOn(id)) return;
  cfg().scenes[id] = false;
  commitChange();
  showToast(`已关掉「${sceneTitles[id]}」`, () => {
    cfg().scenes[id] = true;
    commitChange();
  });
}

// The check box is ticked while the swap applies, so clearing it lists the keyboard as left alone.
function setKeyboardSwapped(id, on) {
  const c = cfg();
  const off = Array.isArray(c.winKbsOff) ? c.winKbsOff : [];
  c.winKbsOff = on ? off.filter((x) => x !== id) : [...off, id];
  commitChange();
}

function installLaunchRows() {
  const row = (el, attr) => launchRows()[Number(el.dataset[attr])];
  registerMarker('[data-launch-key]', (el) => {
    startRecording(el, 'key', (key) => {
      const r = row(el, 'launchKey');
      if (!r || typeof r !== 'object') return;
      r.code = key;
      rebuildDrawer();
    });
  });
  registerMarker('[data-launch-app]', (el) => {
    openAppPicker(el, (app) => {
      const r = row(el, 'launchApp');
      if (!r || typeof r !== 'object') return;
      r.app = app.name;
      r.path = app.path;
      rebuildDrawer();
    });
  });
  registerMarker('[data-launch-del]', (el) => {
    launchRows().splice(Number(el.dataset.launchDel), 1);
    rebuildDrawer();
  });
  registerMarker('[data-launch-add]', () => {
    const rows = launchRows();
    rows.push({ code: `F${Math.min(5 + rows.length, 12)}`, app: '', path: '' });
    record('scenes').launch = true;
    rebuildDrawer();
  });
}

function recordSceneKey(el) {
  const id = el.dataset.sceneKey;
  startRecording(el, 'key', (key) => {
    const rec = actRecord(id);
    rec.code = key;
    record('scenes')[id] = true;
    commitChange();
    openSceneDrawer(id);
    const f = actFields[id];
    const act = id === 'lock' ? textOf(lockActs, rec.act, f.fallback) : textOf(shotActsShort, rec.act, f.fallback);
    showToast(`改好了：按「${keyLabelPlain(key)}」${act}`);
  });
}

export function installScenes() {
  registerMarker('[data-scene-key]', (el) => recordSceneKey(el));
  document.getElementById('layer').addEventListener('change', (e) => {
    const t = e.target;
    if (t.dataset?.sceneAct && Object.hasOwn(actFields, t.dataset.sceneAct)) {
      actRecord(t.dataset.sceneAct).act = t.value;
      commitChange();
    } else if (t.hasAttribute?.('data-caps-hold')) {
      cfg().capsHold = t.value === 'true';
      commitChange();
    } else if (t.hasAttribute?.('data-caps-auto')) {
      cfg().capsAuto = t.checked;
      rebuildDrawer();
    } else if (t.hasAttribute?.('data-win-mode')) {
      cfg().winMode = t.value === 'win' ? 'win' : 'mac';
      applyWinHabits();
      rebuildDrawer();
    } else if (t.hasAttribute?.('data-win-kb')) {
      setKeyboardSwapped(t.dataset.winKb, t.checked);
    } else {
      const sub = ['habit', 'fill', 'guard'].find((k) => t.dataset?.[k] !== undefined);
      if (!sub) return;
      record(sub)[t.dataset[sub]] = t.checked;
      commitChange();
    }
  });
  installLaunchRows();
  registerMarker('[data-scene-sw]', (el) => switchScene(el.dataset.sceneSw));
  registerMarker('[data-scene-off]', (el) => switchOffFromRow(el.dataset.sceneOff));
  registerMarker('[data-scene-go]', (el) => {
    const id = el.dataset.sceneGo;
    if (id === 'mouse' || id === 'scroll') location.hash = '#mouse';
    else openSceneDrawer(id);
  });
  registerMarker('[data-scene-card]', (el) => openSceneDrawer(el.dataset.sceneCard));
  registerAction('closeLayer', () => closeLayer());
  registerMarker('[data-caps-lang]', (el) => {
    const [index, lang] = el.dataset.capsLang.split(':');
    const entry = capsEntries()[Number(index)];
    if (!entry || typeof entry !== 'object') return;
    entry.lang = lang;
    rebuildDrawer();
  });
  registerMarker('[data-caps-del]', (el) => {
    capsEntries().splice(Number(el.dataset.capsDel), 1);
    rebuildDrawer();
  });
  registerMarker('[data-caps-add]', (el) => {
    const taken = capsEntries().map((e) => e?.bundle);
    openAppPicker(el, (app) => {
      capsEntries().push({ bundle: app.bundle, name: app.name, path: app.path, lang: 'zh' });
      rebuildDrawer();
    }, taken);
  });
  document.addEventListener('keydown', (e) => {
    const card = e.target instanceof Element ? e.target.closest('[data-scene-card]') : null;
    if (card && e.key === 'Enter' && !e.isComposing && e.target === card) openSceneDrawer(card.dataset.sceneCard);
  });
}
