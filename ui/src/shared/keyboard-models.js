// The keyboard shapes the window can draw. The program cannot read a keyboard's shape, so
// it offers a fixed set of common ones; every size is in key units (the pitch of one
// ordinary key).

export const keyboardModels = [
  { id: 'macbook', name: 'MacBook 自带键盘', desc: '笔记本上的键盘' },
  { id: 'magic', name: '苹果妙控键盘', desc: '白色无线，没有数字区' },
  { id: 'magicNum', name: '苹果妙控键盘（带数字）', desc: '右边多一块数字键' },
  { id: 'mini', name: '迷你键盘', desc: '没有 F1 那一排，也没有方向键' },
  { id: 'k65', name: '小巧带方向键', desc: '没有 F1 那一排，但有方向键' },
  { id: 'k75', name: '紧凑键盘', desc: '有 F1 那一排，方向键挤在右下角' },
  { id: 'tkl', name: '无数字区键盘', desc: '方向键单独一块，右边没有数字' },
  { id: 'k98', name: '小巧数字键盘', desc: '右边有数字键，方向键挤在中间下面' },
  { id: 'full', name: '标准全尺寸键盘', desc: '右边有数字键，上方是 3 个小灯' },
  { id: 'full108', name: '全尺寸带多媒体键', desc: '数字区上方多 4 个多媒体键' },
  { id: 'unknown', name: '其他 / 不确定', desc: '按几个键，我们帮你判断' },
];

