// Scene drawers: the subtitle and every drawer's fields, each edit saving the whole record.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, baseConfig, lastSaved, clickInMain } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());


test('Caps Lock drawer: subtitle, automatic switching and its application rows', T, async () => {
  const cfg = baseConfig();
  cfg.capsAuto = false;
  cfg.capsApps = [{ bundle: 'com.example.term', name: '终端 <b>', path: '/Applications/终端.app', lang: 'en' }];
  const installed = [
    { bundle: 'com.example.term', name: '终端 <b>', path: '/Applications/终端.app', icon: '' },
    { bundle: 'com.example.chat', name: '聊天', path: '/Applications/聊天.app', icon: '' },
  ];
  const page = await openPage(env, { hash: '#mine', answers: { get_config: { value: cfg }, list_apps: { value: installed } } });
  await page.click('[data-scene-card="caps"]');
  assert.equal(await page.textContent('.drawer-sub'), '轻按切换输入法，不再误开大写');
  assert.equal(await page.$('.app-lang'), null);
  await page.check('[data-caps-auto]');
  assert.equal(await page.textContent('.app-lang .grow'), '终端 <b>');
  assert.equal(await page.textContent('.app-lang .seg .on'), '英文');

  await page.click('[data-caps-add]');
  assert.deepEqual(await page.$$eval('#picker [data-pick-bundle]', (els) => els.map((e) => e.dataset.pickBundle)), ['com.example.chat']);
  await page.click('#picker [data-pick-bundle="com.example.chat"]');
  await page.click('[data-caps-lang="0:zh"]');
  await page.click('[data-caps-del="0"]');
  await page.clock.runFor(200);
  const saved = await lastSaved(page);
  assert.equal(saved.capsAuto, true);
  assert.deepEqual(saved.capsApps, [{ bundle: 'com.example.chat', name: '聊天', path: '/Applications/聊天.app', lang: 'zh' }]);
  assert.equal(await page.isVisible('.drawer'), true, 'the drawer stays open while it is rebuilt');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

const keyboards = [
  { id: '1452:641', name: 'Apple Internal Keyboard', transport: 'SPI', builtin: true, apple: true },
  { id: '1133:50475', name: '外接 <i>键盘</i>', transport: 'USB', builtin: false, apple: false },
  { id: '9610:42', name: '蓝牙键盘', transport: 'Bluetooth', builtin: false, apple: false },
];

async function openDrawer(id, edit = (cfg) => cfg, answers = {}) {
  const cfg = edit(baseConfig());
  cfg.scenes[id] = true;
  const page = await openPage(env, { hash: '#mine', answers: { get_config: { value: cfg }, list_keyboards: { value: keyboards }, ...answers } });
  await clickInMain(page, `[data-scene-go="${id}"]`);
  await page.waitForSelector('.drawer');
  return page;
}

const savedAfter = async (page) => {
  await page.clock.runFor(200);
  return lastSaved(page);
};

test('Windows keyboard drawer: the two modes, the keyboards it applies to and the link to the habits', T, async () => {
  const page = await openDrawer('win', (cfg) => ({ ...cfg, winKbsOff: ['9610:42', 'gone:1'], habit: { ...cfg.habit, ctrlCopy: false }, scenes: { ...cfg.scenes, habit: false } }));
  assert.equal(await page.textContent('.drawer-sub'), 'Alt 当 ⌘ 用，Win 当 ⌥ 用');
  assert.deepEqual(await page.$$eval('.opt b', (els) => els.map((e) => e.textContent)), ['按 Mac 习惯', '按 Windows 习惯']);
  assert.deepEqual(await page.$$eval('.opt-keys', (els) => els.map((e) => e.textContent)), ['Alt→⌘Win→⌥', 'Ctrl + C→复制']);
  // Apple keyboards are not listed; a keyboard in winKbsOff is unticked.
  assert.deepEqual(await page.$$eval('[data-win-kb]', (els) => els.map((e) => [e.dataset.winKb, e.checked, e.parentElement.textContent])),
    [['1133:50475', true, '外接 <i>键盘</i>USB'], ['9610:42', false, '蓝牙键盘Bluetooth']]);
  await page.uncheck('[data-win-kb="1133:50475"]');
  await page.check('[data-win-kb="9610:42"]');
  let saved = await savedAfter(page);
  assert.deepEqual(saved.winKbsOff, ['gone:1', '1133:50475']);

  await page.check('[data-win-mode][value="win"]');
  assert.equal(await page.textContent('.drawer-sub'), 'Ctrl + C 复制粘贴，键不换位置');
  assert.equal(await page.$('[data-win-kb]'), null, 'the keyboard field belongs to the Mac mode');
  saved = await savedAfter(page);
  assert.equal(saved.winMode, 'win');
  assert.equal(saved.scenes.habit, true);
  assert.equal(saved.habit.ctrlCopy, true);
  await page.click('.linkline [data-scene-go="habit"]');
  assert.equal(await page.textContent('.drawer h2'), '刚从 Windows 换到 Mac');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('Windows keyboard drawer without non-Apple keyboards, and the mode chosen while the scene is off', T, async () => {
  const page = await openDrawer('win', (cfg) => cfg, { list_keyboards: { value: [keyboards[0]] } });
  const notes = await page.$$eval('.drawer .field p.muted', (els) => els.map((e) => e.textContent));
  assert.ok(notes.includes('现在没接非苹果键盘；接上后会自动出现在这里'), notes.join('|'));
  await page.click('.drawer [data-scene-sw="win"]');
  await page.check('[data-win-mode][value="win"]');
  const saved = await savedAfter(page);
  assert.equal(saved.winMode, 'win');
  assert.equal(saved.scenes.win, false);
  assert.equal(saved.scenes.habit, false, 'the habits follow only while the scene is on');
  await page.context().close();
});

test('check-box drawers write their own key of the whole record', T, async () => {
  const cases = [
    ['habit', 'data-habit', 'enterOpen', 4, '在访达里按回车打开文件（Mac 默认回车是改名）', (s) => s.habit,
      { ctrlCopy: true, homeEnd: true, cutFile: true, enterOpen: true }],
    ['fill', 'data-fill', 'home', 6, '右 ⌘ + ←→Home（行首）', (s) => s.fill,
      { home: false, end: true, pageUp: true, pageDown: true, fwdDel: false, insert: false }],
    ['guard', 'data-guard', 'f11', 3, '关掉 F11（Mac 上会突然显示桌面）', (s) => s.guard, { cmdQ: true, f11: true, insert: true }],
  ];
  for (const [id, attr, key, count, text, pick, expected] of cases) {
    const page = await openDrawer(id, (cfg) => ({
      ...cfg, habit: { ctrlCopy: true, homeEnd: true, cutFile: true, enterOpen: false },
      fill: { home: true, end: true, pageUp: true, pageDown: true, fwdDel: false, insert: false },
    }));
    assert.equal(await page.$$eval(`[${attr}]`, (els) => els.length), count, id);
    const box = `[${attr}="${key}"]`;
    assert.equal((await page.$eval(box, (e) => e.closest('label').textContent)).trim(), text, id);
    await page.click(box);
    const saved = await savedAfter(page);
    assert.deepEqual(pick(saved), expected, id);
    assert.equal(saved.mine.length, 1, `${id}: the rest of the record is saved with it`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('launch drawer: keys, applications, deleting and the next free function key', T, async () => {
  const installed = [{ bundle: 'com.example.notes', name: '备忘录', path: '/Applications/备忘录.app', icon: '' }];
  const page = await openDrawer('launch', (cfg) => ({ ...cfg, launch: [] }), { list_apps: { value: installed } });
  assert.equal(await page.textContent('.drawer .field p.muted'), '还没有，点下面加一个');
  await page.click('[data-launch-add]');
  await page.click('[data-launch-add]');
  assert.deepEqual(await page.$$eval('[data-launch-key]', (els) => els.map((e) => e.textContent)), ['F5', 'F6']);
  assert.equal(await page.textContent('[data-launch-app="0"]'), '选择软件…');

  await page.click('[data-launch-app="1"]');
  await page.click('#picker [data-pick-bundle="com.example.notes"]');
  await page.click('[data-launch-key="1"]');
  await page.keyboard.press('F9');
  await page.click('[data-launch-del="0"]');
  await page.click('[data-launch-add]');
  let saved = await savedAfter(page);
  assert.deepEqual(saved.launch, [
    { code: 'F9', app: '备忘录', path: '/Applications/备忘录.app' },
    { code: 'F6', app: '', path: '' },
  ]);
  assert.equal(saved.scenes.launch, true);
  // Rows added past F12 all get F12.
  for (let i = 0; i < 8; i += 1) await page.click('[data-launch-add]');
  saved = await savedAfter(page);
  assert.deepEqual(saved.launch.slice(-4).map((r) => r.code), ['F11', 'F12', 'F12', 'F12']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('function-key drawer explains itself with its two paragraphs', T, async () => {
  const page = await openDrawer('fkeys');
  assert.deepEqual(await page.$$eval('.drawer-body .drawer-para', (els) => els.map((e) => e.textContent)), [
    '打开后，F1～F12 直接就是功能键；要调亮度、音量时，按住 fn 再按。', '只对 MacBook 自带键盘和苹果键盘有用，其他键盘本来就是这样。',
  ]);
  await page.context().close();
});
