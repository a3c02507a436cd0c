// The page "按软件分别设置" with the fake native side.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, baseConfig, grantedStatus, lastSaved } from '../support/harness.js';
import { sampleConfig, sampleInstalledApps } from '../../src/shared/preview.js';
import { hostileAnswers, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const items = (page) => page.$$eval('#appList .app-item', (els) => els.map((e) => `${e.classList.contains('on') ? '*' : ''}${e.textContent}`));

test('applications: selecting, adding, pausing, removing with undo', T, async () => {
  const cfg = structuredClone(sampleConfig);
  cfg.mine.push({ ...cfg.mine[3], id: 8, from: 'F9', apps: ['com.google.Chrome', 'com.tencent.xinWeChat'] });
  const page = await openPage(env, { hash: '#apps', answers: { get_config: { value: cfg }, list_apps: { value: sampleInstalledApps } } });
  await page.waitForSelector('#appList .app-item');
  assert.deepEqual(await items(page), ['*微微信2 条', 'GGoogle Chrome1 条', '某某游戏（示例）已暂停']);
  assert.deepEqual(await page.$$eval('#appDetail .app-rule .rule-main', (els) => els.map((e) => e.textContent)), ['按一下F3→⌃⌘A', '按一下F9→⌃⌘A']);

  await page.click('[data-app-sel="com.example.game"]');
  assert.match(await page.textContent('#appDetail'), /已暂停：切到「某游戏（示例）」时键盘鼠标恢复原样，切走自动恢复/);
  assert.equal(await page.$('[data-action="edit-app"]'), null);
  await page.click('[data-app-pause]');
  await page.clock.runFor(200);
  let saved = await lastSaved(page);
  assert.deepEqual([saved.curApp, saved.apps[2].paused], ['com.example.game', false]);
  assert.match(await page.textContent('[data-action="edit-app"]'), /比如：按 ` 键变成 ⌘A，只在这里生效/);

  await page.click('[data-action="addapp"]');
  assert.deepEqual(await page.$$eval('#picker .app-item', (els) => els.length), sampleInstalledApps.length - 2, 'apps already listed are not offered');
  await page.fill('#picker input', '钉');
  await page.click('#picker .app-item');
  assert.equal(await page.textContent('#toastText'), '已添加「钉钉」');
  assert.equal((await items(page)).at(-1), '*钉钉钉0 条');

  await page.click('[data-app-sel="com.tencent.xinWeChat"]');
  await page.click('[data-app-more]');
  await page.click('[data-app-remove]');
  assert.equal(await page.textContent('#toastText'), '已移除「微信」');
  assert.equal((await items(page))[0], '*GGoogle Chrome1 条');
  await page.click('#toastAct');
  assert.equal((await items(page))[0], '*微微信2 条');
  await page.clock.runFor(200);
  saved = await lastSaved(page);
  assert.deepEqual(saved.apps.map((a) => a.bundle), ['com.tencent.xinWeChat', 'com.google.Chrome', 'com.example.game', 'mock.app.3']);
  assert.equal(saved.mine.length, 5, 'rules stay when an application is removed');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('applications: empty list, a new rule for the selected one, hostile texts', T, async () => {
  const cfg = baseConfig();
  cfg.apps = [];
  const page = await openPage(env, { hash: '#apps', answers: { get_config: { value: cfg } } });
  await page.waitForSelector('#appList .add-row');
  assert.equal(await page.textContent('#appDetail'), '还没有单独设置的软件点左边「添加软件」，比如给游戏单独暂停改键');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#appList .app-item').length), 0);
  await page.context().close();

  const p2 = await openPage(env, { hash: '#apps', answers: hostileAnswers(baseConfig(), grantedStatus()) });
  await p2.waitForSelector('#appList .app-item');
  await p2.click('[data-app-more]');
  // The hostile entry starts paused.
  await p2.click('[data-app-pause]');
  await p2.click('[data-action="edit-app"]');
  assert.match(await p2.textContent('#kp'), /先选要改哪个键/);
  assert.deepEqual(await p2.evaluate(injectionTraces), []);
  assert.deepEqual(p2.errors, []);
  await p2.context().close();
});
