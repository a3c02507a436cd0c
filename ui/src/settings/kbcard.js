// The keyboard card: which keyboard was recognised and which shape is drawn, the model
// picker that corrects the shape, and the calibration that records what the Mac reports
// for each key cap of the bottom row.
import {
  escapeHtml, keyboardModels, modelName, drawKeyboard, drawLegendKey, themeOf, modelLayouts,
  invokeCommand, pickKeyboard, currentModel, calibrationKeyId, storedCalibration, calibrationMap, unswapCode,
  modelSwitchForKey,
} from '../cheatsheet.js';
import { shell } from './state.js';
import { keyLabelPlain } from './labels.js';

// Set by the shell at start, so that this module does not import the shell back.
let env = { commitChange: () => {}, showToast: () => {}, openLayer: () => {}, closeLayer: () => {} };
export function bindKeyboardCard(fns) {
  env = fns;
}

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;
const kbs = () => shell.keyboardList;
export const drawnModel = () => currentModel(cfg(), kbs());

const guessNote = '键盘有多少个键、有没有右边的数字区，读不到，是按常见键盘猜的。和你手上的键盘长得不一样，点「不对？换一个」；按一下数字区的键也会自动换成带数字区的。';

export const calibrationSteps = [
  ['ControlLeft', '左 Ctrl', '左下角第 1 个'], ['MetaLeft', '左 Win', '左下角第 2 个'],
  ['AltLeft', '左 Alt', '空格左边那个'], ['AltRight', '右 Alt', '空格右边那个'],
  ['MetaRight', '右 Win', '空格右边第 2 个'], ['ControlRight', '右 Ctrl', '右下角那个'],
];
const calibrationKeys = ['ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight', 'Fn',
  'ShiftLeft', 'ShiftRight', 'CapsLock'];
const layouts = ['美式', '欧式', '日式'];

function connectionText(transport) {
  const t = String(transport ?? '');
  if (t === '') return '';
  if (/bluetooth/i.test(t)) return '蓝牙';
  if (/usb/i.test(t)) return 'USB ';
  return t;
}

// [name line (plain text), tip (markup with escaped names)]
export function identity(config, keyboards) {
  const model = currentModel(config, keyboards);
  const name = modelName(model);
  if (config.kbManual === true) return [`你选的：${name}`, '这是你手动选的键盘样子，随时可以点「不对？换一个」再换。'];
  const kb = pickKeyboard(keyboards);
  if (kb && kb.builtin === true) return [name, `识别到：笔记本自带键盘，按${escapeHtml(name)}显示。`];
  if (kb) {
    const conn = connectionText(kb.transport);
    const detail = typeof config.layoutDetail === 'string' && config.layoutDetail !== '' ? `（${config.layoutDetail}）` : '';
    const tip = `识别到：外接键盘 ${escapeHtml(kb.name)}${conn ? `，${escapeHtml(conn)}连接` : ''}，按${escapeHtml(name + detail)}显示。<br>${guessNote}`;
    return [`${String(kb.name ?? '')} · ${name.replace(/键盘$/, '')}`, tip];
  }
  return [name, `没读到键盘，先按${escapeHtml(name)}显示。<br>${guessNote}`];
}

const macNames = { Meta: '⌘ Command', Alt: '⌥ Option', Control: '⌃ Control' };

export function calibrationDifferences(map) {
  const out = [];
  for (const [pos, stepName] of calibrationSteps) {
    if (!map || !Object.hasOwn(map, pos) || map[pos] === pos) continue;
    const bare = String(map[pos]).replace(/Left|Right/, '');
    const mac = Object.hasOwn(macNames, bare) ? macNames[bare] : keyLabelPlain(map[pos]);
    const line = `${stepName.slice(2)} 在 Mac 上是 ${mac}`;
    if (!out.includes(line)) out.push(line);
  }
  return out;
}

export function renderKeyboardCard() {
  const config = cfg();
  const model = drawnModel();
  const [nameLine, tip] = identity(config, kbs());
  $('kbName').textContent = nameLine;
  $('kbTip').innerHTML = tip;
  for (const [id, kind] of [['legendB', 'b'], ['legendS', 's'], ['legendO', 'o']]) $(id).innerHTML = drawLegendKey(model, kind);
  const mech = themeOf(model) === 'mech';
  const stored = mech ? storedCalibration(config, kbs()) : null;
  if (!mech) {
    $('calBar').innerHTML = '';
    $('calState').innerHTML = '';
  } else if (!stored) {
    $('calBar').innerHTML = '<b>图上最下面一排，可能和你手上的键对不上</b>'
      + '<button type="button" class="help sm" aria-label="为什么要核对">?<span class="pop dn">有些键盘印着 Ctrl 的键，在 Mac 上其实是 ⌘。按一下这几个键核对一遍，图上就按键帽上印的字显示，改键时不会点错键。</span></button>'
      + '<button type="button" class="btn btn-sm btn-primary" data-action="cal">核对一下（约 10 秒）</button>';
    $('calState').innerHTML = '';
  } else {
    $('calBar').innerHTML = '';
    $('calState').innerHTML = '<span class="ok-text">✓ 已校准</span><button type="button" class="link" data-action="cal">重新校准</button>';
  }
  const diffs = calibrationDifferences(calibrationMap(config, kbs()));
  $('legendCal').hidden = diffs.length === 0;
  $('legendCalTip').innerHTML = diffs.length === 0 ? ''
    : `这把键盘的键帽 ${escapeHtml(diffs.join('，'))}。这是键盘自己的设置，很常见，不用管。<br>键帽上面的小字是印着的，下面的大字是 Mac 认成的。`;
  fitLegendScale();
}

