// The page "键鼠测试": which keys and buttons work, which chatter, what a key is remapped
// to and which software takes a key first. The native side's test mode reports every
// key and button; without it (no permissions, preview) the page counts its own events.
import {
  escapeHtml, invokeCommand, previewMode, keyboardModels, drawKeyboard, currentModel, calibrationMap,
  unswapCode, pcKeyFallback,
} from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerAction, registerMarker } from './page-hooks.js';
import { keyLabelPlain } from './labels.js';
import { keyMarks } from './remaps.js';
import { remapContext } from './mine.js';
import { applyModelSwitch } from './kbcard.js';
import { isRecording } from './recorder.js';

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;

const keyChatterMs = 60;
const buttonChatterMs = 90;
const lateKeyMs = 600;
const dropHeldMs = 700;
const guardRenewMs = 1000;
const buttonFlashMs = 180;
const buttonNames = ['左键', '右键', '中键', '侧键（靠后）', '侧键（靠前）'];

// Key names come from outside, so every per-key table is a Map.
function newTestState(drawnModel = null) {
  return {
    pressed: new Set(),
    count: new Map(),
    held: new Set(),
    lastPress: new Map(),
    chatter: new Map(),
    mostHeld: 0,
    buttonCount: [0, 0, 0, 0, 0],
    buttonLast: [null, null, null, null, null],
    buttonChattered: new Set(),
    wheelUp: 0,
    wheelDown: 0,
    mouseWarnings: [],
    taken: new Map(),
    drawnModel,
  };
}

const page = { state: null, tab: 'kb', testingAsked: false, guardOn: false, blurAt: null, overMouse: false };

const now = () => performance.now();
const nativeAvailable = () => !previewMode
  && shell.statusRecord.accessibility === true && shell.statusRecord.inputMonitoring === true;
const onPage = () => shell.currentPage === 'kbtest';

// --- test mode and guard ----------------------------------------------------------------

export function updateKeyTestMode() {
  const wanted = onPage() && !document.hidden;
  if (wanted && !page.state) page.state = newTestState();
  if (wanted !== page.testingAsked) {
    page.testingAsked = wanted;
    if (!previewMode) invokeCommand('set_testing', { on: wanted }).catch(() => {});
    if (!wanted && page.state) page.state.held.clear();
  }
  renewKeyTestGuard();
}

export function renewKeyTestGuard() {
  const wanted = !previewMode && onPage() && !document.hidden && document.hasFocus()
    && !shell.layerKind && !isRecording();
  if (wanted || page.guardOn) invokeCommand('set_test_guard', { on: wanted }).catch(() => {});
  page.guardOn = wanted;
}

// --- drawing ----------------------------------------------------------------------------

const drawnKeys = () => [...$('ktKb').querySelectorAll('.k')];
const hasDrawnKey = (code) => $('ktKb').querySelector(`.k[data-code="${CSS.escape(code)}"]`) !== null;

function keyWarnings(s) {
  const lines = [];
  for (const [key, ms] of s.chatter) {
    lines.push(`「${keyLabelPlain(key)}」按一下响了两次（间隔 ${ms} 毫秒），可能连击，多按几下看看`);
  }
  for (const [key, names] of s.taken) {
    lines.push(`「${keyLabelPlain(key)}」是好的，但一按就被「${names}」先拿走了（它把这个键设成了自己的快捷键），别的软件和Keyloft都收不到。不想这样，去「${names}」的设置里换个键`);
  }
  return lines;
}

const listMarkup = (lines) => lines.map((t) => `<div class="kt-warn">${escapeHtml(t)}</div>`).join('');

function drawState() {
  const s = page.state;
  if (!s) return;
  const keys = drawnKeys();
  let tested = 0;
  for (const el of keys) {
    const code = el.dataset.code;
    const done = s.pressed.has(code);
    if (done) tested += 1;
    el.classList.toggle('done', done);
    el.classList.toggle('down', s.held.has(code));
    el.classList.toggle('warn', s.chatter.has(code));
  }
  $('ktTested').textContent = String(tested);
  $('ktTotal').textContent = String(keys.length);
  $('ktHeld').textContent = String(s.held.size);
  $('ktMost').textContent = String(s.mostHeld);
  const warns = keyWarnings(s);
  $('ktWarns').innerHTML = listMarkup(warns);
  $('ktWarns').hidden = warns.length === 0;
  const counters = buttonNames.map((name, b) => [name, s.buttonCount[b]]);
  counters.push(['滚轮向上', s.wheelUp], ['滚轮向下', s.wheelDown]);
  $('ktMrows').innerHTML = counters
    .map(([name, n]) => `<span class="kt-mc${n > 0 ? ' ok' : ''}">${name}<b>${n}</b></span>`).join('');
  for (let b = 0; b < 5; b += 1) {
    const shape = $(`ktMb${b}`);
    shape.classList.toggle('hit', s.buttonCount[b] > 0);
    shape.classList.toggle('warn', s.buttonChattered.has(b));
  }
  $('ktMwarns').innerHTML = listMarkup(s.mouseWarnings);
  $('ktMwarns').hidden = s.mouseWarnings.length === 0;
}

