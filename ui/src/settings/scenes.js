// The ready-made scenes on the page "我的改键": the four quick cards, the scene rows of the
// list and the drawer frame in which a scene is switched.
import { escapeHtml } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerAction, registerMarker } from './page-hooks.js';
import { commitChange, showToast, openLayer, closeLayer } from './shell.js';
import { keyLabelPlain } from './labels.js';
import { startRecording } from './recorder.js';
import { appBadge, openAppPicker } from './app-picker.js';
import {
  sceneTitles, sceneStatus, sceneDetail, sceneUnusable, drawerScenes, lockActs, shotActsLong, shotActsShort, textOf,
} from './scenes-data.js';

const cfg = () => shell.workingConfig;
const isOn = (id) => cfg().scenes?.[id] === true;
const status = (id) => sceneStatus(id, cfg(), shell.keyboardList, keyLabelPlain);

const quickCards = [
  ['lock', '#5B6CFF', '<svg viewBox="0 0 20 20" width="18" height="18" fill="none" stroke="#fff" stroke-width="1.8" aria-hidden="true"><rect x="4" y="9" width="12" height="8.5" rx="2"/><path d="M7 9V6.5a3 3 0 0 1 6 0V9"/></svg>'],
  ['shot', '#16A34A', '<svg viewBox="0 0 20 20" width="18" height="18" fill="none" stroke="#fff" stroke-width="1.8" aria-hidden="true"><path d="M6 2v12h12M2 6h12v12"/></svg>'],
  ['fkeys', '#E8A21A', '<b>F1</b>'],
  ['caps', '#2F6BFF', '<small>中<br>A</small>'],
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
      + `<span class="qs-text"><b>${sceneTitles[id]}</b><span class="muted">${escapeHtml(text)}</span></span>`
      + `<button type="button" class="switch sm" role="switch" aria-checked="${on}" aria-label="${sceneTitles[id]}" data-scene-sw="${id}"></button></div>`;
  }).join('');
}

export function sceneRowMarkup(id) {
  const notice = sceneUnusable(id, cfg(), shell.keyboardList);
  const detail = sceneDetail(status(id));
  const extra = notice
    ? `<span class="tag warn-tag">${notice.tag}</span><button type="button" class="help sm" aria-label="说明">?<span class="pop dn">${notice.tip}</span></button>`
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

function drawerFields(id) {
  if (Object.hasOwn(actFields, id)) {
    const f = actFields[id];
    const rec = actRecord(id);
    const opts = Object.entries(f.acts).map(([v, t]) => `<option value="${v}"${v === rec.act ? ' selected' : ''}>${t}</option>`).join('');
    return `<div class="field"><b>${f.label}</b><div class="field-row"><button type="button" class="keybtn" data-scene-key="${id}">${escapeHtml(keyLabelPlain(rec.code))}</button>`
      + `<span>就</span><select class="sel" aria-label="${f.select}" data-scene-act="${id}">${opts}</select></div><p class="muted">${f.note}</p></div>`;
  }
  if (id === 'caps') {
    const hold = cfg().capsHold === true;
    const radio = (value, text) => `<label class="chk"><input type="radio" name="caps" value="${value}" data-caps-hold${String(hold) === value ? ' checked' : ''}>${text}</label>`;
    return `<div class="field"><b>Caps Lock 怎么用</b>${radio('true', '轻按切换中英文，按住半秒开关大写')}${radio('false', '只切换中英文，永远不开大写')}`
      + '<p class="muted">切换中英文用的是系统「选择上一个输入法」的快捷键 ⌃空格（系统默认就是）</p></div>'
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
      return `<div class="rowi caps-app">${appBadge({ name }, 'xs')}<span class="grow">${escapeHtml(name)}</span>`
        + `<span class="seg">${seg}</span><button type="button" class="x" aria-label="删除这一行" data-caps-del="${i}">×</button></div>`;
    }).join('') + '<button type="button" class="btn btn-sm btn-ghost" data-app-picker data-caps-add>＋ 加一个软件</button>';
  }
  return `<div class="field"><b>切到某个软件时自动换中英文</b><label class="chk"><input type="checkbox" data-caps-auto${on ? ' checked' : ''}>打开</label>${rows}`
    + '<p class="muted">比如切到微信自动换中文，切到终端、写代码的软件自动换英文。系统里要同时有中文输入法和「ABC」英文键盘</p></div>';
}

function rebuildDrawer() {
  commitChange();
  if (shell.layerKind === 'drawer' && lastDrawer) openSceneDrawer(lastDrawer);
}

let lastDrawer = null;

export function switchScene(id) {
  if (!Object.hasOwn(sceneTitles, id)) return;
  const c = cfg();
  if (!c.scenes || typeof c.scenes !== 'object') c.scenes = {};
  c.scenes[id] = !isOn(id);
  if (id === 'win' && c.scenes.win && c.winMode === 'win') {
    c.scenes.habit = true;
    if (!c.habit || typeof c.habit !== 'object') c.habit = {};
    c.habit.ctrlCopy = true;
  }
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

function recordSceneKey(el) {
  const id = el.dataset.sceneKey;
  startRecording(el, 'key', (key) => {
    const rec = actRecord(id);
    rec.code = key;
    cfg().scenes[id] = true;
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
    }
  });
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
