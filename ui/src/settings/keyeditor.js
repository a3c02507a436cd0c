// The panel "改这个键" at the right edge of the window: one rule group (one source key,
// one scope, one set of applications) with at most one rule per press kind. Every choice
// is written into the working settings at once and can be undone from the toast.
import { escapeHtml, keyLabel, modifierKeys } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks } from './page-hooks.js';
import { commitChange, showToast, closeLayer } from './shell.js';
import { startRecording, cancelRecording, isRecording, recordingElement } from './recorder.js';
import { howLabels, howOrder } from './labels.js';
import { groupKey, ruleGroups, targetLabel, activeRemaps, howLabel } from './remaps.js';
import { functionGroups, functionCatalogue, functionById, matchFunction, searchFunctions } from './functions.js';
import { openAppPicker, closeAppPicker, addAppEntry, appNameOf, appBadge } from './app-picker.js';
import { remapContext, markSelectedKey } from './mine.js';

// The tile's picture of the press: one dot, two dots, or a held bar.
const howMarks = {
  tap: '<i class="kp-dots" aria-hidden="true"><i></i></i>',
  double: '<i class="kp-dots" aria-hidden="true"><i></i><i></i></i>',
  hold: '<i class="kp-dots" aria-hidden="true"><i class="bar"></i></i>',
};

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;
const mine = () => {
  if (!Array.isArray(cfg().mine)) cfg().mine = [];
  return cfg().mine;
};

const quickTargets = [
  ['Enter', [], '回车'], ['Escape', [], 'Esc'], ['Backspace', [], '删除'], ['Space', [], '空格'], ['Tab', [], 'Tab'],
  ['Enter', ['cmd'], '⌘回车'],
];
const tabs = [['key', '换成一个键'], ['fn', '常用功能'], ['app', '打开软件'], ['none', '不做事']];
const mediaKeys = ['AudioVolumeMute', 'AudioVolumeDown', 'AudioVolumeUp', 'LaunchApp2'];
const widthKey = 'ts.kpw';
const minWidth = 340;
const defaultWidth = 380;

let ed = null;
// The source whose panel is drawn, so that a redraw of the same key keeps the body's scroll.
let drawnFrom = null;
let preferredWidth = defaultWidth;

// --- rules of the group ---------------------------------------------------------------

const groupRules = (key = ed.key) => mine().filter((r) => r && groupKey(r) === key);
const ruleOf = (how) => groupRules().find((r) => r.how === how) ?? null;
const isCombo = (from) => from.includes('+');
const isMedia = (from) => mediaKeys.includes(from);
const sameMods = (a, b) => [...(a ?? [])].sort().join(',') === [...(b ?? [])].sort().join(',');

function tabOf(rule) {
  if (!rule) return 'key';
  if (rule.kind === 'app') return 'app';
  if (rule.kind === 'none') return 'none';
  return matchFunction(rule) ? 'fn' : 'key';
}

// --- opening and closing --------------------------------------------------------------

function findGroup(options, from) {
  const groups = ruleGroups(mine());
  if (options?.key) {
    const g = groups.find((x) => x.key === options.key);
    if (g) return g;
  }
  if (!from) return null;
  const ofSource = groups.filter((g) => g.from === from);
  if (options?.app) return ofSource.find((g) => g.key === groupKey({ from, scope: 'some', apps: [options.app] })) ?? null;
  return ofSource.find((g) => g.scope === 'all') ?? ofSource[0] ?? null;
}

