import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  groupKey, ruleGroups, listedRules, activeRemaps, keyMarks, activeCount, targetLabel,
} from '../../src/settings/remaps.js';
import { sceneStatus, sceneDetail } from '../../src/settings/scenes-data.js';
import { keyLabelPlain } from '../../src/settings/labels.js';
import { sampleConfig } from '../../src/shared/preview.js';

const ctx = (installed = []) => ({ keyboards: [{ id: '1:1', name: 'Gaming KB', builtin: false, apple: false }], installed, assetUrl: (p) => `asset:${p}` });
const rule = (id, from, how, extra = {}) => ({
  id, from, how, keep: true, kind: 'key', to: 'Enter', toMods: [], toLabel: '回车', app: '', appPath: '', scope: 'all', apps: [], on: true, ...extra,
});
const base = (mine, scenes = {}) => ({ ...structuredClone(sampleConfig), scenes, mine });

test('rule groups and the listed rules', () => {
  assert.equal(groupKey(rule(1, 'F3', 'tap', { scope: 'some', apps: ['b', 'a'] })), 'F3|some|a,b');
  const rules = [rule(1, 'F2', 'hold'), rule(2, 'F1', 'tap'), rule(3, 'F2', 'tap'), rule(4, 'F2', 'tap'), rule(5, 'F2', 'odd')];
  assert.deepEqual(ruleGroups(rules).map((g) => [g.key, g.rules.map((r) => r.id)]), [['F2|all|', [1, 3, 4, 5]], ['F1|all|', [2]]]);
  assert.deepEqual(listedRules(rules).map((r) => r.id), [3, 1, 2], 'first of each press kind, tap before hold');
  assert.deepEqual([targetLabel({ kind: 'none' }), targetLabel({ kind: 'app', app: '微信' }), targetLabel(rule(1, 'F1', 'tap'))], ['什么都不做', '打开微信', '回车']);
});

test('key marks: which item marks a key', () => {
  const label = (cfg, code) => keyMarks(cfg, ctx())[code]?.label;
  const lock = { lock: { code: 'F12', act: 'lock' } };
  const cases = [
    [base([rule(1, 'F6', 'hold', { toLabel: '删除' })]), 'F6', '⌫'],
    [base([rule(1, 'F6', 'hold', { toLabel: '删除' }), rule(2, 'F6', 'tap', { toLabel: 'Tab' })]), 'F6', 'Tab'],
    [{ ...base([rule(1, 'F12', 'hold')], { lock: true }), ...lock }, 'F12', '锁屏'],
    [{ ...base([rule(1, 'F12', 'tap')], { lock: true }), ...lock }, 'F12', '回车'],
    [base([rule(1, 'F7', 'tap', { to: 'KeyC', toMods: ['cmd'], toLabel: '⌘C' })]), 'F7', '复制'],
    [base([rule(1, 'F7', 'tap', { on: false })]), 'F7', undefined],
    [{ ...base([rule(1, 'F7', 'tap')]), paused: true }, 'F7', undefined],
    [base([], { win: true }), 'AltLeft', 'Cmd'],
    [{ ...base([], { win: true }), kb: 'magic', kbManual: true }, 'AltLeft', undefined],
  ];
  for (const [cfg, code, want] of cases) assert.equal(label(cfg, code), want, `${code} ${JSON.stringify(cfg.mine)}`);
  const app = base([rule(1, 'F8', 'tap', { kind: 'app', app: '钉钉', appPath: '/A/钉钉.app', toLabel: '打开钉钉' })]);
  assert.deepEqual(keyMarks(app, ctx())['F8'].icon, { letter: '钉', color: keyMarks(app, ctx())['F8'].icon.color });
  assert.deepEqual(keyMarks(app, ctx([{ name: '钉钉', path: '/A/钉钉.app', icon: '/c/d.png' }]))['F8'].icon, { src: 'asset:/c/d.png' });
});

test('active remap texts and the count', () => {
  const cfg = {
    ...base([rule(1, 'F3', 'double', { scope: 'some', apps: ['com.x'], toLabel: '⌃⌘A' })], { fkeys: true, fill: true, shot: true }),
    apps: [{ bundle: 'com.x', name: '某软件', path: '', paused: false }],
    fill: { home: true, end: false, pageUp: false, pageDown: false, fwdDel: true, insert: false },
    shot: { code: 'F11', act: 'weird' },
  };
  assert.deepEqual(activeRemaps(cfg, ctx()).map((i) => i.text), [
    'F1～F12 直接用', '右⌘ + ← → Home（行首）', '右⌘ + 删除 → 往后删（Delete）', 'F11 → 截图', '连按两下 F3 → ⌃⌘A（仅某软件）',
  ]);
  assert.equal(activeCount(cfg, ctx().keyboards), 3, 'fkeys does nothing for an external PC keyboard');
  assert.equal(activeCount(cfg, []), 4);
  assert.equal(activeCount({ ...cfg, paused: true }, []), 0);
});

test('scene status and detail', () => {
  const cfg = {
    ...structuredClone(sampleConfig),
    scenes: { win: true, guard: true, mouse: true, launch: true, scroll: true },
    guard: { cmdQ: true, f11: false, insert: true, extra: 'x' },
    mouse: { 3: 'mission' },
    launch: [{ code: 'F5', app: 'a', path: '' }],
    scroll: { mouse: 'natural', pad: 'bogus' },
  };
  const st = (id) => sceneStatus(id, cfg, [{ id: '1', apple: false }, { id: '2', apple: true }], keyLabelPlain);
  assert.deepEqual(['win', 'guard', 'mouse', 'launch', 'scroll', 'lock'].map(st), [
    '已打开 · Mac 习惯 · 1 把键盘', '3 项防护已打开', '侧键：调度中心 / 原样', '还没设置键，点开设置', '鼠标自然滚动 · 触控板自然滚动', '未打开',
  ]);
  assert.deepEqual(['已打开 · Windows 习惯', '已打开', '3 项防护已打开'].map(sceneDetail), ['Windows 习惯', '', '3 项防护已打开']);
});