// The sample keys take the size of the drawn keys.
export function fitLegendScale() {
  const svg = $('bigKb').querySelector('svg');
  const box = svg?.viewBox?.baseVal;
  if (!svg || !box || !box.width) return;
  const scale = svg.getBoundingClientRect().width / box.width;
  if (scale > 0) $('kbLegend').style.setProperty('--kbk', String(Math.round(scale * 1000) / 1000));
}

// --- key presses on the page ----------------------------------------------------------

export function applyModelSwitch(code) {
  const change = modelSwitchForKey(code, cfg(), kbs());
  if (!change) return false;
  cfg().kb = change.kb;
  cfg().kbManual = true;
  env.commitChange();
  env.showToast(change.toast);
  return true;
}

const hitTimers = new Map();

export function lightDrawnKey(container, name) {
  const code = unswapCode(name, cfg(), kbs());
  const has = (c) => container.querySelector(`.k[data-code="${CSS.escape(c)}"]`) !== null;
  const shown = has(code) ? code : (['F13', 'F14', 'F15'].includes(code) ? fallback(code, has) : code);
  for (const el of container.querySelectorAll(`.k[data-code="${CSS.escape(shown)}"]`)) {
    el.classList.add('hit');
    clearTimeout(hitTimers.get(shown));
  }
  hitTimers.set(shown, setTimeout(() => {
    hitTimers.delete(shown);
    for (const el of container.querySelectorAll(`.k[data-code="${CSS.escape(shown)}"]`)) el.classList.remove('hit');
  }, 350));
}

function fallback(code, has) {
  const pc = { F13: 'PrintScreen', F14: 'ScrollLock', F15: 'Pause' }[code];
  return has(pc) ? pc : code;
}

// --- model picker ---------------------------------------------------------------------

let pickerChoice = null;

const unknownArt = '<svg class="kb-mini" viewBox="0 0 470 160" style="width:60%;height:auto" aria-hidden="true">'
  + '<rect x="135.5" y="90.5" width="199" height="60" rx="12" fill="#EEF1F6" stroke="#D3D9E3"/>'
  + '<circle cx="235" cy="50" r="36" fill="#E8EFFF"/><text x="235" y="66" text-anchor="middle" font-size="44" font-weight="700" fill="#2F6BFF">?</text></svg>';

function pickerMarkup() {
  const cards = keyboardModels.map((m) => {
    const on = m.id === pickerChoice.model;
    const art = m.id === 'unknown' ? unknownArt : drawKeyboard(m.id, 'mini');
    return `<button type="button" class="kb-card${on ? ' on' : ''}" data-kmodel="${m.id}" aria-pressed="${on}">`
      + `<span class="chk-mark">✓</span><span class="kmodel-art">${art}</span><b>${m.name}</b><span class="muted">${m.desc}</span></button>`;
  }).join('');
  const segs = layouts.map((l) => `<button type="button" data-klayout="${l}"${l === pickerChoice.layout ? ' class="on"' : ''}>${l}</button>`).join('');
  return '<div class="mask"><div class="modal wide" role="dialog" aria-modal="true" aria-label="你的键盘长哪样？">'
    + '<div class="modal-head"><div><h2>你的键盘长哪样？</h2><p class="sub">看图选一个最像的，不用数有多少个键</p></div>'
    + '<button type="button" class="x" data-action="closeLayer" aria-label="关闭">×</button></div>'
    + `<div class="modal-body"><div class="kb-grid">${cards}</div></div>`
    + `<div class="modal-foot"><span class="muted">布局细节</span><span class="seg">${segs}</span>`
    + '<button type="button" class="help sm" aria-label="布局说明">?<span class="pop">大多数人选「美式」就对了。<br>欧式：回车键是竖着的「7」字形，左 Shift 很短。<br>日式：空格键很短，旁边多了切换假名的键。</span></button>'
    + '<span class="grow"></span><button type="button" class="btn btn-ghost" data-action="closeLayer">取消</button>'
    + '<button type="button" class="btn btn-primary" data-action="pickModelOk">就是这个</button></div></div></div>';
}

export function openModelPicker() {
  pickerChoice = { model: drawnModel(), layout: cfg().layoutDetail };
  env.openLayer('pickkb', pickerMarkup());
}