export function openKeyEditor(options = null) {
  cancelRecording(true);
  closeAppPicker();
  if (shell.layerKind) closeLayer();
  const given = options ?? {};
  let group = findGroup(given, null);
  const from = String(group?.from ?? given.from ?? '');
  if (!group && from) group = findGroup({ app: given.app }, from);
  const scope = group ? (group.scope === 'some' ? 'some' : 'all') : (given.app ? 'some' : 'all');
  const apps = group ? [...group.apps] : (given.app ? [given.app] : []);
  const rules = group?.rules ?? [];
  let how = howOrder.includes(given.how) ? given.how : (howOrder.find((h) => rules.some((r) => r.how === h)) ?? 'tap');
  if (isCombo(from)) how = 'tap';
  const fnRule = rules.find((r) => matchFunction(r));
  ed = {
    from, scope, apps, how,
    keep: group ? !rules.some((r) => r.keep === false) : true,
    fnCat: fnRule ? matchFunction(fnRule).group : functionGroups[0],
    fnQ: '',
    key: groupKey({ from, scope, apps }),
  };
  ed.tab = tabOf(ruleOf(how));
  document.querySelector('.app').classList.add('kp-on');
  // Shown at width 0 first, so that adding `open` animates the width.
  $('kp').hidden = false;
  void $('kp').offsetWidth;
  $('kp').classList.add('open');
  $('kpGrip').hidden = false;
  renderKeyEditor();
  markSelectedKey();
  if (!from) {
    setTimeout(() => {
      if (ed && !ed.from) recordSource();
    }, 60);
  }
}

export function closeKeyEditor() {
  if (isRecording() && $('kp').contains(recordingElement())) cancelRecording(true);
  ed = null;
  $('kp').classList.remove('open');
  $('kp').hidden = true;
  $('kp').replaceChildren();
  $('kpGrip').hidden = true;
  document.querySelector('.app').classList.remove('kp-on');
  closeAppPicker();
  markSelectedKey();
}

function recordSource() {
  const button = $('kp').querySelector('[data-kp="record-source"]');
  if (!button) return;
  const app = ed.scope === 'some' ? ed.apps[0] : undefined;
  startRecording(button, 'key', (key) => openKeyEditor({ from: key, app }));
}

// --- drawing --------------------------------------------------------------------------

const closeButton = '<button type="button" class="x" data-kp="close" aria-label="关闭">×</button>';

function emptyMarkup() {
  const where = ed.scope === 'some' && ed.apps.length ? `只在${escapeHtml(appNameOf(ed.apps[0]))}里生效 · ` : '';
  const note = shell.currentPage === 'mine' ? '也可以直接点左边键盘图上的键。' : '';
  return `<div class="kp-head"><div class="kp-title"><h2>自己改一个键</h2><p class="muted">${where}先选要改哪个键</p></div>${closeButton}</div>`
    + '<div class="kp-body"><button type="button" class="kp-wait" data-kp="record-source">点这里，然后按下想改的键</button>'
    + `<p class="muted">${note}可以是单个键（F4、右 Shift），也可以是组合键（⌃4）</p></div>`;
}

export function conflictNote() {
  const T = keyLabel(ed.from);
  if (isMedia(ed.from)) return `「${T}」这类多媒体键这一版还改不了，下个版本支持`;
  const other = ruleGroups(mine()).find((g) => g.from === ed.from && g.key !== ed.key);
  if (other) {
    if (other.scope === 'some') {
      return `「${T}」在${other.apps.map((b) => appNameOf(b)).join('、')}里另有设置，在那些软件里以那条为准（点列表里那条的「编辑」改它）`;
    }
    return `「${T}」还有一条对所有软件生效的设置；在这里选的软件里以这条为准`;
  }
  const item = activeRemaps(cfg(), remapContext()).find((i) => i.code === ed.from);
  if (item && !mine().some((r) => r && r.from === ed.from)) {
    return `「${T}」在「常用设置」里已经改过了（${item.label}），在这里设了以后这里优先`;
  }
  return '';
}

function takenLine(K) {
  const apps = shell.takenKeys[ed.from];
  const named = apps.length ? `（可能是${apps.map((a) => `「${escapeHtml(a)}」`).join('或')}）` : '';
  return `<div class="warnline taken"><span>${escapeHtml(K)} 被别的软件拦下了${named}，Keyloft收不到它，改了也不会生效</span>`
    + '<button type="button" class="help sm" aria-label="说明">?<span class="pop r">微信输入法、语音输入这类软件也在最底层听键盘，排在Keyloft前面。它们把某个键设成自己的快捷键时，会直接把这个键拿走。<br><br>想让Keyloft来改：先去那个软件的设置里把这个快捷键换掉；或者换一个键。</span></button></div>';
}

