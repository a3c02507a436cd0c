import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newRecording, step } from '../../src/settings/recorder-core.js';

const down = (code, mods = {}) => ({ type: 'keydown', code, ...mods });
const up = (code, mods = {}) => ({ type: 'keyup', code, ...mods });

function run(mode, events) {
  let state = newRecording(mode);
  for (const ev of events) {
    const result = step(state, ev);
    state = result.state;
    if (result.finish) return result.finish;
  }
  return null;
}

test('key presses end a recording with the key, its modifiers and its label', () => {
  const ctrlAlt = { ctrlKey: true, altKey: true };
  const cases = [
    ['key', [down('ControlLeft', { ctrlKey: true }), down('AltLeft', ctrlAlt), down('KeyK', ctrlAlt)],
      { key: 'ctrl+alt+KeyK', mods: [], label: '⌃⌥K' }],
    ['combo', [down('ControlLeft', { ctrlKey: true }), down('AltLeft', ctrlAlt), down('KeyK', ctrlAlt)],
      { key: 'KeyK', mods: ['ctrl', 'alt'], label: '⌃⌥K' }],
    ['key', [down('KeyA', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true })],
      { key: 'ctrl+alt+shift+cmd+KeyA', mods: [], label: '⌃⌥⇧⌘A' }],
    ['key', [down('ShiftRight', { shiftKey: true }), up('ShiftRight')],
      { key: 'ShiftRight', mods: [], label: '右 Shift' }],
    ['key', [down('ShiftRight', { shiftKey: true }), down('KeyA', { shiftKey: true })],
      { key: 'shift+KeyA', mods: [], label: '⇧A' }],
    ['combo', [down('AltRight', { altKey: true }), up('AltRight')],
      { key: 'AltRight', mods: [], label: '右 Option' }],
    // Of several modifiers pressed and released alone, the last one pressed counts.
    ['key', [down('ShiftLeft', { shiftKey: true }), down('ControlLeft', { shiftKey: true, ctrlKey: true }),
      up('ShiftLeft', { ctrlKey: true }), up('ControlLeft')],
    { key: 'ControlLeft', mods: [], label: '左 Control' }],
    ['key', [down('CapsLock')], { key: 'CapsLock', mods: [], label: 'Caps Lock' }],
    ['combo', [down('Escape')], { key: 'Escape', mods: [], label: 'Esc' }],
    ['key', [down('Fn'), up('Fn')], { key: 'Fn', mods: [], label: 'Fn' }],
    ['key', [down('F13')], { key: 'F13', mods: [], label: 'F13' }],
  ];
  for (const [mode, events, want] of cases) {
    assert.deepEqual(run(mode, events), want, `${mode}: ${events.map((e) => e.type + ' ' + e.code).join(', ')}`);
  }
});

test('presses that do not end a recording', () => {
  // A modifier released after another key went down is no choice of its own; a key-up of
  // something else, and a modifier released that was not the pending one, change nothing.
  assert.equal(run('key', [down('ShiftLeft'), up('ShiftRight')]), null);
  assert.equal(run('key', [up('KeyA')]), null);
  assert.equal(run('key', [up('CapsLock')]), null);
  const afterOther = step({ mode: 'key', pendingModifier: 'ShiftLeft', otherKey: true }, up('ShiftLeft'));
  assert.equal(afterOther.finish, undefined);
});
