// The page "快捷键速查" with the fake native side: the gesture settings and the recorded
// combination, and browsing the lists as the front application changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, emit, baseConfig, grantedStatus, lastSaved } from '../support/harness.js';
import { hostileAnswers, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const apps = [
  { bundle: 'com.example.notes', name: '备忘录', pid: 11, icon: '' },
  { bundle: 'com.example.game', name: '游戏', pid: 12, icon: '' },
];
const notes = [{ name: '文件', items: [{ title: '新建', keys: '⌘ N', on: true }, { title: '打开', keys: '⌘ O', on: true }] }];
const system = [{ name: '截图', items: [{ title: '截取整个屏幕', keys: '⇧ ⌘ 3', on: true }] }, { name: '窗口', items: [{ title: '最小化', keys: '⌘ M', on: false }] }];
const answers = (extra = {}) => ({
  cheat_apps: { value: { front: 'com.example.notes', apps } },
  cheat_system: { value: system },
  cheat_shortcuts: { value: notes },
  ...extra,
});
const toastText = (page) => page.textContent('#toastText');
const rows = (page) => page.$$eval('#cheatCols .sk .t', (els) => els.map((e) => e.textContent));
const none = (page) => page.textContent('#cheatNoneText b');

test('gesture: switch, options, hold time and a recorded combination', T, async () => {
  const cfg = baseConfig();
  delete cfg.cheatTrig;
  delete cfg.cheatHoldMs;
  cfg.cheatPop = false;
  const page = await openPage(env, { hash: '#cheat', answers: answers({ get_config: { value: cfg } }) });
  await page.waitForSelector('#cheatTrig option', { state: 'attached' });
  assert.equal(await page.$eval('#cheatTrig', (s) => s.selectedOptions[0].textContent), '连按两下 ⌘（推荐）');
  assert.equal(await page.textContent('#cheatPopDesc'), '连按两下 ⌘ 弹出，再按一下 ⌘ 或 Esc 收起');

  await page.click('#cheatPopSw');
  assert.equal(await toastText(page), '已打开：在任何软件里连按两下 ⌘ 试试');
  await page.selectOption('#cheatTrig', 'hold:alt');
  assert.equal(await page.isVisible('#cheatHoldRow'), true);
  assert.equal(await page.textContent('[data-cheat-hold].on'), '1.5 秒');
  await page.click('[data-cheat-hold="2000"]');
  assert.equal(await page.textContent('#cheatPopDesc'), '按住⌥不放 2 秒弹出，松开就收起');
  await page.clock.runFor(200);
  const saved = await lastSaved(page);
  assert.deepEqual([saved.cheatPop, saved.cheatTrig, saved.cheatHoldMs], [true, 'hold:alt', 2000]);

  // Esc cancels the recording: the stored gesture and the selector stay as they were.
  await page.selectOption('#cheatTrig', 'combo');
  assert.equal(await page.textContent('#cheatComboBtn'), '请按下组合键…');
  assert.equal(await page.textContent('#cheatComboTip'), '比如 ⌃⌥K、⇧⌘空格，按 Esc 取消');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#cheatTrig', (s) => s.value), 'hold:alt');
  assert.equal(await page.isVisible('#cheatComboRow'), false);

  await page.selectOption('#cheatTrig', 'combo');
  await page.keyboard.press('KeyK');
  assert.equal(await toastText(page), '要带 ⌘ ⌃ ⌥ ⇧ 里至少一个，免得打字时误弹（F1～F12 可以单独用）');
  assert.equal(await page.isVisible('#cheatComboRow'), false, 'a refused key ends the pending choice');
  await page.selectOption('#cheatTrig', 'combo');
  await page.keyboard.press('Control+Alt+KeyK');
  assert.equal(await toastText(page), '设好了：在任何软件里按一下 ⌃⌥K 试试');
  assert.deepEqual([await page.textContent('#cheatComboBtn'), await page.textContent('#cheatComboTip')], ['⌃⌥K', '点一下可以换']);
  await page.clock.runFor(200);
  assert.equal((await lastSaved(page)).cheatTrig, 'combo:ctrl+alt+KeyK');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('browsing: front application, counts, search, mine, failures, re-reading and following the front', T, async () => {
  const cfg = baseConfig();
  cfg.paused = true;
  const page = await openPage(env, { hash: '#cheat', answers: answers({ get_config: { value: cfg } }) });
  await page.waitForSelector('#cheatCols .sk');
  assert.equal(await page.textContent('#cheatTitle > span:last-child'), '备忘录');
  assert.deepEqual(await rows(page), ['新建', '打开']);
  assert.equal(await page.textContent('[data-cheat="com.example.notes"] .count'), '2');
  assert.equal(await page.$('[data-cheat="sys"] .count'), null, 'no count before the list is read');
  assert.match(await page.textContent('#cheatNote'), /^读的是这个软件菜单栏里标的快捷键/);

  await page.fill('#cheatQ', '没有这个');
  assert.equal(await none(page), '没找到');
  await page.click('[data-cheat="sys"]');
  assert.equal(await page.inputValue('#cheatQ'), '');
  await page.waitForSelector('#cheatCols .sk.off');
  await page.fill('#cheatQ', '截图 ⌘3');
  assert.deepEqual(await rows(page), ['截取整个屏幕']);

  await page.click('[data-cheat="mine"]');
  assert.equal(await none(page), '还没有打开改键');
  assert.equal(await page.textContent('[data-cheat="mine"] .count'), '0');

  await page.evaluate(() => window.__fake.answer('cheat_shortcuts', { reject: '读菜单失败' }));
  await page.click('[data-cheat="com.example.game"]');
  await page.waitForFunction(() => document.querySelector('#toastText').textContent === '读菜单失败');
  assert.equal(await none(page), '没读到这个软件的快捷键');

  await page.evaluate(() => window.__fake.answer('cheat_shortcuts', { value: [{ name: '游戏', items: [{ title: '跳', keys: '空格' }] }] }));
  await page.click('[data-cheat-refresh]');
  await page.waitForSelector('#cheatCols .sk');
  assert.deepEqual(await rows(page), ['跳']);
  const reads = await calls(page, 'cheat_shortcuts');
  assert.deepEqual(reads.at(-1).args, { pid: 12, refresh: true });

  // An application that is not listed is never selected; the listed front one is.
  await emit(page, 'front-changed', 'com.example.hidden');
  await page.waitForFunction(() => document.querySelector('#cheatTitle > span:last-child')?.textContent === '备忘录');
  await emit(page, 'front-changed', 'com.example.game');
  await page.waitForFunction(() => document.querySelector('#cheatTitle > span:last-child')?.textContent === '游戏');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('without Accessibility an empty list asks for the permission; hostile records stay text', T, async () => {
  const page = await openPage(env, {
    hash: '#cheat',
    answers: answers({ get_status: { value: grantedStatus({ accessibility: false }) }, cheat_shortcuts: { value: [] } }),
  });
  await page.waitForSelector('#cheatNoneText b');
  await page.waitForFunction(() => document.querySelector('#cheatNoneText b').textContent === '还差权限没开');
  await page.context().close();

  const bad = await openPage(env, { hash: '#cheat', answers: hostileAnswers(baseConfig(), grantedStatus()) });
  await bad.waitForSelector('#cheatCols .sk');
  await bad.click('[data-cheat="sys"]');
  await bad.click('[data-cheat="mine"]');
  await bad.fill('#cheatQ', '<img src=x onerror="window.__xss=9">');
  assert.deepEqual(await bad.evaluate(injectionTraces), []);
  assert.deepEqual(bad.errors, []);
  await bad.context().close();
});