function stepOne(K) {
  const kinds = isCombo(ed.from) ? ['tap'] : howOrder;
  const buttons = kinds.map((h) => {
    const r = ruleOf(h);
    const value = r ? `${targetLabel(r)}${r.on === true ? '' : '（已关）'}` : '不改';
    const cls = ['kp-how', r ? 'set' : '', h === ed.how ? 'on' : ''].filter(Boolean).join(' ');
    return `<button type="button" class="${cls}" data-kp-how="${h}" aria-pressed="${h === ed.how}">${howMarks[h]}<b>${howLabels[h]}</b><span>${escapeHtml(value)}</span></button>`;
  }).join('');
  let out = `<div class="kp-step"><h3><span class="num">1</span>怎么按 ${escapeHtml(K)}</h3><div class="kp-hows${kinds.length === 1 ? ' one' : ''}">${buttons}</div>`;
  if (isCombo(ed.from)) out += '<p class="muted">组合键只能设「按一下」</p>';
  if (ruleOf('double')) out += `<p class="warnline">设了连按两下，单按一下 ${escapeHtml(K)} 会晚 0.3 秒才起作用</p>`;
  if (modifierKeys.includes(ed.from) && ed.from !== 'CapsLock') {
    const bare = K.replace(/^[左右] /, '').replace(/（.*）/, '');
    out += `<label class="chk"><input type="checkbox" data-kp="keep"${ed.keep ? ' checked' : ''}>和别的键一起按时，还是原来的 ${escapeHtml(bare)}</label>`;
  }
  return `${out}</div>`;
}

function keyTab(rule) {
  const isQuick = (q) => rule && rule.kind === 'key' && rule.to === q[0] && sameMods(rule.toMods, q[1]);
  let out = '<p class="muted">点一个，马上生效</p><div class="kp-keys">';
  if (rule && rule.kind === 'key' && !matchFunction(rule) && !quickTargets.some(isQuick)) {
    out += `<button type="button" class="kp-cell on" data-kp="record-target" title="点一下重新按一个键">${escapeHtml(rule.toLabel ?? '')}</button>`;
  }
  out += quickTargets.map((q, i) => `<button type="button" class="kp-cell${isQuick(q) ? ' on' : ''}" data-kp-quick="${i}">${q[2]}</button>`).join('');
  return `${out}</div><button type="button" class="kp-other" data-kp="record-target">＋ 按一个别的键 / 组合键</button>`;
}

function fnList(rule) {
  const q = ed.fnQ.trim();
  const entries = q ? searchFunctions(q) : functionCatalogue.filter((f) => f.group === ed.fnCat);
  if (entries.length === 0) return `<p class="muted">没找到「${escapeHtml(q)}」，可以到「换成一个键」里点「＋ 按一个别的键」，直接按那个快捷键</p>`;
  const chosen = matchFunction(rule)?.id;
  return entries.map((f) => `<button type="button" class="kp-fn${f.id === chosen ? ' on' : ''}" data-kp-fn="${f.id}" aria-pressed="${f.id === chosen}"><span class="kp-fn-name">${f.name}</span><small>${escapeHtml(f.combo)}</small></button>`).join('');
}

function fnGroupsMarkup() {
  return functionGroups.map((g) => `<button type="button" data-kp-fncat="${g}"${!ed.fnQ.trim() && g === ed.fnCat ? ' class="on"' : ''}>${g}</button>`).join('');
}

function fnTab(rule) {
  return `<input id="kpQ" class="kp-q" type="search" placeholder="搜一搜：关闭、截图、标签…" autocomplete="off" value="${escapeHtml(ed.fnQ)}">`
    + `<div id="kpFnCats" class="kp-cats">${fnGroupsMarkup()}</div><div id="kpCells" class="kp-fns">${fnList(rule)}</div>`;
}

