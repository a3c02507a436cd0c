// What the settings change on the keyboard now: rule groups, the active remaps with the
// marks they leave on the drawn keys, and the count of what is in force. Pure functions of
// the settings and the lists the window holds.
import { keyLabel } from '../shared/keys.js';
import { themeOf } from '../shared/keyboard-models.js';
import { currentModel } from '../shared/keyboard-pick.js';
import { letterIcon } from '../shared/keyboard-draw.js';
import { keyLabelPlain, shortTargetLabel, howLabels } from './labels.js';
import { matchFunction } from './functions.js';
import {
  activeScenes, sceneUnusable, fillKeys, lockActs, shotActsLong, shotActsShort, scrollDirections, textOf,
} from './scenes-data.js';

const list = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (typeof v === 'string' ? v : '');

export function groupKey(rule) {
  const apps = list(rule.apps).map(String).sort().join(',');
  return `${text(rule.from)}|${text(rule.scope)}|${apps}`;
}

export function ruleGroups(rules) {
  const groups = new Map();
  for (const rule of list(rules)) {
    const key = groupKey(rule);
    if (!groups.has(key)) groups.set(key, { key, from: rule.from, scope: rule.scope, apps: list(rule.apps), rules: [], on: false });
    const g = groups.get(key);
    g.rules.push(rule);
    if (rule.on === true) g.on = true;
  }
  return [...groups.values()];
}

export function targetLabel(rule) {
  if (rule.kind === 'none') return '什么都不做';
  if (rule.kind === 'app') return `打开${text(rule.app)}`;
  return text(rule.toLabel);
}

export function howLabel(how) {
  return typeof how === 'string' && Object.hasOwn(howLabels, how) ? howLabels[how] : howLabels.tap;
}

// `app.name` of the settings first, then the installed application, then the identifier.
export function appNameOf(bundle, cfg, installed) {
  const own = list(cfg?.apps).find((a) => a && a.bundle === bundle);
  if (own && text(own.name)) return own.name;
  const inst = list(installed).find((a) => a && a.bundle === bundle);
  if (inst && text(inst.name)) return inst.name;
  return String(bundle ?? '');
}

export function ruleKeyIcon(name, path, installed, assetUrl) {
  const withIcon = list(installed).filter((a) => a && text(a.icon));
  const found = (path ? withIcon.find((a) => a.path === path) : withIcon.find((a) => a.name === name))
    ?? withIcon.find((a) => a.name === name);
  if (found) return { src: assetUrl(found.icon) };
  return letterIcon(name);
}

function sceneItems(cfg, model) {
  const items = [];
  const on = (id) => cfg.scenes?.[id] === true;
  const mark = (code, label, extra = {}) => items.push({ code, label, scoped: false, ...extra });
  const line = (t) => items.push({ text: t });
  if (on('win') && cfg.winMode !== 'win') {
    if (themeOf(model) === 'mech') {
      mark('AltLeft', 'Cmd');
      mark('MetaLeft', 'Option');
      mark('AltRight', 'Cmd');
      mark('MetaRight', 'Option');
    }
    line('Windows 键盘：Alt 当 ⌘、Win 当 ⌥');
  }
  if (on('caps')) items.push({ code: 'CapsLock', label: '中/英', scoped: false, text: 'Caps → 切换中英文' });
  if (on('fkeys')) line('F1～F12 直接用');
  if (on('mouse')) line('鼠标侧键 → 后退 / 前进');
  if (on('launch')) {
    for (const row of list(cfg.launch)) {
      const app = text(row?.app);
      items.push({ code: text(row?.code), label: Array.from(app).slice(0, 6).join(''), scoped: false, text: `${keyLabel(row?.code)} → 打开${app}` });
    }
  }
  if (on('guard')) {
    if (cfg.guard?.insert === true) mark('Insert', '关闭');
    if (cfg.guard?.f11 === true) mark('F11', '关闭');
    line('防误触已打开');
  }
  if (on('habit')) line('Windows 习惯已打开');
  if (on('fill')) {
    for (const [key, glyph, target] of fillKeys) if (cfg.fill?.[key] === true) line(`右⌘ + ${glyph} → ${target}`);
  }
  if (on('scroll')) line(`鼠标滚轮：${textOf(scrollDirections, cfg.scroll?.mouse, '传统滚动')}`);
  if (on('lock')) {
    const act = textOf(lockActs, cfg.lock?.act, '锁屏');
    items.push({ code: text(cfg.lock?.code), label: act, scoped: false, text: `${keyLabelPlain(cfg.lock?.code)} → ${act}` });
  }
  if (on('shot')) {
    const short = textOf(shotActsShort, cfg.shot?.act, '截图');
    const long = textOf(shotActsLong, cfg.shot?.act, '截图');
    items.push({ code: text(cfg.shot?.code), label: short, full: long, scoped: false, text: `${keyLabelPlain(cfg.shot?.code)} → ${short}` });
  }
  return items;
}

function ruleItem(rule, cfg, ctx) {
  const toLabel = text(rule.toLabel);
  const item = {
    code: text(rule.from),
    label: matchFunction(rule)?.short ?? shortTargetLabel(toLabel),
    full: toLabel,
    scoped: rule.scope === 'some',
    how: typeof rule.how === 'string' ? rule.how : 'tap',
  };
  if (rule.kind === 'app' && text(rule.app)) item.icon = ruleKeyIcon(rule.app, text(rule.appPath), ctx.installed, ctx.assetUrl);
  let line = item.how !== 'tap' ? `${howLabel(item.how)} ` : '';
  line += `${keyLabel(rule.from)} → ${toLabel}`;
  if (rule.scope === 'some') line += `（仅${list(rule.apps).map((b) => appNameOf(b, cfg, ctx.installed)).join('、')}）`;
  item.text = line;
  return item;
}

// ctx: {keyboards, installed, assetUrl}
export function activeRemaps(cfg, ctx) {
  if (!cfg || cfg.paused === true) return [];
  const items = sceneItems(cfg, currentModel(cfg, ctx.keyboards));
  for (const rule of list(cfg.mine)) if (rule && rule.on === true) items.push(ruleItem(rule, cfg, ctx));
  return items;
}

export function keyMarks(cfg, ctx) {
  const marks = Object.create(null);
  for (const item of activeRemaps(cfg, ctx)) {
    if (!item.code) continue;
    const replaces = item.how === undefined || item.how === 'tap';
    if (Object.hasOwn(marks, item.code) && !replaces) continue;
    marks[item.code] = { label: item.label, icon: item.icon, full: item.full, scoped: item.scoped };
  }
  return marks;
}

export function activeCount(cfg, keyboards) {
  if (!cfg || cfg.paused === true) return 0;
  const rules = list(cfg.mine).filter((r) => r && r.on === true).length;
  const scenes = activeScenes(cfg).filter((id) => !sceneUnusable(id, cfg, keyboards)).length;
  return rules + scenes;
}

// Each group's first rule of each press kind, in the order tap, double, hold.
export function listedRules(rules) {
  const out = [];
  for (const g of ruleGroups(rules)) {
    const seen = new Set();
    const ordered = [...g.rules].sort((a, b) => howRank(a.how) - howRank(b.how));
    for (const r of ordered) {
      const how = howRank(r.how);
      if (seen.has(how)) continue;
      seen.add(how);
      out.push(r);
    }
  }
  return out;
}

// A press kind outside the three is shown and handled as a single press, as the engine does.
function howRank(how) {
  const i = ['tap', 'double', 'hold'].indexOf(how);
  return i < 0 ? 0 : i;
}
