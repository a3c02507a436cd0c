// The page "我的改键": the count and pause, the keyboard card with the drawing of the
// user's keyboard carrying every remap, and the list of all rules and switched-on scenes.
import {
  escapeHtml, keyLabel, drawKeyboard, assetUrl, previewMode, calibrationMap,
} from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerAction, registerMarker } from './page-hooks.js';
import { commitChange, showToast, openLayer, closeLayer } from './shell.js';
import { cancelRecording } from './recorder.js';
import { keyLabelPlain } from './labels.js';
import {
  keyMarks, activeCount, listedRules, howLabel, appNameOf, groupKey,
} from './remaps.js';
import { activeScenes, sceneUnusable } from './scenes-data.js';
import { quickCardsMarkup, sceneRowMarkup } from './scenes.js';
import {
  bindKeyboardCard, renderKeyboardCard, drawnModel, fitLegendScale, applyModelSwitch, lightDrawnKey,
  openModelPicker, choosePickerModel, choosePickerLayout, confirmModelPicker, startCalibration,
  feedCalibration, skipCalibrationStep, backCalibrationStep,
} from './kbcard.js';

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;
const list = (v) => (Array.isArray(v) ? v : []);

export const remapContext = () => ({ keyboards: shell.keyboardList, installed: shell.installedAppList, assetUrl });

function takenTag(from) {
  const apps = shell.takenKeys[from];
  const one = apps.length === 1 ? String(apps[0]) : null;
  return `<span class="tag tag-warn">被${escapeHtml(one ?? '别的软件')}拦下</span>`
    + `<button type="button" class="help sm" aria-label="为什么被拦下">?<span class="pop dn">刚才按 ${escapeHtml(keyLabel(from))} 时，Keyloft没收到：被${one ? `「${escapeHtml(one)}」` : '别的软件'}先拿走了。<br><br>去那个软件的设置里把这个快捷键换掉，这条改键就能用。</span></button>`;
}

function ruleRow(rule) {
  const on = rule.on === true;
  const id = escapeHtml(String(rule.id));
  const how = howLabel(rule.how);
  const from = String(rule.from ?? '');
  const scope = rule.scope === 'some'
    ? `只在${list(rule.apps).map((b) => appNameOf(b, cfg(), shell.installedAppList)).join('、')}`
    : '所有软件';
  const taken = Object.hasOwn(shell.takenKeys, from) ? takenTag(from) : '';
  return `<div class="rowi${on ? '' : ' off'}">`
    + `<button type="button" class="switch sm" role="switch" aria-checked="${on}" aria-label="${escapeHtml(`开关：${how} ${keyLabel(from)}`)}" data-r-sw="${id}"></button>`
    + `<span class="rule-main"><span class="how">${how}</span><span class="kc sm">${escapeHtml(keyLabelPlain(from))}</span>`
    + `<span class="arrow">→</span><span class="kc sm">${escapeHtml(rule.toLabel ?? '')}</span>`
    + `<span class="muted">${escapeHtml(scope)}</span>${taken}</span>`
    + `<span class="row-act"><button type="button" class="btn btn-sm btn-ghost" data-r-edit="${id}">编辑</button>`
    + `<button type="button" class="btn btn-sm btn-ghost" data-r-del="${id}">删除</button></span></div>`;
}

function sumLine(rules, scenes) {
  const c = cfg();
  if (rules.length === 0 && scenes.length === 0) return '';
  if (c.paused === true) return '已暂停全部改键';
  let line = `${activeCount(c, shell.keyboardList)} 项生效中`;
  const unusable = scenes.filter((id) => sceneUnusable(id, c, shell.keyboardList)).length;
  const taken = rules.filter((r) => r.on === true && Object.hasOwn(shell.takenKeys, String(r.from ?? ''))).length;
  if (unusable > 0) line += ` · ${unusable} 项现在用不上`;
  if (taken > 0) line += ` · ${taken} 项被别的软件拦下`;
  return line;
}

export function markSelectedKey() {
  const source = pageHooks.keyEditor.sourceKey?.() ?? null;
  for (const el of $('bigKb').querySelectorAll('.k.sel')) el.classList.remove('sel');
  if (!source || source.includes('+')) return;
  for (const el of $('bigKb').querySelectorAll('.k')) if (el.dataset.code === source) el.classList.add('sel');
}