function appTab(rule, K) {
  const label = rule && rule.kind === 'app' ? `✓ ${escapeHtml(targetLabel(rule))} · 换一个` : '选一个软件…';
  return `<button type="button" class="kp-big" data-kp="pick-app" data-app-picker>${label}</button>`
    + `<p class="muted">${howLabel(ed.how)} ${escapeHtml(K)} 就打开它，已经开着就切到它</p>`;
}

function noneTab(rule, K) {
  const on = rule && rule.kind === 'none';
  return `<div class="kp-none"><p>选了以后，${howLabel(ed.how)} ${escapeHtml(K)} 什么反应都没有。<br>适合老是不小心碰到、想把它关掉的键。</p>`
    + `<button type="button" class="kp-cell${on ? ' on' : ''}" data-kp="set-none">${on ? '✓ 已设成什么都不做' : '设成什么都不做'}</button></div>`;
}

function stepTwo(K) {
  const rule = ruleOf(ed.how);
  const now = rule
    ? `${escapeHtml(targetLabel(rule))}${rule.on === true ? '' : '<span class="muted">（已关）</span>'}`
    : `不改，还是原来的 ${escapeHtml(K)}`;
  const tabButtons = tabs.map(([id, label]) => `<button type="button" role="tab" data-kp-tab="${id}" aria-selected="${id === ed.tab}"${id === ed.tab ? ' class="on"' : ''}>${label}</button>`).join('');
  const content = { key: keyTab, fn: fnTab, app: appTab, none: noneTab }[ed.tab](rule, K);
  return `<div class="kp-step"><h3><span class="num">2</span><span>${howLabel(ed.how)} <b>${escapeHtml(K)}</b>，变成什么？</span></h3>`
    + `<div class="kp-now"><span class="kp-now-l">现在：</span><b${rule ? ' class="set"' : ''}>${now}</b>${rule ? '<button type="button" class="link" data-kp="reset">改回原样</button>' : ''}</div>`
    + `<div class="seg kp-types" role="tablist">${tabButtons}</div><div class="kp-tab">${content}</div></div>`;
}

function scopeChips() {
  const own = (Array.isArray(cfg().apps) ? cfg().apps : []).filter((a) => a && typeof a.bundle === 'string').map((a) => a.bundle);
  const bundles = [...own, ...ed.apps.filter((b) => !own.includes(b))];
  return bundles.map((b) => {
    const on = ed.apps.includes(b);
    const app = shell.installedAppList.find((a) => a && a.bundle === b) ?? { name: appNameOf(b) };
    return `<button type="button" data-kp-app="${escapeHtml(b)}" aria-pressed="${on}"${on ? ' class="on"' : ''}>${appBadge({ ...app, name: appNameOf(b) }, 'xs')}${escapeHtml(appNameOf(b))}</button>`;
  }).join('');
}

function foot(K) {
  const hasRules = groupRules().length > 0;
  let out = '<div class="kp-foot"><h3><span class="num">3</span>在哪里生效</h3><div class="seg kp-scope">'
    + `<button type="button" data-kp="scope-all"${ed.scope === 'all' ? ' class="on"' : ''}>所有软件</button>`
    + `<button type="button" data-kp="scope-some"${ed.scope === 'some' ? ' class="on"' : ''}>只在某些软件里</button></div>`;
  if (ed.scope === 'some') {
    out += `<div class="chips kp-apps">${scopeChips()}<button type="button" data-kp="add-app" data-app-picker>＋ 选择软件…</button></div>`;
    if (ed.apps.length === 0) out += `<p class="warnline">选一个软件${hasRules ? '后，才会改成只在那里生效' : '，再设上面的按法'}</p>`;
  }
  out += '<p class="kp-last"><span class="ok-text">✓ 点了马上生效，不用保存</span>';
  if (hasRules) {
    const other = ruleGroups(mine()).some((g) => g.from === ed.from && g.key !== ed.key);
    out += `<button type="button" class="link" data-kp="clear">${other ? '清空这里的改键' : `清空 ${escapeHtml(K)} 的改键`}</button>`;
  }
  return `${out}</p></div>`;
}

