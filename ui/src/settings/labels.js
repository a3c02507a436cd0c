// Labels only the settings window uses: plain key names for chips and buttons, modifier
// glyphs, the short target texts drawn on keys and the press kinds.
import { keyLabel, modifierGlyphTable, withoutPcName } from '../cheatsheet.js';

export function keyLabelPlain(name) {
  return withoutPcName(keyLabel(name));
}

export function modifierGlyphs(words) {
  return (words ?? []).map((w) => modifierGlyphTable[w] ?? '').join('');
}

const shortTargets = {
  '左 Shift': '左⇧', '右 Shift': '右⇧', '左 Control': '左⌃', '右 Control': '右⌃',
  '左 Option（Alt）': '左⌥', '右 Option（Alt）': '右⌥', '左 Command（Win）': '左⌘',
  '右 Command（Win）': '右⌘', 'Caps Lock': 'Caps', '删除': '⌫', '向前删除': '⌦',
};

export function shortTargetLabel(text) {
  const t = String(text ?? '');
  if (Object.hasOwn(shortTargets, t)) return shortTargets[t];
  return t.startsWith('打开') ? t.slice(2) : t;
}

export const howOrder = ['tap', 'double', 'hold'];
export const howLabels = { tap: '按一下', double: '连按两下', hold: '按住不放' };
