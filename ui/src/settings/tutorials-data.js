// The tutorials: four short videos with their steps, and the best practices.
export const tutorialCatalogue = [
  {
    id: 'three-ways', title: '一个键三种用法', desc: 'F4 按一下是回车、连按两下是 ⌘回车、按住不放打开微信',
    go: { hash: '#mine', key: 'F4' },
    steps: [
      '到「我的改键」，点键盘图上想改的键（或点「自己改一个键」再按它），右边出来这个键的设置栏',
      '点「按一下」「连按两下」「按住不放」其中一行，在下面选它变成什么',
      '可以点常用的键、「＋ 别的键」自己按一个，或者选常用功能、打开软件',
      '选了马上生效，不用保存；点错了点提示条上的「撤销」',
    ],
    tip: '设了「连按两下」后，「按一下」会等 0.3 秒确认没有第二下再执行',
  },
  {
    id: 'voice-key', title: '把右 Shift 变成语音输入键', desc: '单按右 Shift 开始说话，和字母一起按照样是 Shift',
    go: { hash: '#mine', key: 'ShiftRight' },
    steps: [
      '点「自己改一个键」，按一下右 Shift',
      '选中「按一下」那行，点「＋ 别的键 / 组合键」，按下输入法里设的语音快捷键（比如 F1）',
      '勾着「和别的键一起按时，还是原来的 Shift」，选了马上生效',
    ],
    tip: '先在输入法的设置里确认它的语音快捷键是哪个，Keyloft只是替你按它',
  },
  {
    id: 'per-app', title: '给游戏单独暂停改键', desc: '切到游戏时键盘鼠标恢复原样，切走又自动恢复',
    go: { hash: '#apps' },
    steps: [
      '到「按软件分别设置」，点「添加软件」选游戏，打开「暂停全部改键」',
      '或者选一个常用软件，点「加一条改键」，比如把 ` 键变成 ⌘A，只在它里面生效',
    ],
    tip: '和「我的改键」里的设置冲突时，以这里为准',
  },
  {
    id: 'mouse-side', title: '鼠标侧键前进后退', desc: '拇指处的两个侧键在 Mac 上默认没反应，一个开关搞定',
    go: { hash: '#mouse' },
    steps: ['到「鼠标」页打开开关，侧键默认是后退 / 前进', '想改别的：在每行的下拉里选，比如中键改「调度中心」'],
    tip: '左键右键不能改，免得改错了没法点',
  },
];

export const tutorialDurations = { 'three-ways': 26, 'voice-key': 20, 'per-app': 14, 'mouse-side': 12 };

export const tutorialTips = [
  ['先看「常用设置」，再用「自己改一个键」', '「我的改键」上面那 4 张卡片是最常用的，一个开关就好；没有的再自己改'],
  ['改键在密码框里不生效，属于正常', 'macOS 输密码时会关掉所有改键软件的监听；简单的一个键换一个键走的是系统自带改键，不受影响'],
  ['给游戏、远程桌面单独暂停', '它们自己处理键盘，改键容易出怪事；在「按软件分别设置」里给它们打开暂停'],
  ['连按两下会让按一下慢 0.3 秒', '只给确实需要两种用法的键设连按；回车、空格这类高频键别设'],
  ['关掉窗口不等于退出', '改键在后台继续生效；真要停就用菜单栏图标里的「暂停全部改键」或「退出」'],
  ['换了键盘不用重设', '改键按键位记，不按键盘记；「Windows 键盘」那张卡片可以选对哪几把键盘生效'],
];

export function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds <= 0) return '';
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export const tutorialById = (id) => tutorialCatalogue.find((t) => t.id === id) ?? null;