function sourceMarkup() {
  const K = keyLabel(ed.from);
  const title = isCombo(ed.from) ? K : `${K} 键`;
  let out = `<div class="kp-head"><span class="kp-cap">${escapeHtml(K)}</span><div class="kp-title"><h2>${escapeHtml(title)}</h2>`
    + `<button type="button" class="link" data-kp="other-key">⇄ 换一个键</button></div>${closeButton}</div><div class="kp-body">`;
  if (Object.hasOwn(shell.takenKeys, ed.from)) out += takenLine(K);
  const note = conflictNote();
  if (note) out += `<div class="warnline">${escapeHtml(note)}</div>`;
  if (!isMedia(ed.from)) out += stepOne(K) + stepTwo(K);
  return `${out}</div>${foot(K)}`;
}

export function renderKeyEditor() {
  if (!ed) return;
  const kp = $('kp');
  if (isRecording() && kp.contains(recordingElement())) return;
  const focused = document.activeElement?.id === 'kpQ' ? document.activeElement : null;
  const caret = focused ? [focused.selectionStart, focused.selectionEnd] : null;
  const scrolled = drawnFrom === ed.from ? kp.querySelector('.kp-body')?.scrollTop ?? 0 : 0;
  kp.innerHTML = ed.from ? sourceMarkup() : emptyMarkup();
  drawnFrom = ed.from;
  kp.querySelector('.kp-body').scrollTop = scrolled;
  kp.setAttribute('aria-label', '改这个键');
  if (caret) {
    const q = $('kpQ');
    q?.focus();
    q?.setSelectionRange(caret[0], caret[1]);
  }
}

// --- changes --------------------------------------------------------------------------

const copyMine = () => mine().map((r) => (r && typeof r === 'object' ? { ...r } : r));

function restoreMine(copy) {
  cfg().mine = copy;
  commitChange();
}

export function setRule(fields) {
  if (!ed || !ed.from || isMedia(ed.from)) return;
  if (ed.scope === 'some' && ed.apps.length === 0) {
    showToast('先在下面选好在哪些软件里生效');
    return;
  }
  const before = copyMine();
  const list = mine();
  const index = list.findIndex((r) => r && groupKey(r) === ed.key && r.how === ed.how);
  const K = `${howLabel(ed.how)} ${keyLabel(ed.from)}`;
  if (!fields) {
    if (index < 0) return;
    list.splice(index, 1);
    commitChange();
    showToast(`已改回：${K} 还是原来的作用`, () => restoreMine(before));
    return;
  }
  let id;
  if (index >= 0) id = list[index].id;
  else {
    id = Number.isSafeInteger(cfg().seq) && cfg().seq > 0 ? cfg().seq : 1;
    cfg().seq = id + 1;
  }
  const rule = {
    id, from: ed.from, how: ed.how, keep: ed.keep, kind: 'key', to: '', toMods: [], toLabel: '', app: '', appPath: '',
    scope: ed.scope, apps: ed.scope === 'some' ? [...ed.apps] : [], on: true, fn: '', ...fields,
  };
  if (index >= 0) list[index] = rule;
  else list.push(rule);
  ed.tab = tabOf(rule);
  commitChange();
  showToast(`已生效：${K} → ${targetLabel(rule)}`, () => restoreMine(before));
}

function scopeText(scope, apps) {
  return scope === 'all' ? '在所有软件里' : `只在${apps.map((b) => appNameOf(b)).join('、')}里`;
}

