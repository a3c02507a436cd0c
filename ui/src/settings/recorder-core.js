// The key recorder's decisions, apart from the DOM: which key press ends a recording and
// what it records. `step` takes the state and one key event and answers the next state
// and, when the recording is over, what to finish with.
import { modifierKeys } from '../cheatsheet.js';
import { keyLabelPlain, modifierGlyphs } from './labels.js';

export function newRecording(mode) {
  return { mode, pendingModifier: null, otherKey: false };
}

export function heldModifiers(ev) {
  const words = [];
  if (ev.ctrlKey) words.push('ctrl');
  if (ev.altKey) words.push('alt');
  if (ev.shiftKey) words.push('shift');
  if (ev.metaKey) words.push('cmd');
  return words;
}

// ev: {type: 'keydown'|'keyup', code, ctrlKey, altKey, shiftKey, metaKey}
export function step(state, ev) {
  const code = ev.code;
  if (ev.type === 'keydown') {
    if (code === 'CapsLock') {
      return { state, finish: { key: 'CapsLock', mods: [], label: 'Caps Lock' } };
    }
    if (modifierKeys.includes(code)) {
      return { state: { ...state, pendingModifier: code, otherKey: false } };
    }
    const mods = heldModifiers(ev);
    const label = modifierGlyphs(mods) + keyLabelPlain(code);
    const next = { ...state, otherKey: true };
    if (state.mode === 'combo') return { state: next, finish: { key: code, mods, label } };
    const text = mods.length ? `${mods.join('+')}+${code}` : code;
    return { state: next, finish: { key: text, mods: [], label } };
  }
  if (ev.type === 'keyup' && modifierKeys.includes(code)
      && code === state.pendingModifier && !state.otherKey) {
    return { state, finish: { key: code, mods: [], label: keyLabelPlain(code) } };
  }
  return { state };
}
