// The key vocabulary shared by both windows: W3C KeyboardEvent.code names (plus "Fn",
// "Lock" and a few media keys) turned into the texts a Chinese-speaking user reads.

export const modifierKeys = [
  'ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight',
  'MetaLeft', 'MetaRight', 'CapsLock', 'Fn',
];

export const modifierGlyphTable = { ctrl: '⌃', alt: '⌥', shift: '⇧', cmd: '⌘' };

const displayNames = {
  ShiftLeft: '左 Shift', ShiftRight: '右 Shift', ControlLeft: '左 Control', ControlRight: '右 Control',
  AltLeft: '左 Option（Alt）', AltRight: '右 Option（Alt）',
  MetaLeft: '左 Command（Win）', MetaRight: '右 Command（Win）', CapsLock: 'Caps Lock', Fn: 'Fn',
  Enter: '回车', NumpadEnter: '小键盘回车', Space: '空格', Backspace: '删除', Delete: '向前删除',
  Tab: 'Tab', Escape: 'Esc',
  ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→',
  Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Insert', PrintScreen: 'PrtSc',
  ScrollLock: 'ScrLk', Pause: 'Pause', ContextMenu: '菜单键', NumLock: 'Num Lock',
  Backquote: '`', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
  Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/',
  NumpadDivide: '小键盘 /', NumpadMultiply: '小键盘 *', NumpadSubtract: '小键盘 -', NumpadAdd: '小键盘 +',
  NumpadDecimal: '小键盘 .', NumpadEqual: '小键盘 =',
  Lock: '锁屏键', MediaPlayPause: '播放/暂停', AudioVolumeMute: '静音', AudioVolumeDown: '音量减',
  AudioVolumeUp: '音量加', LaunchApp2: '计算器键',
};

function singleKeyLabel(name) {
  if (Object.hasOwn(displayNames, name)) return displayNames[name];
  let m = /^Key([A-Z])$/.exec(name);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(name);
  if (m) return m[1];
  m = /^Numpad([0-9])$/.exec(name);
  if (m) return `小键盘 ${m[1]}`;
  return name;
}

// "左 Option（Alt）" -> "左 Option": the PC name in full-width parentheses is dropped where
// space is short.
export function withoutPcName(text) {
  const open = text.indexOf('（');
  const close = text.lastIndexOf('）');
  if (open < 0 || close < open) return text;
  return text.slice(0, open) + text.slice(close + 1);
}

// A key name or a combination text ("ctrl+alt+KeyK") as the user reads it.
export function keyLabel(name) {
  const text = String(name ?? '');
  if (!text.includes('+')) return singleKeyLabel(text);
  const parts = text.split('+');
  const key = parts.pop();
  const glyphs = parts.map((w) => modifierGlyphTable[w] ?? '').join('');
  return glyphs + withoutPcName(singleKeyLabel(key));
}

const pcLegends = {
  Escape: 'Esc', Backspace: 'Backspace', Tab: 'Tab', CapsLock: 'Caps Lock', Enter: 'Enter',
  ShiftLeft: 'Shift', ShiftRight: 'Shift', ControlLeft: 'Ctrl', ControlRight: 'Ctrl',
  MetaLeft: 'Win', MetaRight: 'Win', AltLeft: 'Alt', AltRight: 'Alt', Fn: 'Fn', ContextMenu: '≣',
  PrintScreen: 'PrtSc', ScrollLock: 'ScrLk', Pause: 'Pause', Insert: 'Ins', Delete: 'Del',
  Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn', NumLock: 'Num', NumpadEnter: 'Enter',
  Space: '', AudioVolumeMute: '静音', AudioVolumeDown: '音量−', AudioVolumeUp: '音量+',
  LaunchApp2: '计算器',
};

// [word, symbol, right-aligned]
const appleWords = {
  Escape: ['esc'], Backspace: ['delete', '', true], Tab: ['tab'], CapsLock: ['caps lock'],
  Enter: ['return', '', true], ShiftLeft: ['shift'], ShiftRight: ['shift', '', true],
  ControlLeft: ['control', '⌃'], ControlRight: ['control', '⌃', true],
  AltLeft: ['option', '⌥'], AltRight: ['option', '⌥', true],
  MetaLeft: ['command', '⌘'], MetaRight: ['command', '⌘', true],
  Fn: ['fn'], Home: ['home'], End: ['end'], PageUp: ['page up'], PageDown: ['page down'],
  Delete: ['delete ⌦'], NumLock: ['clear'], NumpadEnter: ['enter', '', true], Space: [''],
};