export function changeScope(scope, apps) {
  const prev = { key: ed.key, scope: ed.scope, apps: [...ed.apps] };
  ed.scope = scope;
  ed.apps = scope === 'some' ? [...apps] : [];
  const rules = groupRules(prev.key);
  const newKey = groupKey({ from: ed.from, scope: ed.scope, apps: ed.apps });
  if ((scope === 'some' && ed.apps.length === 0) || newKey === prev.key) {
    renderKeyEditor();
    return;
  }
  if (rules.length === 0) {
    ed.key = newKey;
    renderKeyEditor();
    return;
  }
  const before = copyMine();
  const replaced = mine().some((r) => r && groupKey(r) === newKey);
  cfg().mine = mine().filter((r) => !(r && groupKey(r) === newKey));
  for (const r of rules) {
    r.scope = ed.scope;
    r.apps = [...ed.apps];
  }
  ed.key = newKey;
  commitChange();
  const from = ed.from;
  showToast(`已改成${scopeText(ed.scope, ed.apps)}生效${replaced ? '（那里原来的设置已换掉）' : ''}`, () => {
    cfg().mine = before;
    if (ed && ed.from === from) Object.assign(ed, { key: prev.key, scope: prev.scope, apps: prev.apps });
    commitChange();
  });
}

function clearGroup() {
  const before = copyMine();
  const K = keyLabel(ed.from);
  cfg().mine = mine().filter((r) => !(r && groupKey(r) === ed.key));
  commitChange();
  showToast(`已清空「${K}」的这组改键`, () => restoreMine(before));
}

function setKeep(on) {
  ed.keep = on;
  const rules = groupRules();
  if (rules.length === 0) return;
  for (const r of rules) r.keep = on;
  commitChange();
}

function chooseHow(how) {
  ed.how = how;
  const rule = ruleOf(how);
  ed.tab = tabOf(rule);
  const fn = matchFunction(rule);
  if (fn) {
    ed.fnCat = fn.group;
    ed.fnQ = '';
  }
  renderKeyEditor();
}

function chooseFunction(f) {
  if (f) setRule({ to: f.key, toMods: [...f.mods], toLabel: f.name, fn: f.id });
}

function chooseApp(app) {
  setRule({ kind: 'app', app: app.name, appPath: app.path, toLabel: `打开${app.name}` });
}

function updateFunctionList() {
  const cells = $('kpCells');
  if (cells) cells.innerHTML = fnList(ruleOf(ed.how));
  const cats = $('kpFnCats');
  if (cats) cats.innerHTML = fnGroupsMarkup();
}

// --- panel clicks ---------------------------------------------------------------------

const panelActions = {
  close: () => closeKeyEditor(),
  'record-source': () => recordSource(),
  'other-key': () => openKeyEditor(ed.scope === 'some' && ed.apps.length ? { app: ed.apps[0] } : null),
  'record-target': (el) => startRecording(el, 'combo', (key, mods, label) => {
    const order = ['ctrl', 'alt', 'shift', 'cmd'];
    setRule({ to: key, toMods: order.filter((m) => mods.includes(m)), toLabel: label });
  }),
  reset: () => setRule(null),
  'set-none': () => setRule({ kind: 'none', toLabel: '什么都不做' }),
  'pick-app': (el) => openAppPicker(el, chooseApp),
  'scope-all': () => changeScope('all', []),
  'scope-some': () => changeScope('some', ed.apps),
  'add-app': (el) => openAppPicker(el, (app) => {
    addAppEntry(app);
    changeScope('some', ed.apps.includes(app.bundle) ? ed.apps : [...ed.apps, app.bundle]);
  }, ed.apps),
  clear: () => clearGroup(),
};

