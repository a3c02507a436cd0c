// The pages "设置" and "教程中心" with the fake native side.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, grantedStatus, baseConfig, clickInMain } from '../support/harness.js';
import { hostile, hostileAnswers, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const toastText = (page) => page.textContent('#toastText');
const permStates = (page) => page.$$eval('.permState', (els) => els.map((e) => `${e.className.split(' ').at(-1)} ${e.textContent}`));

test('settings page: permission rows, version, the launch-at-login switch and the guide', T, async () => {
  const page = await openPage(env, {
    hash: '#settings',
    answers: { get_status: { value: grantedStatus({ inputMonitoring: false, osMajor: 26 }) }, set_autostart: { reject: '设置开机自动打开失败：没有权限' } },
  });
  await page.waitForSelector('#page-settings.on');
  assert.equal(await page.textContent('#axTitle'), '辅助功能');
  assert.deepEqual(await permStates(page), ['ok-text ✓ 已开启', 'bad-text 未开启']);
  assert.deepEqual([await page.textContent('#ver'), await page.textContent('#brandVer')], ['0.9.0', 'v0.9.0']);

  await page.click('#autostartSw');
  assert.equal(await toastText(page), '设置开机自动打开失败：没有权限');
  assert.equal(await page.getAttribute('#autostartSw', 'aria-checked'), 'false');
  await page.evaluate(() => window.__fake.answer('set_autostart', { value: null }));
  await page.click('#autostartSw');
  assert.equal(await toastText(page), '开机会自动打开');
  assert.equal(await page.getAttribute('#autostartSw', 'aria-checked'), 'true');
  assert.deepEqual((await calls(page, 'set_autostart')).map((c) => c.args.on), [true, true]);

  // The status read after the guide answered fills the rows again.
  await page.evaluate(() => window.__fake.answer('get_status', { value: { accessibility: true, inputMonitoring: true, osMajor: 27, version: '' } }));
  await page.click('#page-settings [data-action="guide"]');
  await page.waitForFunction(() => document.querySelector('#axTitle').textContent === '设备控制和数据访问');
  assert.deepEqual(await permStates(page), ['ok-text ✓ 已开启', 'ok-text ✓ 已开启']);
  assert.deepEqual([await page.textContent('#ver'), await page.textContent('#brandVer')], ['', '']);
  assert.equal(await page.getAttribute('#autostartSw', 'aria-checked'), 'false');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('tutorials: cards, the dialog, clicks inside it and "去试一试"', T, async () => {
  const page = await openPage(env, { hash: '#tutorials', answers: { get_config: { value: baseConfig() } } });
  await page.waitForSelector('#tutGrid .tut-card');
  assert.equal(await page.$$eval('#tutGrid .tut-card', (els) => els.length), 4);
  assert.equal(await page.textContent('[data-tut="three-ways"] .tut-dur'), '0:26');
  assert.equal(await page.$$eval('#tutTips .tut-tip', (els) => els.length), 6);
  // The posters are missing here: the cards keep the play sign and the duration.
  await page.waitForFunction(() => document.querySelectorAll('#tutGrid img').length === 0);
  assert.equal(await page.$$eval('#tutGrid .tut-play', (els) => els.length), 4);

  await clickInMain(page, '[data-tut="voice-key"]');
  await page.clock.runFor(50);
  assert.equal(await page.textContent('#tutTitle'), '把右 Shift 变成语音输入键');
  assert.match(await page.getAttribute('#layer video', 'src'), /Resources%2Ftutorials%2Fvoice-key\.mp4$/);
  await page.click('#layer video', { position: { x: 20, y: 20 } });
  await page.click('.tut-steps h3');
  assert.equal(await page.isVisible('#tutTitle'), true, 'clicks inside the dialog keep it open');
  await page.click('#layer .mask', { position: { x: 5, y: 5 } });
  assert.equal(await page.$('#tutTitle'), null);

  await page.click('[data-tut="voice-key"]');
  await page.click('[data-action="tutGo"]');
  await page.clock.runFor(60);
  await page.waitForSelector('#page-mine.on');
  await page.waitForSelector('#kp:not([hidden])');
  assert.match(await page.textContent('.kp-head h2'), /右 Shift/);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('settings and tutorials with hostile records', T, async () => {
  const page = await openPage(env, { hash: '#settings', answers: hostileAnswers(baseConfig(), grantedStatus()) });
  await page.waitForSelector('#page-settings.on');
  assert.equal(await page.textContent('#ver'), hostile);
  await page.evaluate(() => { location.hash = '#tutorials'; });
  await clickInMain(page, '[data-tut="per-app"]');
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(injectionTraces), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
