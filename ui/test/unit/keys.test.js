import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  keyLabel, capLegend, appleShortLabel, macSeenLabel, modifierKeys,
} from '../../src/shared/keys.js';
import {
  keyLabelPlain, modifierGlyphs, shortTargetLabel, howLabels, howOrder,
} from '../../src/settings/labels.js';

test('keyLabel names single keys and combination texts', () => {
  const cases = [
    ['Numpad5', '小键盘 5'], ['KeyQ', 'Q'], ['Digit7', '7'], ['F13', 'F13'],
    ['AltLeft', '左 Option（Alt）'], ['MetaRight', '右 Command（Win）'], ['Enter', '回车'],
    ['Backquote', '`'], ['Backslash', '\\'], ['NumpadAdd', '小键盘 +'], ['Lock', '锁屏键'],
    ['MediaPlayPause', '播放/暂停'], ['IntlBackslash', 'IntlBackslash'], ['', ''],
    ['ctrl+Digit4', '⌃4'], ['ctrl+alt+KeyK', '⌃⌥K'], ['alt+AltRight', '⌥右 Option'],
    ['cmd+shift+KeyZ', '⌘⇧Z'], ['hyper+cmd+KeyZ', '⌘Z'], ['shift+NumpadAdd', '⇧小键盘 +'],
    // Names that are not keys show as themselves; Object's own members are not names.
    ['constructor', 'constructor'], ['__proto__', '__proto__'], ['toString', 'toString'],
  ];
  for (const [name, label] of cases) assert.equal(keyLabel(name), label, name);
});

test('plain labels, glyphs, short targets and press kinds', () => {
  assert.equal(keyLabelPlain('MetaRight'), '右 Command');
  assert.equal(keyLabelPlain('AltLeft'), '左 Option');
  assert.equal(keyLabelPlain('ctrl+alt+KeyK'), '⌃⌥K');
  assert.equal(modifierGlyphs(['ctrl', 'alt', 'shift', 'cmd']), '⌃⌥⇧⌘');
  assert.equal(modifierGlyphs(['cmd', 'ctrl', 'super']), '⌘⌃');
  const shorts = [
    ['左 Shift', '左⇧'], ['右 Option（Alt）', '右⌥'], ['右 Command（Win）', '右⌘'],
    ['Caps Lock', 'Caps'], ['删除', '⌫'], ['向前删除', '⌦'], ['打开微信', '微信'], ['⌘回车', '⌘回车'],
  ];
  for (const [text, short] of shorts) assert.equal(shortTargetLabel(text), short, text);
  assert.deepEqual(howOrder.map((h) => howLabels[h]), ['按一下', '连按两下', '按住不放']);
  assert.equal(modifierKeys.length, 10);
});

test('capLegend follows the lookup order of each theme', () => {
  const pick = ({ text, word, symbol, right, fn }) => ({ text, word, symbol, right, fn });
  const L = (text, more = {}) => ({ text, word: false, symbol: '', right: false, fn: false, ...more });
  const cases = [
    ['Digit1', 'mech', L('!\n1')], ['Digit1', 'apple', L('!\n1')], ['Digit1', 'dark', L('!\n1')],
    ['Backspace', 'mech', L('Backspace')],
    ['Backspace', 'apple', L('delete', { word: true, right: true })],
    ['AltRight', 'apple', L('option', { word: true, symbol: '⌥', right: true })],
    ['ArrowUp', 'mech', L('↑')], ['ArrowUp', 'dark', L('▲')],
    ['F5', 'apple', L('F5', { fn: true })], ['F5', 'mech', L('F5')],
    ['Space', 'mech', L('')], ['Space', 'apple', L('', { word: true })],
    ['AudioVolumeDown', 'mech', L('音量−')], ['NumpadMultiply', 'apple', L('*')],
    ['Numpad3', 'mech', L('3')], ['KeyA', 'apple', L('A')], ['Insert', 'apple', L('Insert')],
  ];
  for (const [name, theme, want] of cases) assert.deepEqual(pick(capLegend(name, theme)), want, `${name} ${theme}`);
});

test('Apple short labels and the labels of the keys the Mac reports', () => {
  const cases = [
    ['CapsLock', 'caps', 'caps'], ['MetaLeft', '⌘', '⌘ Cmd'], ['AltRight', '⌥', '⌥ Opt'],
    ['ControlLeft', 'control', '⌃ Ctrl'], ['ContextMenu', '≣', '≣ 菜单'], ['Lock', '', ''],
    ['Numpad7', '7', '7'], ['NumpadAdd', '+', '+'], ['NumpadEnter', 'Enter', 'Enter'],
    ['KeyA', 'A', 'A'], ['Fn', 'fn', 'fn'],
  ];
  for (const [name, short, seen] of cases) {
    assert.equal(appleShortLabel(name), short, name);
    assert.equal(macSeenLabel(name), seen, name);
  }
});