function onPanelClick(e) {
  if (!ed || !(e.target instanceof Element)) return;
  const el = e.target.closest('[data-kp], [data-kp-how], [data-kp-tab], [data-kp-quick], [data-kp-fn], [data-kp-fncat], [data-kp-app]');
  if (!el) return;
  const d = el.dataset;
  if (d.kp === 'keep') return;
  if (d.kp) panelActions[d.kp]?.(el);
  else if (d.kpHow) chooseHow(d.kpHow);
  else if (d.kpTab) {
    ed.tab = d.kpTab;
    renderKeyEditor();
  } else if (d.kpQuick) {
    const [to, toMods, toLabel] = quickTargets[Number(d.kpQuick)];
    setRule({ to, toMods: [...toMods], toLabel });
  } else if (d.kpFn) chooseFunction(functionById(d.kpFn));
  else if (d.kpFncat) {
    ed.fnCat = d.kpFncat;
    ed.fnQ = '';
    renderKeyEditor();
  } else if (d.kpApp) {
    const b = d.kpApp;
    changeScope('some', ed.apps.includes(b) ? ed.apps.filter((x) => x !== b) : [...ed.apps, b]);
  }
}

function onPanelInput(e) {
  if (!ed || e.target.id !== 'kpQ' || e.isComposing) return;
  ed.fnQ = e.target.value;
  updateFunctionList();
}

function onPanelKey(e) {
  if (!ed || e.target.id !== 'kpQ' || e.key !== 'Enter' || e.isComposing) return;
  const q = ed.fnQ.trim();
  const first = q ? searchFunctions(q)[0] : functionCatalogue.find((f) => f.group === ed.fnCat);
  chooseFunction(first);
}

// --- width ----------------------------------------------------------------------------

const allowedMax = () => Math.max(minWidth, Math.min(560, Math.floor(window.innerWidth / 2)));

export function setPanelWidth(w, remember) {
  const max = allowedMax();
  const width = Math.round(Math.min(Math.max(w, minWidth), max));
  if (remember) {
    preferredWidth = width;
    try {
      localStorage.setItem(widthKey, String(width));
    } catch {
      // Storage may be unavailable; the width then lasts as long as the window.
    }
  }
  // On the root, so that the toast beside the app frame sees it too.
  document.documentElement.style.setProperty('--kpw', `${width}px`);
  document.querySelector('.app').classList.toggle('kp-max', width === max);
  const tip = $('kpWtip');
  if (tip) tip.textContent = width === max ? '已经最宽了' : width === minWidth ? '已经最窄了' : `宽 ${width}`;
}

function installWidth() {
  let stored = 0;
  try {
    stored = Number(localStorage.getItem(widthKey)) || 0;
  } catch {
    stored = 0;
  }
  preferredWidth = stored > 0 ? stored : defaultWidth;
  const grip = $('kpGrip');
  grip.title = '拖动调宽度，双击恢复';
  grip.innerHTML = '<span id="kpWtip" class="kp-wtip"></span>';
  setPanelWidth(preferredWidth, false);
  window.addEventListener('resize', () => setPanelWidth(preferredWidth, false));
  let drag = null;
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    grip.setPointerCapture(e.pointerId);
    drag = { x: e.clientX, width: $('kp').getBoundingClientRect().width || preferredWidth };
    document.querySelector('.app').classList.add('kp-drag');
  });
  grip.addEventListener('pointermove', (e) => {
    if (drag) setPanelWidth(drag.width + drag.x - e.clientX, true);
  });
  const end = () => {
    drag = null;
    document.querySelector('.app').classList.remove('kp-drag');
  };
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
  grip.addEventListener('dblclick', () => setPanelWidth(defaultWidth, true));
}

export function installKeyEditor() {
  pageHooks.openKeyEditor = openKeyEditor;
  pageHooks.keyEditor = {
    isOpen: () => ed !== null,
    isOpenFor: (code) => ed !== null && ed.from === code,
    sourceKey: () => ed?.from || null,
    render: () => {
      renderKeyEditor();
      markSelectedKey();
    },
    close: () => {
      if (ed) closeKeyEditor();
    },
  };
  const kp = $('kp');
  kp.addEventListener('click', onPanelClick);
  kp.addEventListener('input', onPanelInput);
  kp.addEventListener('compositionend', onPanelInput);
  kp.addEventListener('keydown', onPanelKey);
  kp.addEventListener('change', (e) => {
    if (ed && e.target.dataset?.kp === 'keep') setKeep(e.target.checked);
  });
  installWidth();
}
