// The page "键鼠测试" with the fake native side: key records, chatter, taken keys, the test
// mode and its guard, the mouse area, the fallback to the page's own events and reset.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, emit, baseConfig, grantedStatus } from '../support/harness.js';
import { hostileAnswers, hostileEvents, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const key = (page, code, extra = {}) => emit(page, 'key-test', { code, button: -1, note: '', up: false, ...extra });
const keyUp = (page, code) => key(page, code, { up: true });
const text = (page, id) => page.textContent(`#${id}`);
const warnings = (page, id) => page.$$eval(`#${id} .kt-warn`, (els) => els.map((e) => e.textContent));
const keyClasses = (page, code) => page.$eval(`#ktKb .k[data-code="${code}"]`, (el) => [...el.classList].filter((c) => c !== 'k' && c !== 'click').sort());
const args = async (page, name) => (await calls(page, name)).map((c) => c.args.on);

test('native key records: counters, chatter, held keys, notes, taken keys and reset', T, async () => {
  const cfg = baseConfig();
  cfg.mine = [{ id: 1, from: 'KeyB', how: 'tap', kind: 'key', to: 'KeyC', toMods: ['cmd'], toLabel: '⌘C', on: true }];
  const page = await openPage(env, { hash: '#kbtest', answers: { get_config: { value: cfg } } });
  await page.waitForSelector('#ktKb .k');
  assert.deepEqual(await args(page, 'set_testing'), [true]);
  assert.equal(await text(page, 'ktModel'), '标准全尺寸键盘');
  const total = Number(await text(page, 'ktTotal'));
  assert.ok(total > 60);

  // A press 40 ms after the last one while released chatters; 60 ms apart or held does not.
  await key(page, 'KeyA');
  await keyUp(page, 'KeyA');
  await page.clock.runFor(40);
  await key(page, 'KeyA');
  await keyUp(page, 'KeyA');
  await key(page, 'KeyS');
  await keyUp(page, 'KeyS');
  await page.clock.runFor(60);
  await key(page, 'KeyS');
  await page.clock.runFor(10);
  await key(page, 'KeyS');
  assert.deepEqual(await warnings(page, 'ktWarns'), ['「A」按一下响了两次（间隔 40 毫秒），可能连击，多按几下看看']);
  assert.deepEqual(await keyClasses(page, 'KeyA'), ['done', 'warn']);
  assert.deepEqual(await keyClasses(page, 'KeyS'), ['done', 'down']);
  assert.equal(await text(page, 'ktTimes'), '3 次');

  // A key the drawing lacks counts as held but not as tested.
  await key(page, 'Fn');
  assert.deepEqual([await text(page, 'ktTested'), await text(page, 'ktHeld'), await text(page, 'ktMost')], ['2', '2', '2']);
  await keyUp(page, 'Fn');
  await keyUp(page, 'KeyS');

  // What the key does: the native note with key names, else the rule's target, else nothing.
  await key(page, 'KeyD', { note: '改成了 {{KeyF}}' });
  assert.equal(await text(page, 'ktMap'), '改成了 F');
  await key(page, 'KeyB');
  assert.equal(await text(page, 'ktMap'), '⌘C');
  assert.equal(await page.$eval('#ktMap', (el) => el.classList.contains('mapped')), true);
  await key(page, 'KeyG');
  assert.equal(await text(page, 'ktMap'), '没改，原样');
  assert.equal(await page.$eval('#ktMap', (el) => el.classList.contains('mapped')), false);

  await emit(page, 'key-taken', { code: 'KeyH', apps: ['甲', '乙'], taken: true });
  assert.equal(await text(page, 'ktMap'), '被「甲、乙」先拿走了');
  assert.match((await warnings(page, 'ktWarns')).at(-1), /^「H」是好的，但一按就被「甲、乙」先拿走了/);

  await page.click('#ktReset');
  assert.deepEqual(await warnings(page, 'ktWarns'), []);
  assert.deepEqual([await text(page, 'ktTested'), await text(page, 'ktName'), await text(page, 'ktMap')], ['0', '—', '—']);
  assert.equal(await page.$$eval('#ktKb .k.done', (els) => els.length), 0);
  assert.equal(Number(await text(page, 'ktTotal')), total, 'the drawing stays');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('chatter warnings keep the order in which the keys first chattered', T, async () => {
  const page = await openPage(env, { hash: '#kbtest' });
  await page.waitForSelector('#ktKb .k');
  const chatter = async (code, gap) => {
    await key(page, code);
    await keyUp(page, code);
    await page.clock.runFor(gap);
    await key(page, code);
    await keyUp(page, code);
    await page.clock.runFor(100);
  };
  await chatter('KeyA', 40);
  await chatter('KeyS', 30);
  await chatter('KeyA', 20);
  assert.deepEqual(await warnings(page, 'ktWarns'), [
    '「A」按一下响了两次（间隔 20 毫秒），可能连击，多按几下看看',
    '「S」按一下响了两次（间隔 30 毫秒），可能连击，多按几下看看',
  ]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('test mode and guard follow the page, the layer, the focus and the visibility', T, async () => {
  const page = await openPage(env, { hash: '#kbtest' });
  await page.waitForSelector('#ktKb .k');
  const focused = await page.evaluate(() => document.hasFocus());
  await page.clock.runFor(1000);
  const guard = await args(page, 'set_test_guard');
  if (focused) assert.ok(guard.length >= 2 && guard.every(Boolean), `renewed: ${guard}`);

  // The model picker is a layer: the guard goes off and stays off while it is open.
  await page.click('#ktKbPanel [data-action="pickkb"]');
  await page.clock.runFor(2000);
  const during = (await args(page, 'set_test_guard')).slice(guard.length);
  if (focused) assert.deepEqual(during, [false]);

  // Records arriving up to 600 ms after the window lost the focus still count.
  await page.keyboard.press('Escape');
  await page.evaluate(() => {
    Object.defineProperty(Document.prototype, 'hasFocus', { configurable: true, value: () => false });
    window.dispatchEvent(new Event('blur'));
  });
  await page.clock.runFor(500);
  await key(page, 'KeyQ');
  await page.clock.runFor(150);
  await key(page, 'KeyW');
  assert.equal(await text(page, 'ktTested'), '1');
  assert.equal(await text(page, 'ktHeld'), '1');
  await page.clock.runFor(100);
  assert.equal(await text(page, 'ktHeld'), '0', 'held keys dropped 700 ms after the blur');

  await page.evaluate(() => window.__setHidden(true));
  await page.evaluate(() => window.__setHidden(false));
  await page.evaluate(() => { location.hash = '#mine'; });
  await page.waitForSelector('#page-mine.on');
  assert.deepEqual(await args(page, 'set_testing'), [true, false, true, false]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('mouse area: button chatter, wheel counts and the page\'s own events without permissions', T, async () => {
  const status = grantedStatus({ accessibility: false });
  const page = await openPage(env, { hash: '#kbtest', answers: { get_status: { value: status } } });
  await page.waitForSelector('#ktKb .k');
  await page.keyboard.down('KeyZ');
  await page.keyboard.down('KeyZ');
  await page.keyboard.up('KeyZ');
  assert.equal(await text(page, 'ktTimes'), '1 次', 'auto-repeat is not counted');

  await page.click('[data-kttab="ms"]');
  await page.hover('#ktMouse');
  const press = async (gap) => {
    await page.mouse.down({ button: 'middle' });
    await page.mouse.up({ button: 'middle' });
    await page.clock.runFor(gap);
  };
  await press(89);
  await press(90);
  assert.equal((await warnings(page, 'ktMwarns')).length, 1);
  for (let i = 0; i < 4; i += 1) await press(i + 10);
  const lines = await warnings(page, 'ktMwarns');
  assert.equal(lines.length, 3);
  assert.equal(lines[0], '中键点一下响了两次（间隔 12 毫秒），可能连击，微动开关可能老化了');
  assert.equal(await page.$eval('#ktMb2', (el) => el.classList.contains('warn')), true);

  await page.mouse.wheel(0, -120);
  await page.mouse.wheel(0, 300);
  await page.mouse.wheel(0, 40);
  const counters = await page.$$eval('#ktMrows .kt-mc', (els) => els.map((e) => [e.textContent, e.classList.contains('ok')]));
  assert.deepEqual(counters, [['左键0', false], ['右键0', false], ['中键6', true], ['侧键（靠后）0', false], ['侧键（靠前）0', false], ['滚轮向上1', true], ['滚轮向下2', true]]);

  // Native button records count only over the area; a key event brings back the keyboard tab.
  await emit(page, 'key-test', { code: '', button: 3, note: '', up: false });
  assert.equal(await page.$eval('#ktMb3', (el) => el.classList.contains('hit')), true);
  await page.mouse.move(2, 2);
  await emit(page, 'key-test', { code: '', button: 4, note: '', up: false });
  assert.equal(await page.$eval('#ktMb4', (el) => el.classList.contains('hit')), false);
  await key(page, 'KeyX');
  assert.equal(await page.isVisible('#ktKbPanel'), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('key test page with hostile settings and events', T, async () => {
  const page = await openPage(env, { hash: '#kbtest', answers: hostileAnswers(baseConfig(), grantedStatus()) });
  await page.waitForSelector('#ktKb .k');
  for (const [event, payload] of hostileEvents) await emit(page, event, payload);
  await page.click('[data-kttab="ms"]');
  assert.deepEqual(await page.evaluate(injectionTraces), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
