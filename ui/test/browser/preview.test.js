// Pages opened in an ordinary browser: no bridge global, sample data, preview hooks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, freezeClock } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

test('the settings window runs on sample data and keeps saved settings until reloaded', T, async () => {
  const context = await env.browser.newContext({ viewport: { width: 1120, height: 780 } });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  await freezeClock(page);
  await page.goto(`${env.origin}/`);
  await page.waitForSelector('#page-mine.on');

  assert.equal(await page.textContent('#brandVer'), 'v0.0.0');
  assert.equal(await page.evaluate(() => typeof window.__mockEmit === 'function' && typeof window.__mock === 'object'), true);
  assert.equal(await page.isHidden('#permAlert'), true);

  await page.click('#page-mine .pauseBtn');
  await page.clock.runFor(150);
  await page.evaluate(() => window.__mockEmit('config-changed'));
  await page.waitForSelector('#pauseAlert:not([hidden])');
  assert.equal(await page.textContent('#page-mine .pauseBtn'), '全部恢复', 'the saved change came back');

  await page.evaluate(() => {
    window.__mock.status({ accessibility: false });
    window.__mockEmit('permission-guide', 'closed');
  });
  await page.waitForSelector('#permAlert:not([hidden])');
  assert.equal(await page.textContent('#permText'), '还差 1 项权限');
  await page.click('#permBtn');
  await page.waitForFunction(() => document.getElementById('toastText').textContent === '权限都已开启');

  await page.evaluate(() => {
    window.__mockEmit('secure-fixed', 'x');
    window.__mockEmit('no-such-event', 1);
  });
  assert.equal(await page.textContent('#toastText'), 'x');

  await page.reload();
  await page.waitForSelector('#page-mine.on');
  assert.equal(await page.isHidden('#pauseAlert'), true, 'a reload starts from the sample again');
  assert.equal(await page.isHidden('#permAlert'), true);

  const unexpected = requests.filter((p) => !/^\/(index\.html)?$|^\/assets\/[\w-]+\.(js|css)$/.test(p));
  assert.deepEqual(unexpected, [], 'nothing is sent anywhere');
  await context.close();
});

test('the overlay draws the sample sheet', T, async () => {
  const page = await openPage(env, { doc: 'cheat.html', bridge: false, clock: false });
  await page.waitForFunction(() => document.getElementById('ovlHead').textContent !== '');
  assert.equal(await page.textContent('#ovlHead'), '微信 的快捷键26 个 · 松开 ⌘ 关闭');
  assert.ok(await page.$$eval('#ovlCols .gcard', (els) => els.length) > 0);
  assert.equal(await page.$('#ovlHead img'), null, 'no image for an empty icon path');
  await page.context().close();
});
