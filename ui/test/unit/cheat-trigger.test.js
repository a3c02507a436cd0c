import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseTrigger, comboLabel, describeTrigger, comboVerdict, holdTime } from '../../src/settings/cheat-trigger.js';

test('gesture texts, short and long', () => {
  const cases = [
    [undefined, undefined, false, '连按两下 ⌘'],
    [undefined, undefined, true, '连按两下 ⌘ 弹出，再按一下 ⌘ 或 Esc 收起'],
    ['hold:rcmd', 1500, true, '按住右边的 ⌘不放 1.5 秒弹出，松开就收起'],
    ['hold:alt', 2000, false, '按住⌥不放 2 秒'],
    ['hold:ctrl', 0, false, '按住⌃不放 1.5 秒'],
    ['hold:__proto__', 1000, false, '按住⌘不放 1 秒'],
    ['combo:ctrl+alt+KeyK', 1500, true, '按一下 ⌃⌥K 弹出，再按一下或按 Esc 收起'],
    ['combo:F5', 1500, false, '按一下 F5'],
  ];
  for (const [trig, ms, long, want] of cases) {
    const { mode, arg } = parseTrigger(trig);
    assert.equal(describeTrigger(mode, arg, ms, long), want, `${trig} ${long}`);
  }
  assert.equal(comboLabel('shift+cmd+Space'), '⇧⌘空格');
  assert.equal(comboLabel(''), '');
  assert.equal(holdTime(undefined), 1500);
});

test('which recorded combinations may open the overlay', () => {
  const modifierToast = '要带 ⌘ ⌃ ⌥ ⇧ 里至少一个，免得打字时误弹（F1～F12 可以单独用）';
  const cases = [
    ['KeyK', ['ctrl', 'alt'], { combo: 'ctrl+alt+KeyK' }],
    ['F5', [], { combo: 'F5' }],
    ['KeyK', [], { refuse: modifierToast }],
    ['MetaLeft', [], { refuse: '要再加一个普通键，比如 ⌃⌥K' }],
    ['CapsLock', [], { refuse: '要再加一个普通键，比如 ⌃⌥K' }],
    ['Fn', [], { refuse: '要再加一个普通键，比如 ⌃⌥K' }],
    ['Escape', [], { cancel: true }],
    ['Escape', ['cmd'], { combo: 'cmd+Escape' }],
  ];
  for (const [key, mods, want] of cases) assert.deepEqual(comboVerdict(key, mods), want, `${key} ${mods}`);
});
