// Every value from outside is escaped before it goes into markup: the hostile strings of
// the shared fixture, in every record, error and event, on every page of both windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, baseConfig, grantedStatus, clickInMain } from '../support/harness.js';
import { hostile, hostileAnswers, hostileEvents, injectionTraces } from '../fixtures/hostile.js';
import { pageNames } from '../../src/settings/route.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const traces = (page) => page.evaluate(injectionTraces);

test('settings window: every page, event and error with hostile texts', T, async () => {
  const page = await openPage(env, { answers: hostileAnswers(baseConfig(), grantedStatus({ dev: true, accessibility: false })) });
  await page.waitForSelector('dev-settings-entry');
  const routes = [...pageNames.map((p) => `#${p}`), `#${hostile}`, `#mouse/${hostile}`, `#${encodeURIComponent(hostile)}`];
  for (const hash of routes) {
    await page.evaluate((h) => { location.hash = h; }, hash);
    for (const [event, payload] of hostileEvents) await emit(page, event, payload);
    await page.click('#permBtn');
    await page.click('#page-mine .pauseBtn', { force: true }).catch(() => {});
    await page.clock.runFor(2000);
    assert.deepEqual(await traces(page), [], hash);
  }
  // Secure input needs both permissions; its texts then go into markup.
  await page.evaluate((st) => window.__fake.answer('get_status', { value: st }), grantedStatus());
  await page.clock.runFor(2000);
  await emit(page, 'secure-input', { mode: 'fixing', app: hostile, title: hostile });
  assert.equal(await page.isVisible('#secAlert'), true);
  assert.equal(await page.textContent('#secText'), `改键暂停中\u3000「${hostile}」后台窗口里的「${hostile}」停在了密码框上，正在自动恢复…`);
  assert.equal(await page.$$eval('#secText *', (els) => els.map((e) => e.tagName).join()), 'B');
  await emit(page, 'secure-fixed', hostile);
  assert.equal(await page.textContent('#toastText'), hostile);
  assert.deepEqual(await traces(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('scene drawers with hostile keyboards, launch rows and applications', T, async () => {
  const answers = hostileAnswers(baseConfig(), grantedStatus());
  const cfg = answers.get_config.value;
  cfg.scenes = Object.fromEntries(Object.keys(cfg.scenes).map((k) => [k, true]));
  cfg.capsAuto = true;
  cfg.fill = { [hostile]: true };
  cfg.habit = { [hostile]: true };
  const page = await openPage(env, { hash: '#mine', answers });
  for (const id of ['win', 'habit', 'fill', 'caps', 'fkeys', 'guard', 'launch', 'lock', 'shot']) {
    await clickInMain(page, `[data-scene-go="${id}"]`);
    await page.waitForSelector('.drawer');
    assert.deepEqual(await traces(page), [], id);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('settings window: a hostile start-up error', T, async () => {
  const page = await openPage(env, { answers: { list_keyboards: { reject: hostile } } });
  assert.equal(await page.textContent('.loading'), `打开失败：${hostile}`);
  assert.deepEqual(await traces(page), []);
  await page.context().close();
});

test('overlay window: a hostile sheet at load and from "cheat-show"', T, async () => {
  const page = await openPage(env, { doc: 'cheat.html', answers: hostileAnswers(baseConfig(), grantedStatus()) });
  await page.waitForFunction(() => document.getElementById('ovlHead').textContent !== '');
  const head = () => page.evaluate(() => ({
    text: document.getElementById('ovlHead').textContent,
    src: document.querySelector('#ovlHead img')?.getAttribute('src'),
  }));
  const want = {
    text: `${hostile} 的快捷键1 个 · ${hostile}`,
    src: `http://asset.localhost/${encodeURIComponent(`/Caches/icons/${hostile}.png`)}`,
  };
  assert.deepEqual(await head(), want);
  for (const [event, payload] of hostileEvents) await emit(page, event, payload);
  assert.deepEqual(await head(), want);
  assert.deepEqual(await traces(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