export function renderMinePage() {
  const c = cfg();
  if (!c) return;
  const paused = c.paused === true;
  $('mineCnt').classList.toggle('paused', paused);
  $('qsGrid').innerHTML = quickCardsMarkup();
  const rules = listedRules(c.mine);
  const scenes = activeScenes(c);
  const empty = rules.length === 0 && scenes.length === 0;
  $('kbHint').textContent = empty ? '也可以点图上的任意一个键，自己改它' : '点图上的任意一个键，就能改它';
  const marks = paused ? {} : keyMarks(c, remapContext());
  $('bigKb').innerHTML = drawKeyboard(drawnModel(), 'big', marks, calibrationMap(c, shell.keyboardList));
  $('bigKb').classList.toggle('paused', paused);
  markSelectedKey();
  renderKeyboardCard();
  $('mineSum').textContent = sumLine(rules, scenes);
  $('mineRows').innerHTML = empty
    ? '<div class="card-box empty-box"><b>还没有改过任何键</b>打开上面的开关，或者点键盘图里的键</div>'
    : `<div class="rows">${rules.map(ruleRow).join('')}${scenes.map(sceneRowMarkup).join('')}</div>`;
}

// --- actions --------------------------------------------------------------------------

const ruleById = (id) => list(cfg().mine).find((r) => String(r?.id) === id);

function deleteRule(id) {
  const mine = list(cfg().mine);
  const index = mine.findIndex((r) => String(r?.id) === id);
  if (index < 0) return;
  const [rule] = mine.splice(index, 1);
  commitChange();
  showToast(`已删除「${howLabel(rule.how)} ${keyLabel(rule.from)} → ${rule.toLabel ?? ''}」`, () => {
    const now = list(cfg().mine);
    if (now.includes(rule)) return;
    now.splice(Math.min(index, now.length), 0, rule);
    commitChange();
  });
}

function onMineKey(e) {
  if (previewMode && shell.layerKind === 'cal') {
    feedCalibration({ code: e.code, up: false });
    return;
  }
  if (shell.currentPage !== 'mine' || shell.layerKind) return;
  const t = e.target;
  if (t instanceof Element && t.closest('input, select, textarea')) return;
  if (!e.code) return;
  applyModelSwitch(e.code);
  lightDrawnKey($('bigKb'), e.code);
}

export function installMinePage() {
  bindKeyboardCard({ commitChange, showToast, openLayer, closeLayer });
  pageHooks.renderMine = renderMinePage;
  pageHooks.activeCount = () => activeCount(cfg(), shell.keyboardList);
  pageHooks.calibration.feed = feedCalibration;
  const previousKeydown = pageHooks.onKeydown;
  pageHooks.onKeydown = (e) => {
    previousKeydown(e);
    onMineKey(e);
  };

  registerAction('edit', () => pageHooks.openKeyEditor(null));
  registerAction('pickkb', () => openModelPicker());
  registerAction('cal', () => startCalibration());
  registerAction('pickModelOk', () => confirmModelPicker());
  registerAction('calSkip', () => skipCalibrationStep());
  registerAction('calBack', () => backCalibrationStep());
  registerMarker('[data-kmodel]', (el) => choosePickerModel(el.dataset.kmodel));
  registerMarker('[data-klayout]', (el) => choosePickerLayout(el.dataset.klayout));
  registerMarker('[data-r-sw]', (el) => {
    const rule = ruleById(el.dataset.rSw);
    if (!rule) return;
    rule.on = rule.on !== true;
    commitChange();
  });
  registerMarker('[data-r-edit]', (el) => {
    const rule = ruleById(el.dataset.rEdit);
    if (rule) pageHooks.openKeyEditor({ key: groupKey(rule), how: rule.how });
  });
  registerMarker('[data-r-del]', (el) => deleteRule(el.dataset.rDel));
  registerMarker('#bigKb .k.click', (el) => {
    cancelRecording(true);
    const code = el.dataset.code;
    if (pageHooks.keyEditor.isOpenFor(code)) return;
    pageHooks.openKeyEditor({ from: code });
  });
  if (typeof ResizeObserver === 'function') {
    // A failed start-up takes the drawing out of the document, which the observer reports too.
    const bigKb = $('bigKb');
    new ResizeObserver(() => {
      if (bigKb.isConnected) fitLegendScale();
    }).observe(bigKb);
  }
}
