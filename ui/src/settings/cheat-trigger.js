// The overlay's gesture: how it is stored, told in words, and which recorded
// combinations may open it.
import { keyLabelPlain, modifierGlyphs } from './labels.js';

export const triggerOptions = [
  ['double:cmd', '连按两下 ⌘（推荐）'], ['hold:rcmd', '按住右边的 ⌘'], ['hold:cmd', '按住 ⌘（原来的方式）'],
  ['hold:ctrl', '按住 ⌃ Control'], ['hold:alt', '按住 ⌥ Option'], ['combo', '自己设一个组合键…'],
];
export const holdChoices = [[1000, '1 秒'], [1500, '1.5 秒'], [2000, '2 秒']];
const holdSigns = { cmd: '⌘', rcmd: '右边的 ⌘', ctrl: '⌃', alt: '⌥' };

export function parseTrigger(value) {
  const text = typeof value === 'string' && value ? value : 'double:cmd';
  const at = text.indexOf(':');
  return at < 0 ? { mode: text, arg: '' } : { mode: text.slice(0, at), arg: text.slice(at + 1) };
}

export function holdTime(ms) {
  return Number.isFinite(ms) && ms > 0 ? ms : 1500;
}

// "ctrl+alt+KeyK" -> "⌃⌥K"
export function comboLabel(combo) {
  const parts = String(combo ?? '').split('+').filter(Boolean);
  const key = parts.pop();
  if (!key) return '';
  return modifierGlyphs(parts) + keyLabelPlain(key);
}

export function describeTrigger(mode, arg, holdMs, long) {
  if (mode === 'combo') {
    const short = `按一下 ${comboLabel(arg)}`;
    return long ? `${short} 弹出，再按一下或按 Esc 收起` : short;
  }
  if (mode === 'hold') {
    const sign = Object.hasOwn(holdSigns, arg) ? holdSigns[arg] : '⌘';
    const short = `按住${sign}不放 ${holdTime(holdMs) / 1000} 秒`;
    return long ? `${short}弹出，松开就收起` : short;
  }
  return long ? '连按两下 ⌘ 弹出，再按一下 ⌘ 或 Esc 收起' : '连按两下 ⌘';
}

const loneKeys = ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight', 'CapsLock', 'Fn'];

// What a finished recording means: {cancel}, {refuse: toast} or {combo}.
export function comboVerdict(key, mods) {
  const words = Array.isArray(mods) ? mods : [];
  if (key === 'Escape' && words.length === 0) return { cancel: true };
  if (loneKeys.includes(key)) return { refuse: '要再加一个普通键，比如 ⌃⌥K' };
  if (words.length === 0 && !/^F\d+$/.test(key)) {
    return { refuse: '要带 ⌘ ⌃ ⌥ ⇧ 里至少一个，免得打字时误弹（F1～F12 可以单独用）' };
  }
  return { combo: [...words, key].join('+') };
}