const range = (prefix, from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`);
const times = (n, w) => Array(n).fill(w);

const numberRow = ['Backquote', ...range('Digit', 1, 9), 'Digit0', 'Minus', 'Equal', 'Backspace'];
const topRow = ['Tab', 'KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyT', 'KeyY', 'KeyU', 'KeyI', 'KeyO', 'KeyP',
  'BracketLeft', 'BracketRight', 'Backslash'];
const homeRow = ['CapsLock', 'KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG', 'KeyH', 'KeyJ', 'KeyK', 'KeyL',
  'Semicolon', 'Quote', 'Enter'];
const shiftRow = ['ShiftLeft', 'KeyZ', 'KeyX', 'KeyC', 'KeyV', 'KeyB', 'KeyN', 'KeyM', 'Comma', 'Period',
  'Slash', 'ShiftRight'];
const pcSpace = ['ControlLeft', 'MetaLeft', 'AltLeft', 'Space', 'AltRight', 'MetaRight', 'ContextMenu', 'ControlRight'];
const pcSpaceFn = ['ControlLeft', 'MetaLeft', 'AltLeft', 'Space', 'AltRight', 'Fn', 'ContextMenu', 'ControlRight'];
const fRow = range('F', 1, 12);

// Collects keys row by row: each width places the next name at the running x; a negative
// width only leaves a gap of its size.
function builder() {
  const keys = [];
  const add = (code, x, y, w = 1, h = 1, kind = 'plain') => keys.push({ code, x, y, w, h, kind });
  function row(names, widths, x, y, h = 1) {
    let i = 0;
    for (const w of widths) {
      if (w < 0) {
        x -= w;
        continue;
      }
      add(names[i++], x, y, w, h);
      x += w;
    }
    return x;
  }
  const column = (names, x, y, w = 1) => row(names, times(names.length, w), x, y);
  return { keys, add, row, column };
}

function pcFunctionRow(b, y) {
  b.row(['Escape', ...fRow], [1, -1, ...times(4, 1), -0.5, ...times(4, 1), -0.5, ...times(4, 1)], 0, y);
}

function pcMainBlock(b, r, space) {
  b.row(numberRow, [...times(13, 1), 2], 0, r);
  b.row(topRow, [1.5, ...times(12, 1), 1.5], 0, r + 1);
  b.row(homeRow, [1.75, ...times(11, 1), 2.25], 0, r + 2);
  b.row(shiftRow, [2.25, ...times(10, 1), 2.75], 0, r + 3);
  b.row(space, [1.25, 1.25, 1.25, 6.25, 1.25, 1.25, 1.25, 1.25], 0, r + 4);
}

function appleMainBlock(b, bottomNames, bottomWidths) {
  b.row(numberRow, [...times(13, 1), 1.5], 0, 1);
  b.row(topRow, [1.5, ...times(12, 1), 1], 0, 2);
  b.row(homeRow, [1.75, ...times(11, 1), 1.75], 0, 3);
  b.row(shiftRow, [2.25, ...times(10, 1), 2.25], 0, 4);
  b.row(bottomNames, bottomWidths, 0, 5);
}

const appleTopRow = (b) => b.row(['Escape', ...fRow, 'Lock'], [1.5, ...times(12, 1), 1], 0, 0);
const magicBottom = [['Fn', 'ControlLeft', 'AltLeft', 'MetaLeft', 'Space', 'MetaRight', 'AltRight'], [1, 1, 1, 1.25, 5, 1.25, 1]];

// Rows 0 to 4 of the 65 % board, shared with the 75 % board one row lower.
function k65Rows(b, y0, cornerKey) {
  b.column([cornerKey], b.row(numberRow, [...times(13, 1), 2], 0, y0), y0);
  b.column(['PageUp'], b.row(topRow, [1.5, ...times(12, 1), 1.5], 0, y0 + 1), y0 + 1);
  b.column(['PageDown'], b.row(homeRow, [1.75, ...times(11, 1), 2.25], 0, y0 + 2), y0 + 2);
  b.column(['ArrowUp', 'End'], b.row(shiftRow, [2.25, ...times(10, 1), 1.75], 0, y0 + 3), y0 + 3);
  b.row(['ControlLeft', 'MetaLeft', 'AltLeft', 'Space', 'AltRight', 'Fn', 'ControlRight', 'ArrowLeft', 'ArrowDown', 'ArrowRight'],
    [1.25, 1.25, 1.25, 6.25, 1, 1, 1, 1, 1, 1], 0, y0 + 4);
}

function tklKeys(b) {
  pcFunctionRow(b, 0);
  b.column(['PrintScreen', 'ScrollLock', 'Pause'], 15.25, 0);
  pcMainBlock(b, 1.5, pcSpace);
  b.column(['Insert', 'Home', 'PageUp'], 15.25, 1.5);
  b.column(['Delete', 'End', 'PageDown'], 15.25, 2.5);
  b.add('ArrowUp', 16.25, 4.5);
  b.column(['ArrowLeft', 'ArrowDown', 'ArrowRight'], 15.25, 5.5);
}

function fullKeypad(b) {
  b.column(['NumLock', 'NumpadDivide', 'NumpadMultiply', 'NumpadSubtract'], 18.5, 1.5);
  b.column(range('Numpad', 7, 9), 18.5, 2.5);
  b.add('NumpadAdd', 21.5, 2.5, 1, 2);
  b.column(range('Numpad', 4, 6), 18.5, 3.5);
  b.column(range('Numpad', 1, 3), 18.5, 4.5);
  b.add('NumpadEnter', 21.5, 4.5, 1, 2);
  b.row(['Numpad0', 'NumpadDecimal'], [2, 1], 18.5, 5.5);
}

const geometry = (b, width, height, mac = false, laptop = false) => ({ keys: b.keys, width, height, mac, laptop });

// Built afresh on every call, so a caller may change what it gets.
export const modelLayouts = {
  mini() {
    const b = builder();
    pcMainBlock(b, 0, pcSpaceFn);
    return geometry(b, 15, 5);
  },
  k65() {
    const b = builder();
    k65Rows(b, 0, 'Delete');
    return geometry(b, 16, 5);
  },
  k75() {
    const b = builder();
    b.column(['Escape', ...fRow, 'PrintScreen', 'Insert', 'Delete'], 0, 0);
    k65Rows(b, 1, 'Home');
    return geometry(b, 16, 6);
  },
  tkl() {
    const b = builder();
    tklKeys(b);
    return geometry(b, 18.25, 6.5);
  },
  k98() {
    const b = builder();
    b.row(['Escape', ...fRow], [1, -0.25, ...times(4, 1), -0.25, ...times(4, 1), -0.25, ...times(4, 1)], 0, 0);
    b.column(['Insert', 'Delete', 'PageUp', 'PageDown'], 15.25, 0);
    b.row(numberRow, [...times(13, 1), 2], 0, 1.25);
    b.column(['NumLock', 'NumpadDivide', 'NumpadMultiply', 'NumpadSubtract'], 15.25, 1.25);
    b.row(topRow, [1.5, ...times(12, 1), 1.5], 0, 2.25);
    b.column(range('Numpad', 7, 9), 15.25, 2.25);
    b.add('NumpadAdd', 18.25, 2.25, 1, 2);
    b.row(homeRow, [1.75, ...times(11, 1), 2.25], 0, 3.25);
    b.column(range('Numpad', 4, 6), 15.25, 3.25);
    b.row(shiftRow, [2.25, ...times(10, 1), 1.75], 0, 4.25);
    b.add('ArrowUp', 14.25, 4.25);
    b.column(range('Numpad', 1, 3), 15.25, 4.25);
    b.add('NumpadEnter', 18.25, 4.25, 1, 2);
    b.row(['ControlLeft', 'MetaLeft', 'AltLeft', 'Space', 'AltRight', 'Fn', 'ControlRight'],
      [1.25, 1.25, 1.25, 6.25, 1, 1, 1], 0, 5.25);
    b.column(['ArrowLeft', 'ArrowDown', 'ArrowRight'], 13.25, 5.25);
    b.column(['Numpad0', 'NumpadDecimal'], 16.25, 5.25);
    return geometry(b, 19.25, 6.25);
  },
  full() {
    const b = builder();
    tklKeys(b);
    fullKeypad(b);
    for (const x of [19.25, 20.25, 21.25]) b.add('', x, 0.25, 0.5, 0.5, 'led');
    return geometry(b, 22.5, 6.5);
  },
  full108() {
    const b = builder();
    tklKeys(b);
    fullKeypad(b);
    b.column(['AudioVolumeMute', 'AudioVolumeDown', 'AudioVolumeUp', 'LaunchApp2'], 18.5, 0);
    return geometry(b, 22.5, 6.5);
  },
  magic() {
    const b = builder();
    appleTopRow(b);
    appleMainBlock(b, ...magicBottom);
    b.add('ArrowLeft', 11.5, 5);
    b.add('ArrowUp', 12.5, 5, 1, 0.5);
    b.add('ArrowDown', 12.5, 5.5, 1, 0.5);
    b.add('ArrowRight', 13.5, 5);
    return geometry(b, 14.5, 6, true);
  },
  magicNum() {
    const b = builder();
    appleTopRow(b);
    appleMainBlock(b, ['ControlLeft', 'AltLeft', 'MetaLeft', 'Space', 'MetaRight', 'AltRight', 'ControlRight'],
      [1.25, 1.25, 1.5, 6, 1.5, 1.25, 1.75]);
    b.column(['F13', 'F14', 'F15'], 14.8, 0);
    b.column(['Fn', 'Home', 'PageUp'], 14.8, 1);
    b.column(['Delete', 'End', 'PageDown'], 14.8, 2);
    b.column(['ArrowLeft', 'ArrowDown', 'ArrowRight'], 14.8, 5);
    b.add('ArrowUp', 15.8, 4);
    b.column(range('F', 16, 19), 18.05, 0);
    b.column(['NumLock', 'NumpadEqual', 'NumpadDivide', 'NumpadMultiply'], 18.05, 1);
    b.column([...range('Numpad', 7, 9), 'NumpadSubtract'], 18.05, 2);
    b.column([...range('Numpad', 4, 6), 'NumpadAdd'], 18.05, 3);
    b.column(range('Numpad', 1, 3), 18.05, 4);
    b.row(['Numpad0', 'NumpadDecimal'], [2, 1], 18.05, 5);
    b.add('NumpadEnter', 21.05, 4, 1, 2);
    return geometry(b, 22.05, 6, true);
  },
  macbook() {
    const b = builder();
    b.row(['Escape', ...fRow], [1.5, ...times(12, 1)], 0, 0);
    b.add('Lock', 13.5, 0, 1, 1, 'touch');
    appleMainBlock(b, ...magicBottom);
    b.add('ArrowLeft', 11.5, 5.5, 1, 0.5);
    b.add('ArrowUp', 12.5, 5, 1, 0.5);
    b.add('ArrowDown', 12.5, 5.5, 1, 0.5);
    b.add('ArrowRight', 13.5, 5.5, 1, 0.5);
    return geometry(b, 14.5, 6, true, true);
  },
};

export function hasGeometry(id) {
  return typeof id === 'string' && Object.hasOwn(modelLayouts, id);
}

export function modelName(id) {
  return keyboardModels.find((m) => m.id === id)?.name ?? '';
}

export function themeOf(id) {
  if (!hasGeometry(id)) return 'mech';
  const g = modelLayouts[id]();
  if (g.laptop) return 'dark';
  return g.mac ? 'apple' : 'mech';
}

export const themes = {
  mech: { body: '#E4E8EE', outline: '#D2D8E1', side: '#D3D9E2', top: '#FFFFFF', text: '#2B3240', sub: '#5A6273',
    face: '-apple-system,"Helvetica Neue",Arial' },
  apple: { body: '#E6E8EB', outline: '#D4D7DC', side: '#C9CDD3', top: '#FFFFFF', text: '#4A4F58', sub: '#6E737C',
    face: '"SF Pro Text",-apple-system,"Helvetica Neue"' },
  dark: { body: '#D9DDE3', outline: '#C3C8D0', side: '#0E0F11', top: '#1F2023', text: '#E9EAEC', sub: '#C3C6CC',
    face: '"SF Pro Text",-apple-system,"Helvetica Neue"' },
};
