// Stand-in answers for a page opened in an ordinary browser, where no native side exists.
// Everything answers at once and nothing fails; saved settings live as long as the page.

function rule(id, from, how, to, toMods, toLabel, scope = 'all', apps = []) {
  return {
    id, from, how, keep: true, kind: 'key', to, toMods, toLabel,
    app: '', appPath: '', scope, apps, on: true,
  };
}

// The page's sample settings: saved changes are merged in and come back from the next
// `get_config` until the page is loaded again.
export const sampleConfig = {
  scenes: {
    win: true, caps: true, mouse: false, fkeys: false, launch: false, guard: false,
    habit: false, fill: false, scroll: false, lock: false, shot: false,
  },
  winKbsOff: [],
  winMode: 'mac',
  capsHold: true,
  launch: [{ code: 'F5', app: '微信', path: '/Applications/WeChat.app' }],
  guard: { cmdQ: true, f11: false, insert: true },
  mouse: { 2: 'keep', 3: 'back', 4: 'forward' },
  mouseKey: {},
  mine: [
    rule(1, 'ShiftRight', 'tap', 'F1', [], 'F1'),
    rule(2, 'F2', 'tap', 'Enter', [], '回车'),
    rule(4, 'F2', 'double', 'Enter', ['cmd'], '⌘回车'),
    rule(3, 'F3', 'tap', 'KeyA', ['ctrl', 'cmd'], '⌃⌘A', 'some', ['com.tencent.xinWeChat']),
  ],
  apps: [
    { bundle: 'com.tencent.xinWeChat', name: '微信', path: '/Applications/WeChat.app', paused: false },
    { bundle: 'com.google.Chrome', name: 'Google Chrome', path: '/Applications/Google Chrome.app', paused: false },
    { bundle: 'com.example.game', name: '某游戏（示例）', path: '', paused: true },
  ],
  kb: '',
  kbManual: false,
  layoutDetail: '美式',
  paused: false,
  seq: 5,
  autostartAsked: false,
  habit: { ctrlCopy: true, homeEnd: true, cutFile: true, enterOpen: false },
  fill: { home: true, end: true, pageUp: true, pageDown: true, fwdDel: false, insert: false },
  scroll: { mouse: 'classic', pad: 'natural', smooth: true },
  lock: { code: 'F12', act: 'lock' },
  shot: { code: 'F11', act: 'clip' },
  capsAuto: false,
  capsApps: [],
  cheatPop: false,
  cheatTrig: 'double:cmd',
  cheatHoldMs: 1500,
  kbCal: {},
};

export const sampleStatus = {
  accessibility: true, inputMonitoring: true, running: true, version: '0.0.0',
  dev: false, osMajor: 27, autostart: false,
};

export const sampleKeyboards = [
  { id: '9610:42', vendor: 9610, product: 42, name: 'Gaming KB', transport: 'USB', builtin: false, apple: false },
  { id: '0:0', vendor: 0, product: 0, name: 'AIYeon KEY-a7b1b0', transport: 'Bluetooth Low Energy', builtin: false, apple: false },
];

const installedNames = [
  '微信', 'Google Chrome', 'Safari', '钉钉', 'Excel', 'Photoshop', '访达', '剪映', '网易云音乐',
  '备忘录', '终端', '系统设置',
];

export const sampleInstalledApps = installedNames.map((name, i) => ({
  bundle: `mock.app.${i}`, name, path: `/Applications/${name}.app`, icon: '',
}));
sampleInstalledApps[0].bundle = 'com.tencent.xinWeChat';
sampleInstalledApps[1].bundle = 'com.google.Chrome';

export const sampleRunningApps = [
  ['com.tencent.xinWeChat', '微信'], ['com.apple.finder', '访达'],
  ['com.google.Chrome', 'Google Chrome'], ['com.apple.Terminal', '终端'],
].map(([bundle, name], i) => ({ bundle, name, pid: 100 + i, icon: '' }));

function group(name, items, on = () => true) {
  return { name, items: items.map(([title, keys], i) => ({ title, keys, on: on(i) })) };
}

export const sampleAppShortcuts = [
  group('微信', [['设置', '⌘ ,'], ['锁定', '⌘ L'], ['隐藏微信', '⌘ H'], ['隐藏其他', '⌥ ⌘ H'], ['退出微信', '⌘ Q']]),
  group('文件', [['发起会话', '⌘ N'], ['写笔记', '⌥ ⇧ ⌘ D'], ['置顶/取消置顶', '⇧ ⌘ T'], ['静音/取消静音', '⇧ ⌘ M'], ['关闭', '⌘ W']]),
  group('编辑', [['撤销', '⌘ Z'], ['重做', '⇧ ⌘ Z'], ['剪切', '⌘ X'], ['拷贝', '⌘ C'], ['粘贴', '⌘ V'], ['搜索', '⌘ F']]),
  group('显示', [['显示下一个会话', '⌥ ↓'], ['显示上一个会话', '⌥ ↑'], ['放大', '⌘ +'], ['缩小', '⌘ -']]),
  group('窗口', [['最小化', '⌘ M'], ['聊天', '⌘ 1'], ['通讯录', '⌘ 2'], ['收藏', '⌘ 3'], ['朋友圈', '⌘ 4']]),
  group('窗口 › 移动与调整大小', [['恢复上一个大小', '⌃ R']]),
];

export const sampleSystemShortcuts = [
  group('截图', [['把整个屏幕存成图片', '⇧ ⌘ 3'], ['把所选区域存成图片', '⇧ ⌘ 4'], ['截图和录屏选项', '⇧ ⌘ 5']]),
  group('输入法', [['选择上一个输入法', '⌃ 空格'], ['选择下一个输入法', '⌃ ⌥ 空格']]),
  group('聚焦搜索', [['显示聚焦搜索', '⌘ 空格'], ['显示访达搜索窗口', '⌥ ⌘ 空格']], () => false),
  group('调度中心', [['调度中心（看所有窗口）', '⌃ ↑'], ['显示桌面', 'F11']]),
];

// The preview's own native side: every command is answered at once from the samples.
export function previewAnswer(name, args = {}) {
  switch (name) {
    case 'get_config':
      return JSON.parse(JSON.stringify(sampleConfig));
    case 'save_config':
      // A copy, so that later in-place edits of the page's working copy do not reach
      // the stored sample before they are saved.
      Object.assign(sampleConfig, JSON.parse(JSON.stringify(args.cfg ?? {})));
      return null;
    case 'get_status':
      return { ...sampleStatus };
    case 'list_keyboards':
      return sampleKeyboards;
    case 'list_apps':
      return sampleInstalledApps;
    case 'cheat_apps':
      return { front: 'com.tencent.xinWeChat', apps: sampleRunningApps };
    case 'cheat_shortcuts':
      if (args.pid === 100) return sampleAppShortcuts;
      if (args.pid === 103) return [];
      return sampleAppShortcuts.slice(1, 4);
    case 'cheat_system':
      return sampleSystemShortcuts;
    case 'cheat_current':
      return { app: sampleRunningApps[0], groups: sampleAppShortcuts };
    case 'set_autostart':
      sampleStatus.autostart = args.on;
      return null;
    case 'open_permission_guide':
    case 'permission_guide_autostart':
      return 'granted';
    default:
      return null;
  }
}