export function renderKeyTest() {
  const s = page.state;
  if (!s || !cfg()) return;
  const model = currentModel(cfg(), shell.keyboardList);
  if (model !== s.drawnModel) {
    s.drawnModel = model;
    $('ktKb').innerHTML = drawKeyboard(model, 'big', {}, calibrationMap(cfg(), shell.keyboardList));
    $('ktModel').textContent = keyboardModels.find((m) => m.id === model)?.name ?? '';
  }
  drawState();
}

// --- tabs -------------------------------------------------------------------------------

export function placeInk() {
  const tab = document.querySelector(`#ktTabs [data-kttab="${page.tab}"]`);
  const ink = $('ktInk');
  if (!tab || !ink) return;
  ink.style.left = `${tab.offsetLeft}px`;
  ink.style.width = `${tab.offsetWidth}px`;
}

function chooseTab(tab) {
  const next = tab === 'ms' ? 'ms' : 'kb';
  if (next === page.tab && $('ktKbPanel').hidden === (next !== 'kb')) return;
  page.tab = next;
  for (const el of document.querySelectorAll('#ktTabs [data-kttab]')) {
    const on = el.dataset.kttab === next;
    el.classList.toggle('on', on);
    el.setAttribute('aria-selected', String(on));
  }
  $('ktKbPanel').hidden = next !== 'kb';
  $('ktMsPanel').hidden = next !== 'ms';
  placeInk();
}

// --- keys -------------------------------------------------------------------------------

function showLastKey(key, count) {
  $('ktName').textContent = keyLabelPlain(key);
  $('ktCode').textContent = key;
  $('ktTimes').textContent = `${count} 次`;
}

function showMapped(text, mapped) {
  $('ktMap').textContent = text;
  $('ktMap').classList.toggle('mapped', mapped);
}

const noteText = (note) => note.replace(/\{\{([^{}]*)\}\}/g, (_, name) => keyLabelPlain(name));

function mappedText(key, note) {
  if (note) return noteText(note);
  const mark = keyMarks(cfg(), remapContext());
  return Object.hasOwn(mark, key) && mark[key].full ? mark[key].full : '';
}

const accepted = () => document.hasFocus() || (page.blurAt !== null && now() - page.blurAt <= lateKeyMs);

export function onKeyEvent(name, up, note) {
  const s = page.state;
  if (!s || !onPage() || typeof name !== 'string' || !name || !accepted()) return;
  const key = pcKeyFallback(unswapCode(name, cfg(), shell.keyboardList), hasDrawnKey);
  if (up) {
    s.held.delete(key);
    drawState();
    return;
  }
  const t = now();
  const last = s.lastPress.get(key);
  if (last !== undefined && t - last < keyChatterMs && !s.held.has(key)) {
    // A Map keeps a key where it was first set, so the warnings stay in first-chatter order.
    s.chatter.set(key, Math.round(t - last));
  }
  s.lastPress.set(key, t);
  s.pressed.add(key);
  s.held.add(key);
  s.count.set(key, (s.count.get(key) ?? 0) + 1);
  s.mostHeld = Math.max(s.mostHeld, s.held.size);
  chooseTab('kb');
  if (!hasDrawnKey(key)) applyModelSwitch(key);
  showLastKey(key, s.count.get(key));
  const text = mappedText(key, typeof note === 'string' ? note : '');
  showMapped(text || '没改，原样', Boolean(text));
  renderKeyTest();
}

export function onKeyTestRecord(record) {
  if (!record || typeof record !== 'object') return;
  const button = Number.isInteger(record.button) ? record.button : -1;
  if (button >= 0) {
    if (record.up !== true && button >= 2 && button <= 4 && page.overMouse) onButtonPress(button);
    return;
  }
  onKeyEvent(record.code, record.up === true, record.note);
}

export function markKeyTakenInTest(code, names) {
  const s = page.state;
  if (!s || !onPage() || typeof code !== 'string' || !code) return;
  const key = pcKeyFallback(unswapCode(code, cfg(), shell.keyboardList), hasDrawnKey);
  s.pressed.add(key);
  s.count.set(key, (s.count.get(key) ?? 0) + 1);
  const list = Array.isArray(names) ? names.filter((n) => typeof n === 'string') : [];
  const taken = list.length ? list.join('、') : '别的软件';
  s.taken.set(key, taken);
  chooseTab('kb');
  showLastKey(key, s.count.get(key));
  showMapped(`被「${taken}」先拿走了`, true);
  drawState();
}

