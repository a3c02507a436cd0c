// The catalogue of common functions: Mac shortcuts under plain Chinese names, for users
// who know what they want a key to do but not which combination does it.
import { modifierGlyphTable } from '../shared/keys.js';

export const functionGroups = ['窗口', '网页', '编辑', '截图', '系统'];

// [id, name, short label, key, modifiers, search words]
const table = {
  窗口: [
    ['closeWin', '关闭当前窗口', '关窗口', 'KeyW', ['cmd'], '关掉'],
    ['quitApp', '退出当前软件', '退出', 'KeyQ', ['cmd'], '关闭软件 关掉'],
    ['minimize', '最小化窗口', '最小化', 'KeyM', ['cmd'], '缩小 收起'],
    ['hideApp', '隐藏当前软件', '隐藏', 'KeyH', ['cmd'], '藏起来'],
    ['switchApp', '切换到上一个软件', '切软件', 'Tab', ['cmd'], '切换应用'],
    ['switchWin', '同一软件切窗口', '切窗口', 'Backquote', ['cmd'], ''],
    ['fullscreen', '全屏 / 退出全屏', '全屏', 'KeyF', ['ctrl', 'cmd'], '最大化'],
    ['newWin', '新建窗口', '新窗口', 'KeyN', ['cmd'], ''],
    ['forceQuit', '强制退出软件', '强退', 'Escape', ['alt', 'cmd'], '卡死 未响应'],
  ],
  网页: [
    ['newTab', '新建标签页', '新标签', 'KeyT', ['cmd'], ''],
    ['reopenTab', '重开刚关的标签页', '重开', 'KeyT', ['shift', 'cmd'], '恢复 误关'],
    ['nextTab', '下一个标签页', '下标签', 'Tab', ['ctrl'], '切换标签'],
    ['prevTab', '上一个标签页', '上标签', 'Tab', ['ctrl', 'shift'], '切换标签'],
    ['reload', '刷新网页', '刷新', 'KeyR', ['cmd'], '重新加载'],
    ['back', '网页后退', '后退', 'BracketLeft', ['cmd'], '返回'],
    ['forward', '网页前进', '前进', 'BracketRight', ['cmd'], ''],
    ['addrBar', '跳到地址栏', '地址栏', 'KeyL', ['cmd'], '网址'],
  ],
  编辑: [
    ['copy', '复制', '复制', 'KeyC', ['cmd'], ''],
    ['paste', '粘贴', '粘贴', 'KeyV', ['cmd'], ''],
    ['pastePlain', '粘贴，不带格式', '纯粘贴', 'KeyV', ['alt', 'shift', 'cmd'], '纯文本'],
    ['cut', '剪切', '剪切', 'KeyX', ['cmd'], ''],
    ['undo', '撤销', '撤销', 'KeyZ', ['cmd'], '后悔 回退'],
    ['redo', '重做', '重做', 'KeyZ', ['shift', 'cmd'], '恢复'],
    ['selectAll', '全选', '全选', 'KeyA', ['cmd'], ''],
    ['find', '查找', '查找', 'KeyF', ['cmd'], '搜索'],
    ['save', '保存', '保存', 'KeyS', ['cmd'], ''],
  ],
  截图: [
    ['shotArea', '截选中的区域', '截区域', 'Digit4', ['shift', 'cmd'], '截屏'],
    ['shotFull', '截整个屏幕', '截全屏', 'Digit3', ['shift', 'cmd'], '截屏'],
    ['shotClip', '截图只放剪贴板', '截到剪贴', 'Digit4', ['ctrl', 'shift', 'cmd'], '截屏 不保存'],
    ['shotTool', '截图和录屏工具', '录屏', 'Digit5', ['shift', 'cmd'], '录制'],
  ],
  系统: [
    ['lock', '锁屏', '锁屏', 'KeyQ', ['ctrl', 'cmd'], '锁定 离开'],
    ['spotlight', '聚焦搜索', '搜索', 'Space', ['cmd'], 'spotlight'],
    ['ime', '切换输入法', '输入法', 'Space', ['ctrl'], '中英文'],
    ['mission', '调度中心', '调度', 'ArrowUp', ['ctrl'], '看所有窗口 mission'],
    ['desktop', '显示桌面', '桌面', 'F11', [], ''],
    ['emoji', '表情与符号', '表情', 'Space', ['ctrl', 'cmd'], 'emoji'],
  ],
};

const shortKeys = { Backquote: '`', BracketLeft: '[', BracketRight: ']', Escape: 'Esc', Space: '空格', ArrowUp: '↑' };

function keyShortForm(key) {
  if (Object.hasOwn(shortKeys, key)) return shortKeys[key];
  return key.replace(/^(Key|Digit)/, '');
}

export const functionCatalogue = functionGroups.flatMap((group) => table[group].map(([id, name, short, key, mods, words]) => ({
  id, group, name, short, key, mods, words,
  combo: mods.map((m) => modifierGlyphTable[m]).join('') + keyShortForm(key),
})));

export function functionById(id) {
  return functionCatalogue.find((f) => f.id === id) ?? null;
}

const sortedText = (mods) => (Array.isArray(mods) ? mods.map(String) : []).sort().join(',');

export function matchFunction(rule) {
  if (!rule || rule.kind !== 'key') return null;
  if (typeof rule.fn === 'string' && rule.fn !== '') return functionById(rule.fn);
  const mods = sortedText(rule.toMods);
  return functionCatalogue.find((f) => f.key === rule.to && sortedText(f.mods) === mods) ?? null;
}

export function searchFunctions(query) {
  const q = String(query ?? '').trim().toLowerCase();
  if (q === '') return [];
  return functionCatalogue.filter((f) => `${f.name}${f.words}${f.combo}${f.group}`.toLowerCase().includes(q));
}
