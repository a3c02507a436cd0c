// The ready-made scenes: their order, display vocabularies and whether a switched-on scene
// can do anything for the keyboards connected now.
import { pickKeyboard } from '../shared/keyboard-pick.js';

export const sceneOrder = ['win', 'habit', 'fill', 'caps', 'fkeys', 'guard', 'launch', 'lock', 'shot', 'mouse', 'scroll'];

export const sceneTitles = {
  win: '我用的是 Windows 键盘', habit: '刚从 Windows 换到 Mac', fill: '补回键盘上没有的键',
  caps: 'Caps Lock 切换中英文', fkeys: 'F1 到 F12 直接用', guard: '防止误触', launch: '一个键打开常用软件',
  lock: '一个键锁屏', shot: '一个键截图', mouse: '鼠标侧键', scroll: '鼠标滚轮方向',
};

export const lockActs = { lock: '锁屏', screen: '关掉屏幕', sleep: '电脑睡眠' };
export const shotActsLong = {
  clip: '框选截图，放进剪贴板（直接粘贴）', area: '框选截图，存成文件', full: '截整个屏幕，存成文件', tool: '打开截图和录屏工具',
};
export const shotActsShort = { clip: '截图', area: '截图', full: '截全屏', tool: '录屏' };
export const scrollDirections = { classic: '传统滚动', natural: '自然滚动' };

// [key, arrow or letter, target]
export const fillKeys = [
  ['home', '←', 'Home（行首）'], ['end', '→', 'End（行尾）'], ['pageUp', '↑', 'Page Up（上一页）'],
  ['pageDown', '↓', 'Page Down（下一页）'], ['fwdDel', '删除', '往后删（Delete）'], ['insert', 'I', 'Insert'],
];

export const textOf = (table, key, fallback) => (typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : fallback);

export function activeScenes(cfg) {
  const scenes = cfg?.scenes ?? {};
  return sceneOrder.filter((id) => scenes[id] === true);
}

const isArray = (v) => (Array.isArray(v) ? v : []);

export function sceneUnusable(id, cfg, keyboards) {
  if (id === 'fkeys') {
    const kb = pickKeyboard(keyboards);
    if (kb && kb.apple !== true && kb.builtin !== true) {
      return {
        tag: '这把键盘用不上',
        tip: '这个开关只对 MacBook 自带键盘和苹果键盘有效。你现在用的外接键盘，F1～F12 本来就能直接用（不用按 fn），所以没算进「已生效」。',
      };
    }
  }
  if (id === 'win' && cfg?.winMode !== 'win') {
    const off = isArray(cfg?.winKbsOff);
    const any = isArray(keyboards).some((kb) => kb && kb.apple !== true && kb.builtin !== true && !off.includes(kb.id));
    if (!any) return { tag: '现在没接 Windows 键盘', tip: '接上 Windows 键盘后自动生效，现在没算进「已生效」。' };
  }
  return null;
}

export const mouseChoices = {
  keep: '原样', back: '后退', forward: '前进', mission: '调度中心', desktop: '显示桌面', copy: '复制', paste: '粘贴', key: '自定义键',
};
// [key, text], in drawer order
export const habitTexts = [
  ['ctrlCopy', 'Ctrl + C / V / X / Z / A 也能复制、粘贴、剪切、撤销、全选（⌘ 照样能用）'],
  ['homeEnd', 'Home / End 跳到这一行的开头和结尾（Mac 默认是跳到整篇的开头结尾）'],
  ['cutFile', '在访达里 ⌘X 剪切文件、⌘V 移过去'],
  ['enterOpen', '在访达里按回车打开文件（Mac 默认回车是改名）'],
];
export const habitKeys = habitTexts.map(([k]) => k);
export const guardTexts = [
  ['cmdQ', '⌘Q 要按住 1 秒才退出软件（防止误关）'],
  ['insert', '关掉 Insert 键（Windows 键盘上容易误按）'],
  ['f11', '关掉 F11（Mac 上会突然显示桌面）'],
];
export const drawerScenes = ['win', 'habit', 'fill', 'caps', 'fkeys', 'guard', 'launch', 'lock', 'shot'];

// Counts the way a settings file may hold a guard: foreign keys count when they are set.
function truthy(v) {
  if (Array.isArray(v) || (v !== null && typeof v === 'object')) return true;
  return Boolean(v);
}

const keyText = (code, label) => label(typeof code === 'string' ? code : '');

export function sceneStatus(id, cfg, keyboards, keyLabelPlain) {
  if (cfg?.scenes?.[id] !== true) return '未打开';
  switch (id) {
    case 'win': {
      if (cfg.winMode === 'win') return '已打开 · Windows 习惯';
      const off = isArray(cfg.winKbsOff);
      const n = isArray(keyboards).filter((kb) => kb && kb.apple !== true && !off.includes(kb.id)).length;
      return `已打开 · Mac 习惯 · ${n} 把键盘`;
    }
    case 'caps': {
      let s = cfg.capsHold === true ? '轻按切中英文 · 按住开大写' : '只切中英文，不开大写';
      if (cfg.capsAuto === true && isArray(cfg.capsApps).length > 0) s += ' · 按软件自动切';
      return s;
    }
    case 'mouse':
      return `侧键：${textOf(mouseChoices, cfg.mouse?.['3'] ?? 'keep', '原样')} / ${textOf(mouseChoices, cfg.mouse?.['4'] ?? 'keep', '原样')}`;
    case 'launch': {
      const n = isArray(cfg.launch).filter((r) => r && typeof r.path === 'string' && r.path !== '').length;
      return n > 0 ? `已设 ${n} 个键` : '还没设置键，点开设置';
    }
    case 'guard':
      return `${Object.values(cfg.guard ?? {}).filter(truthy).length} 项防护已打开`;
    case 'habit':
      return `${habitKeys.filter((k) => cfg.habit?.[k] === true).length} 项习惯已打开`;
    case 'fill':
      return `右 ⌘ 补了 ${fillKeys.filter(([k]) => cfg.fill?.[k] === true).length} 个键`;
    case 'scroll':
      return `鼠标${textOf(scrollDirections, cfg.scroll?.mouse, '传统滚动')} · 触控板${textOf(scrollDirections, cfg.scroll?.pad, '自然滚动')}`;
    case 'lock':
      return `${keyText(cfg.lock?.code, keyLabelPlain)} → ${textOf(lockActs, cfg.lock?.act, '锁屏')}`;
    case 'shot':
      return `${keyText(cfg.shot?.code, keyLabelPlain)} → ${textOf(shotActsShort, cfg.shot?.act, '截图')}`;
    default:
      return '已打开';
  }
}

export function sceneDetail(status) {
  if (!status.startsWith('已打开')) return status;
  return status.slice(3).replace(/^ · /, '');
}
