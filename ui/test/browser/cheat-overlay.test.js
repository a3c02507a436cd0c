// The cheat-sheet overlay document with the fake native side.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit } from '../support/harness.js';
import { hostileAnswers, hostileRunningApp, hostileGroups, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const sheetOf = (count, extra = {}) => ({
  app: { bundle: 'com.example.notes', name: '备忘录 <&>', pid: 7, icon: '' },
  groups: [{ name: '文件', items: Array.from({ length: count }, (_, i) => ({ title: `第 ${i + 1} 项`, keys: `⌘ ${i % 10}`, on: i % 7 !== 0 })) }],
  close: '',
  ...extra,
});
const open = (answers, viewport) => openPage(env, { doc: 'cheat.html', answers, viewport, clock: false });

test('the sheet from cheat_current, dense above 60, the hint and the empty box', T, async () => {
  const page = await open({ cheat_current: { value: sheetOf(60) } }, { width: 1060, height: 680 });
  await page.waitForSelector('#ovlCols .col-stack');
  assert.equal(await page.textContent('#ovlHead'), '备忘录 <&> 的快捷键60 个 · 松开 ⌘ 关闭');
  assert.equal(await page.$('#ovlHead img'), null);
  assert.equal(await page.getAttribute('#ovlCols', 'class'), 'cols stacked');
  assert.deepEqual(await page.$$eval('#ovlCols .col-stack', (els) => els.map((c) => c.children.length)), [1, 0, 0]);
  const gap = () => page.$eval('#ovlCols', (el) => el.style.gap);
  assert.equal(await gap(), '12px');

  const many = sheetOf(0);
  many.groups = Array.from({ length: 8 }, (_, g) => ({ name: `组 ${g}`, items: Array.from({ length: 8 }, (_, i) => ({ title: `项 ${i}`, keys: '⌥ ⌘ H' })) }));
  many.app.icon = '/Caches/icons/notes.png';
  many.close = '再按一下 ⌘ 关闭';
  await page.evaluate(() => window.scrollTo(0, 400));
  await emit(page, 'cheat-show', many);
  assert.equal(await page.getAttribute('#ovlCols', 'class'), 'cols dense stacked');
  assert.equal(await page.$$eval('#ovlCols .col-stack', (els) => els.length), 4);
  assert.equal(await gap(), '8px', 'the dense sheet sets its columns closer');
  assert.equal(await page.textContent('#ovlHead .hint'), '64 个 · 再按一下 ⌘ 关闭');
  assert.match(await page.getAttribute('#ovlHead img.appicon', 'src'), /notes\.png$/);
  assert.equal(await page.evaluate(() => window.scrollY), 0);

  await emit(page, 'cheat-show', { app: { name: 'X' }, groups: [], close: '' });
  assert.equal(await page.textContent('#ovlHead .hint'), '松开 ⌘ 关闭');
  assert.equal(await page.textContent('#ovlCols .empty-box b'), '没读到这个软件的快捷键');
  await emit(page, 'cheat-show', null);
  assert.equal(await page.textContent('#ovlHead .hint'), '松开 ⌘ 关闭', 'a null record changes nothing');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('columns follow the width: three at 774 px of content, two at 773 px', T, async () => {
  const sheet = sheetOf(0);
  sheet.groups = Array.from({ length: 6 }, (_, g) => ({ name: `组 ${g}`, items: [{ title: 'a', keys: '⌘ A' }] }));
  // 24 px body padding on each side.
  const page = await open({ cheat_current: { value: sheet } }, { width: 774 + 48, height: 600 });
  await page.waitForSelector('#ovlCols .col-stack');
  const columns = () => page.$$eval('#ovlCols .col-stack', (els) => els.length);
  assert.equal(await columns(), 3);
  await page.setViewportSize({ width: 773 + 48, height: 600 });
  await page.waitForFunction(() => document.querySelectorAll('#ovlCols .col-stack').length === 2);
  assert.equal(await page.$$eval('#ovlCols .gcard', (els) => els.length), 6);
  await page.setViewportSize({ width: 773 + 48, height: 500 });
  assert.equal(await columns(), 2);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('overlay with a hostile sheet', T, async () => {
  const page = await open(hostileAnswers({}, {}), { width: 1060, height: 680 });
  await page.waitForSelector('#ovlCols .gcard');
  await emit(page, 'cheat-show', { app: hostileRunningApp, groups: hostileGroups, close: hostileRunningApp.name });
  assert.deepEqual(await page.evaluate(injectionTraces), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