function redrawPicker() {
  const body = document.querySelector('#layer .modal');
  if (!body || shell.layerKind !== 'pickkb') return;
  for (const el of body.querySelectorAll('[data-kmodel]')) {
    const on = el.dataset.kmodel === pickerChoice.model;
    el.classList.toggle('on', on);
    el.setAttribute('aria-pressed', String(on));
  }
  for (const el of body.querySelectorAll('[data-klayout]')) el.classList.toggle('on', el.dataset.klayout === pickerChoice.layout);
}

export function choosePickerModel(id) {
  if (!pickerChoice) return;
  pickerChoice.model = id;
  redrawPicker();
}

export function choosePickerLayout(layout) {
  if (!pickerChoice) return;
  pickerChoice.layout = layout;
  redrawPicker();
}

export function confirmModelPicker() {
  if (!pickerChoice) return;
  if (pickerChoice.model === 'unknown') {
    env.showToast('还不确定的话，先选最像的一种；按一下数字区的键，有数字区的会自动换过来');
    return;
  }
  const { model, layout } = pickerChoice;
  cfg().kb = model;
  cfg().kbManual = true;
  // A layout outside the three (an edited settings file) stays as it was.
  if (layouts.includes(layout)) cfg().layoutDetail = layout;
  env.closeLayer();
  env.commitChange();
  env.showToast(`已换成「${modelName(model)}」`);
}

// --- calibration ----------------------------------------------------------------------

let run = null; // {steps, index, recorded}

export function startCalibration() {
  const model = drawnModel();
  const codes = new Set(modelLayouts[model]?.().keys.map((k) => k.code) ?? []);
  run = { steps: calibrationSteps.filter(([pos]) => codes.has(pos)), index: 0, recorded: Object.create(null), model };
  env.openLayer('cal', calibrationMarkup());
  invokeCommand('set_testing', { on: true }).catch(() => {});
}

export function calibrationOpen() {
  return run !== null && shell.layerKind === 'cal';
}

function chipText([pos, name], i) {
  if (i >= run.index) return name;
  return Object.hasOwn(run.recorded, pos) ? `${name} → ${keyLabelPlain(run.recorded[pos])} ✓` : `${name} 跳过`;
}

function calibrationMarkup() {
  const [pos, name, hint] = run.steps[run.index];
  const chips = run.steps.map((s, i) => {
    const cls = i < run.index ? 'ok' : i === run.index ? 'cur' : '';
    return `<span class="cal-chip${cls ? ` ${cls}` : ''}">${escapeHtml(chipText(s, i))}</span>`;
  }).join('');
  const drawing = drawKeyboard(run.model, 'big', {}, run.recorded)
    .replace(new RegExp(`<g class="k click"( data-code="[^"]*" data-pos="${pos}")`), '<g class="k click cal-cur"$1');
  return '<div class="mask"><div class="modal wide" role="dialog" aria-modal="true" aria-label="校准最下面一排">'
    + '<div class="modal-head"><div><h2>校准最下面一排</h2><p class="sub">看键帽上印的字，按一下蓝框里那个键</p></div>'
    + '<button type="button" class="x" data-action="closeLayer" aria-label="关闭">×</button></div>'
    + `<div class="modal-body"><p class="cal-ask">按一下键帽上印着「<b>${name.slice(2)}</b>」的键</p><p class="muted">${hint}</p>`
    + `<div class="cal-steps">${chips}</div><div id="calKb" class="kb-wrap cal-kb">${drawing}</div></div>`
    + '<div class="modal-foot"><span class="muted">没有这个键就点「跳过」；按错了点「上一个」</span><span class="grow"></span>'
    + (run.index > 0 ? '<button type="button" class="btn btn-ghost" data-action="calBack">上一个</button>' : '')
    + '<button type="button" class="btn btn-ghost" data-action="calSkip">跳过</button></div></div></div>';
}

function showStep() {
  $('layer').innerHTML = calibrationMarkup();
}

function advance() {
  run.index += 1;
  if (run.index < run.steps.length) {
    showStep();
    return;
  }
  const map = {};
  for (const [pos] of run.steps) map[pos] = Object.hasOwn(run.recorded, pos) ? run.recorded[pos] : pos;
  const id = calibrationKeyId(kbs());
  const all = cfg().kbCal && typeof cfg().kbCal === 'object' && !Array.isArray(cfg().kbCal) ? cfg().kbCal : {};
  cfg().kbCal = { ...all, [id]: map };
  run = null;
  env.closeLayer();
  env.commitChange();
  env.showToast('校准好了，键盘图按键帽上印的字显示');
}

export function feedCalibration(payload) {
  if (!calibrationOpen() || !payload || payload.up === true) return;
  const code = payload.code;
  if (!calibrationKeys.includes(code)) return;
  run.recorded[run.steps[run.index][0]] = unswapCode(code, cfg(), kbs());
  advance();
}

export function skipCalibrationStep() {
  if (!calibrationOpen()) return;
  delete run.recorded[run.steps[run.index][0]];
  advance();
}

export function backCalibrationStep() {
  if (!calibrationOpen() || run.index === 0) return;
  run.index -= 1;
  delete run.recorded[run.steps[run.index][0]];
  showStep();
}

export function forgetCalibration() {
  run = null;
}