function fromTextField(target) {
  return target instanceof Element && target.closest('input, select, textarea, [contenteditable="true"]') !== null;
}

function onWindowKey(e) {
  if (!onPage() || isRecording() || shell.layerKind || fromTextField(e.target)) return;
  e.preventDefault();
  if (nativeAvailable()) return;
  if (e.type === 'keydown' && e.repeat) return;
  onKeyEvent(e.code, e.type === 'keyup', '');
}

// --- mouse ------------------------------------------------------------------------------

const flashTimers = new Map();

export function onButtonPress(b) {
  const s = page.state;
  if (!s || !onPage() || !(b >= 0 && b <= 4)) return;
  const t = now();
  const last = s.buttonLast[b];
  if (last !== null && t - last < buttonChatterMs) {
    s.buttonChattered.add(b);
    s.mouseWarnings.unshift(`${buttonNames[b]}点一下响了两次（间隔 ${Math.round(t - last)} 毫秒），可能连击，微动开关可能老化了`);
    s.mouseWarnings.length = Math.min(s.mouseWarnings.length, 3);
  }
  s.buttonLast[b] = t;
  s.buttonCount[b] += 1;
  const shape = $(`ktMb${b}`);
  shape.classList.add('down');
  clearTimeout(flashTimers.get(b));
  flashTimers.set(b, setTimeout(() => shape.classList.remove('down'), buttonFlashMs));
  chooseTab('ms');
  drawState();
}

// The web view numbers the middle button 1 and the right button 2; the system the other way.
const systemNumber = (b) => (b === 1 ? 2 : b === 2 ? 1 : b);

function installMouseArea() {
  const area = $('ktMouse');
  area.addEventListener('pointerenter', () => { page.overMouse = true; });
  area.addEventListener('pointerleave', () => { page.overMouse = false; });
  area.addEventListener('contextmenu', (e) => e.preventDefault());
  area.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const b = systemNumber(e.button);
    if (b <= 1 || !nativeAvailable()) onButtonPress(b);
  });
  area.addEventListener('mouseup', (e) => {
    if (e.button > 2) e.preventDefault();
  });
  area.addEventListener('auxclick', (e) => e.preventDefault());
  area.addEventListener('wheel', (e) => {
    e.preventDefault();
    const s = page.state;
    if (!s) return;
    if (e.deltaY < 0) s.wheelUp += 1;
    else if (e.deltaY > 0) s.wheelDown += 1;
    chooseTab('ms');
    drawState();
  }, { passive: false });
}

// --- focus, reset, install --------------------------------------------------------------

function onBlur() {
  const at = now();
  page.blurAt = at;
  setTimeout(() => {
    if (!document.hasFocus() && page.blurAt === at && page.state) {
      page.state.held.clear();
      if (onPage()) drawState();
    }
    updateKeyTestMode();
  }, dropHeldMs);
}

function resetTest(button) {
  page.state = newTestState(page.state?.drawnModel ?? null);
  for (const id of ['ktName', 'ktMap', 'ktCode', 'ktTimes']) $(id).textContent = '—';
  $('ktMap').classList.remove('mapped');
  drawState();
  button?.blur?.();
}

function onShown() {
  renderKeyTest();
  chooseTab(page.tab);
  placeInk();
}

export function installKeyTestPage() {
  pageHooks.renderKbtestKeyboard = () => {
    if (onPage()) onShown();
    else renderKeyTest();
  };
  Object.assign(pageHooks.kbtest, {
    onKeyTest: onKeyTestRecord,
    markTaken: (code) => markKeyTakenInTest(code, shell.takenKeys[code]),
    reevaluateTesting: updateKeyTestMode,
    reevaluateGuard: renewKeyTestGuard,
    forgetTesting: () => { page.testingAsked = false; },
    clearHeld: () => page.state?.held.clear(),
    placeInk,
  });
  registerAction('ktReset', (el) => resetTest(el));
  registerMarker('[data-kttab]', (el) => chooseTab(el.dataset.kttab));
  window.addEventListener('keydown', onWindowKey, true);
  window.addEventListener('keyup', onWindowKey, true);
  window.addEventListener('blur', onBlur);
  window.addEventListener('focus', () => {
    page.blurAt = null;
    updateKeyTestMode();
  });
  document.addEventListener('visibilitychange', updateKeyTestMode);
  setInterval(renewKeyTestGuard, guardRenewMs);
  installMouseArea();
}