const shiftedPairs = {
  Backquote: ['~', '`'], Digit1: ['!', '1'], Digit2: ['@', '2'], Digit3: ['#', '3'],
  Digit4: ['$', '4'], Digit5: ['%', '5'], Digit6: ['^', '6'], Digit7: ['&', '7'],
  Digit8: ['*', '8'], Digit9: ['(', '9'], Digit0: [')', '0'], Minus: ['_', '-'], Equal: ['+', '='],
  BracketLeft: ['{', '['], BracketRight: ['}', ']'], Backslash: ['|', '\\'], Semicolon: [':', ';'],
  Quote: ['"', "'"], Comma: ['<', ','], Period: ['>', '.'], Slash: ['?', '/'],
};

const appleArrows = { ArrowLeft: '◀', ArrowUp: '▲', ArrowDown: '▼', ArrowRight: '▶' };

const keypadLegends = {
  NumpadDivide: '/', NumpadMultiply: '*', NumpadSubtract: '-', NumpadAdd: '+',
  NumpadDecimal: '.', NumpadEqual: '=',
};

function legend(text, flags = {}) {
  return { text, word: false, symbol: '', right: false, fn: false, ...flags };
}

function shiftedOrKeypad(name) {
  if (Object.hasOwn(shiftedPairs, name)) {
    const [upper, lower] = shiftedPairs[name];
    return legend(`${upper}\n${lower}`);
  }
  if (Object.hasOwn(keypadLegends, name)) return legend(keypadLegends[name]);
  const m = /^Numpad([0-9])$/.exec(name);
  if (m) return legend(m[1]);
  return legend(keyLabel(name));
}

// What a drawn key cap shows. `text` may hold two lines (upper, "\n", lower); `word` marks
// an Apple word legend (with `symbol` and `right`), `fn` a function key.
export function capLegend(name, theme) {
  if (theme === 'mech') {
    if (Object.hasOwn(pcLegends, name)) return legend(pcLegends[name]);
    return shiftedOrKeypad(name);
  }
  if (Object.hasOwn(appleWords, name)) {
    const [word, symbol = '', right = false] = appleWords[name];
    return legend(word, { word: true, symbol, right });
  }
  if (/^F[0-9]+$/.test(name)) return legend(name, { fn: true });
  if (Object.hasOwn(shiftedPairs, name)) return shiftedOrKeypad(name);
  if (Object.hasOwn(appleArrows, name)) return legend(appleArrows[name]);
  return shiftedOrKeypad(name);
}

const appleShort = {
  Backspace: 'delete', Tab: 'tab', CapsLock: 'caps', Enter: 'return', ShiftLeft: 'shift',
  ShiftRight: 'shift', ControlLeft: 'control', ControlRight: 'control', MetaLeft: '⌘',
  MetaRight: '⌘', AltLeft: '⌥', AltRight: '⌥', Space: '', Fn: 'fn', ContextMenu: '≣',
  Escape: 'esc', Delete: '⌦', Insert: 'Ins', PageUp: 'PgUp', PageDown: 'PgDn', NumLock: 'clear',
  NumpadEnter: 'Enter', ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→', Lock: '',
};

export function appleShortLabel(name) {
  if (Object.hasOwn(appleShort, name)) return appleShort[name];
  const m = /^Numpad([0-9])$/.exec(name);
  if (m) return m[1];
  const label = keyLabel(name);
  if (String(name).startsWith('Numpad')) return label.replace(/^小键盘 /, '');
  return label;
}

const macSeen = {
  MetaLeft: '⌘ Cmd', MetaRight: '⌘ Cmd', AltLeft: '⌥ Opt', AltRight: '⌥ Opt',
  ControlLeft: '⌃ Ctrl', ControlRight: '⌃ Ctrl', Fn: 'fn', ContextMenu: '≣ 菜单',
};

export function macSeenLabel(name) {
  return Object.hasOwn(macSeen, name) ? macSeen[name] : appleShortLabel(name);
}
