// Which keyboard is in use and how to draw it. Evaluated afresh on every render from the
// settings and the keyboard list, so a change of either takes effect at the next render.
import { hasGeometry, themeOf, modelLayouts } from './keyboard-models.js';

const keyboardWords = ['keyboard', 'kb', 'key', '键盘'];
const notKeyboardWords = ['mouse', 'deathadder', '遥控', 'remote'];

const lowerName = (kb) => String(kb?.name ?? '').toLowerCase();
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function score(kb) {
  const name = lowerName(kb);
  let s = keyboardWords.some((w) => name.includes(w)) ? 2 : 0;
  if (kb.apple === true) s += 1;
  if (notKeyboardWords.some((w) => name.includes(w))) s -= 3;
  return s;
}

export function pickKeyboard(list) {
  const keyboards = (Array.isArray(list) ? list : []).filter(isObject);
  const candidates = keyboards.filter((kb) => kb.builtin !== true);
  if (candidates.length === 0) return keyboards.find((kb) => kb.builtin === true) ?? null;
  let best = candidates[0];
  let bestScore = score(best);
  for (const kb of candidates.slice(1)) {
    const s = score(kb);
    if (s > bestScore) {
      best = kb;
      bestScore = s;
    }
  }
  return best;
}

export function autoModel(list) {
  const kb = pickKeyboard(list);
  if (!kb) return 'full';
  if (kb.builtin === true) return 'macbook';
  if (kb.apple === true) {
    const name = lowerName(kb);
    return name.includes('numeric') || name.includes('数字') ? 'magicNum' : 'magic';
  }
  return 'full';
}

export function currentModel(cfg, list) {
  if (cfg?.kbManual === true && hasGeometry(cfg.kb)) return cfg.kb;
  return autoModel(list);
}

export function calibrationKeyId(list) {
  const kb = pickKeyboard(list);
  return kb && typeof kb.id === 'string' ? kb.id : 'default';
}

// The stored map of this keyboard, without entries that are not key names.
export function storedCalibration(cfg, list) {
  const all = cfg?.kbCal;
  const id = calibrationKeyId(list);
  if (!isObject(all) || !Object.hasOwn(all, id) || !isObject(all[id])) return null;
  const map = Object.create(null);
  for (const [pos, code] of Object.entries(all[id])) if (typeof code === 'string') map[pos] = code;
  return map;
}

export function calibrationMap(cfg, list) {
  if (themeOf(currentModel(cfg, list)) !== 'mech') return Object.create(null);
  return storedCalibration(cfg, list) ?? Object.create(null);
}

function swapInForce(cfg, list) {
  if (cfg?.scenes?.win !== true || cfg.winMode === 'win' || cfg.paused === true) return false;
  const kb = pickKeyboard(list);
  if (!kb || kb.apple === true) return false;
  return !(Array.isArray(cfg.winKbsOff) && cfg.winKbsOff.includes(kb.id));
}

const swapped = { AltLeft: 'MetaLeft', MetaLeft: 'AltLeft', AltRight: 'MetaRight', MetaRight: 'AltRight' };

export function unswapCode(name, cfg, list) {
  if (!Object.hasOwn(swapped, name) || !swapInForce(cfg, list)) return name;
  return swapped[name];
}

const pcCounterparts = { F13: 'PrintScreen', F14: 'ScrollLock', F15: 'Pause' };

export function pcKeyFallback(name, hasKey) {
  if (Object.hasOwn(pcCounterparts, name) && !hasKey(name) && hasKey(pcCounterparts[name])) return pcCounterparts[name];
  return name;
}

const keypadModels = ['full', 'full108', 'k98', 'magicNum'];
const mediaKeys = ['AudioVolumeMute', 'AudioVolumeDown', 'AudioVolumeUp', 'LaunchApp2'];

// The larger model a pressed key asks for, with the toast that says so; null when the
// model drawn already has the key's block.
export function modelSwitchForKey(name, cfg, list) {
  const model = currentModel(cfg, list);
  const code = String(name ?? '');
  if (code.startsWith('Numpad')) {
    if (keypadModels.includes(model)) return null;
    return { kb: 'full', toast: '你按了数字区的键，已换成带数字区的键盘' };
  }
  if (mediaKeys.includes(code) && model !== 'full108') {
    return { kb: 'full108', toast: '你按了多媒体键，已换成带多媒体键的全尺寸键盘' };
  }
  return null;
}

export function modelHasKey(id, code) {
  return hasGeometry(id) && modelLayouts[id]().keys.some((k) => k.code === code);
}
