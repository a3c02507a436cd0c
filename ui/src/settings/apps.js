// The page "按软件分别设置": applications with their own rules, or with all remapping
// paused while they are in front.
import { escapeHtml, keyLabel } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerAction, registerMarker } from './page-hooks.js';
import { commitChange, showToast } from './shell.js';
import { keyLabelPlain } from './labels.js';
import { ruleGroups, howLabel } from './remaps.js';
import { openAppPicker, addAppEntry, appBadgeByName } from './app-picker.js';

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;
const entries = () => (Array.isArray(cfg().apps) ? cfg().apps.filter((a) => a && typeof a === 'object') : []);
const howRank = (how) => Math.max(0, ['tap', 'double', 'hold'].indexOf(how));


export function appRules(bundle) {
  return (Array.isArray(cfg().mine) ? cfg().mine : []).filter((r) => r && r.scope === 'some' && Array.isArray(r.apps) && r.apps.includes(bundle));
}

function listedAppRules(bundle) {
  const out = [];
  for (const g of ruleGroups(appRules(bundle))) {
    const seen = new Set();
    for (const r of [...g.rules].sort((a, b) => howRank(a.how) - howRank(b.how))) {
      if (seen.has(howRank(r.how))) continue;
      seen.add(howRank(r.how));
      out.push(r);
    }
  }
  return out;
}

const icon = (d) => `<svg viewBox="0 0 20 20" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="${d}"/></svg>`;
const pencil = icon('M13.5 3.5l3 3L7 16H4v-3z');
const bin = icon('M4 6h12M8 6V4h4v2M6 6l1 10h6l1-10');

function ruleRow(rule) {
  const text = `${howLabel(rule.how)} ${keyLabel(rule.from)}`;
  const id = escapeHtml(String(rule.id));
  return `<div class="rowi app-rule${rule.on === true ? '' : ' off'}">`
    + `<button type="button" class="switch sm" role="switch" aria-checked="${rule.on === true}" aria-label="${escapeHtml(`开关：${text}`)}" data-r-sw="${id}"></button>`
    + `<span class="rule-main"><span class="how">${howLabel(rule.how)}</span><span class="kc sm">${escapeHtml(keyLabelPlain(rule.from))}</span>`
    + `<span class="arrow">→</span><span class="kc sm">${escapeHtml(rule.toLabel ?? '')}</span></span>`
    + `<button type="button" class="icon-btn" aria-label="${escapeHtml(`编辑：${text}`)}" data-r-edit="${id}">${pencil}</button>`
    + `<button type="button" class="icon-btn del" aria-label="${escapeHtml(`删除：${text}`)}" data-r-del="${id}">${bin}</button></div>`;
}

function detailMarkup(e) {
  const name = String(e.name ?? '');
  const paused = e.paused === true;
  const rows = listedAppRules(e.bundle);
  let out = `<div class="app-head">${appBadgeByName(name, 'xl')}<h2 class="app-title">${escapeHtml(name)}</h2>`
    + '<span class="muted">暂停全部改键</span>'
    + `<button type="button" class="switch sm warn" role="switch" aria-checked="${paused}" aria-label="${escapeHtml(`在${name}里暂停全部改键`)}" data-app-pause></button>`
    + '<span class="more-wrap"><button type="button" class="icon-btn" aria-label="更多" aria-expanded="false" data-app-more>⋯</button>'
    + '<span class="app-menu" hidden><button type="button" data-app-remove>移除这个软件</button></span></span></div>';
  if (paused) out += `<p class="bad-text paused-line">已暂停：切到「${escapeHtml(name)}」时键盘鼠标恢复原样，切走自动恢复</p>`;
  out += `<div class="rows app-rules${paused ? ' dim' : ''}">${rows.map(ruleRow).join('')}</div>`;
  if (!paused) {
    out += `<button type="button" class="add-row" data-action="edit-app">＋ 加一条改键${rows.length === 0 ? '<span class="eg">比如：按 ` 键变成 ⌘A，只在这里生效</span>' : ''}</button>`;
  }
  return out;
}

export function renderAppsPage() {
  const c = cfg();
  if (!c) return;
  const list = entries();
  if (!list.some((a) => a.bundle === c.curApp)) c.curApp = list.length ? list[0].bundle : null;
  $('appList').innerHTML = list.map((a) => {
    const right = a.paused === true ? '<span class="ps paused-note">已暂停</span>' : `<span class="cnt count">${appRules(a.bundle).length} 条</span>`;
    return `<button type="button" class="app-item${a.bundle === c.curApp ? ' on' : ''}" data-app-sel="${escapeHtml(a.bundle)}">${appBadgeByName(a.name, '')}<span>${escapeHtml(a.name)}</span>${right}</button>`;
  }).join('') + '<button type="button" class="add-row" data-action="addapp" data-app-picker>＋ 添加软件</button>';
  const current = list.find((a) => a.bundle === c.curApp);
  $('appDetail').innerHTML = current
    ? detailMarkup(current)
    : '<div class="empty-box"><b>还没有单独设置的软件</b>点左边「添加软件」，比如给游戏单独暂停改键</div>';
}

const selected = () => entries().find((a) => a.bundle === cfg().curApp);

function closeMenus() {
  for (const b of document.querySelectorAll('[data-app-more]')) {
    b.setAttribute('aria-expanded', 'false');
    b.nextElementSibling.hidden = true;
  }
}

export function installAppsPage() {
  pageHooks.renderApps = renderAppsPage;
  registerMarker('[data-app-sel]', (el) => {
    cfg().curApp = el.dataset.appSel;
    commitChange();
  });
  registerAction('addapp', (el) => {
    openAppPicker(el, (app) => {
      addAppEntry(app);
      cfg().curApp = app.bundle;
      commitChange();
      showToast(`已添加「${app.name}」`);
    }, entries().map((a) => a.bundle));
  });
  registerMarker('[data-app-pause]', () => {
    const e = selected();
    if (!e) return;
    e.paused = e.paused !== true;
    commitChange();
  });
  registerMarker('[data-app-more]', (el) => {
    const open = el.getAttribute('aria-expanded') !== 'true';
    closeMenus();
    el.setAttribute('aria-expanded', String(open));
    el.nextElementSibling.hidden = !open;
  });
  registerMarker('[data-app-remove]', () => {
    const list = cfg().apps;
    const index = list.indexOf(selected());
    if (index < 0) return;
    const [entry] = list.splice(index, 1);
    commitChange();
    showToast(`已移除「${entry.name}」`, () => {
      cfg().apps.splice(Math.min(index, cfg().apps.length), 0, entry);
      cfg().curApp = entry.bundle;
      commitChange();
    });
  });
  registerAction('edit-app', () => pageHooks.openKeyEditor({ app: cfg().curApp }));
  registerAction('apptut', () => pageHooks.openTutorial('per-app'));
  document.addEventListener('click', (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (!t || t.closest('[data-app-more]') || $('kp').contains(t)) return;
    closeMenus();
  });
}
