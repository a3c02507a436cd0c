// The page "鼠标" with the fake native side: button rows and their catcher, the mouse
// picture, the scroll settings and the live scroll test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, emit, baseConfig, grantedStatus, lastSaved } from '../support/harness.js';
import { hostileAnswers, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const selects = (page) => page.$$eval('#mouseRows select', (els) => els.map((e) => e.selectedOptions[0].textContent));

test('keys tab: the switch, the catcher, choices and a recorded key', T, async () => {
  const cfg = baseConfig();
  cfg.scenes.mouse = false;
  const page = await openPage(env, { hash: '#mouse', answers: { get_config: { value: cfg } } });
  await page.waitForSelector('#mouseRows .mrow');
  assert.deepEqual(await selects(page), ['保持原样', '后退', '前进']);
  assert.equal(await page.$eval('#mouseRows', (el) => el.classList.contains('off')), true);
  await page.click('#mouseRows [data-mouse-catch]');
  assert.equal(await page.isVisible('#mouseTip'), true);
  await page.click('[data-mouse-tip-on]');
  assert.equal(await page.textContent('#toastText'), '已打开，侧键现在可以改了');
  assert.equal(await page.isVisible('#mouseTip'), false);
  assert.equal(await page.$('[data-mouse-catch]'), null);

  await page.selectOption('[data-mouse-sel="2"]', 'key');
  assert.equal(await page.textContent('[data-mouse-key="2"]'), '点这里录一个键');
  await page.click('[data-mouse-key="2"]');
  await page.keyboard.press('Meta+KeyC');
  await page.clock.runFor(200);
  const saved = await lastSaved(page);
  assert.deepEqual([saved.scenes.mouse, saved.mouse['2'], saved.mouseKey['2']], [true, 'key', { to: 'KeyC', toMods: ['cmd'], toLabel: '⌘C' }]);
  assert.equal(await page.textContent('[data-mouse-key="2"]'), '⌘C');

  // Presses on the picture light the zone and the row of the system's numbering.
  await page.click('#mousePic', { button: 'right' });
  assert.equal(await page.$eval('[data-zone="2"]', (el) => el.classList.contains('hit')), true);
  assert.equal(await page.$eval('[data-mrow="1"]', (el) => el.classList.contains('hit')), true);
  await page.clock.runFor(600);
  assert.equal(await page.$eval('[data-mrow="1"]', (el) => el.classList.contains('hit')), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the tip bubble points at the choice of the row under the pointer', T, async () => {
  const cfg = baseConfig();
  cfg.scenes.mouse = false;
  const page = await openPage(env, { hash: '#mouse', answers: { get_config: { value: cfg } } });
  await page.waitForSelector('#mouseRows [data-mouse-catch]');
  // Where the bubble's left edge must be for an anchor: its offset in the pane, kept inside.
  const expectedLeft = (anchor) => page.evaluate((sel) => {
    const p = document.getElementById('mouseKeysPane').getBoundingClientRect();
    const a = document.querySelector(sel).getBoundingClientRect();
    const w = document.getElementById('mouseTip').offsetWidth;
    return Math.min(Math.max(a.left - p.left, 0), Math.max(p.width - w, 0));
  }, anchor);
  const cases = [
    ['[data-mrow="0"]', '[data-mrow="0"] > .muted'],
    ['[data-mrow="2"]', '[data-mouse-sel="2"]'],
    ['[data-mrow="4"]', '[data-mouse-sel="4"]'],
  ];
  for (const [row, anchor] of cases) {
    const box = await page.$eval(row, (el) => { const r = el.getBoundingClientRect(); return { x: r.left + 40, y: r.top + r.height / 2 }; });
    await page.mouse.click(box.x, box.y);
    assert.equal(await page.isVisible('#mouseTip'), true, row);
    const left = await page.$eval('#mouseTip', (el) => parseFloat(el.style.left));
    assert.equal(Math.round(left), Math.round(await expectedLeft(anchor)), row);
    const top = await page.evaluate((sel) => {
      const p = document.getElementById('mouseKeysPane').getBoundingClientRect();
      return document.querySelector(sel).getBoundingClientRect().bottom - p.top + 10;
    }, anchor);
    assert.equal(Math.round(await page.$eval('#mouseTip', (el) => parseFloat(el.style.top))), Math.round(top), row);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('scroll tab: testing on and off, settings, reports and warnings', T, async () => {
  const cfg = baseConfig();
  cfg.scenes.scroll = false;
  const page = await openPage(env, { hash: '#mouse/scroll', answers: { get_config: { value: cfg } } });
  await page.waitForSelector('#scrollPanel .seg');
  const testing = async () => (await calls(page, 'set_scroll_testing')).map((c) => c.args.on);
  assert.deepEqual(await testing(), [true]);
  // Opened straight on the scroll tab, the little page starts in the middle, free to go both ways.
  const view = await page.$eval('#scrollView', (el) => [el.scrollTop, (el.scrollHeight - el.clientHeight) / 2]);
  assert.ok(view[1] > 0 && Math.abs(view[0] - view[1]) <= 1, `scrolled to ${view}`);
  await page.hover('#scrollCard');
  const report = (r) => emit(page, 'scroll-test', { pad: false, handUp: false, pageDown: false, other: false, ...r });
  // The hand drawing's state class is what sets its wheel stripes or fingers moving.
  const motion = (id) => page.$eval(id, (el) => [el.getAttribute('class'), getComputedStyle(el.querySelector('.stripes, .fingers')).animationName]);
  assert.deepEqual(await motion('#scrollWheel'), ['sdev idle-hint', 'wheelDrift']);
  await report({ other: true });
  assert.deepEqual(await motion('#scrollWheel'), ['sdev wheel-dn', 'wheelDn']);
  assert.equal(await page.textContent('#handText'), '滚轮往下滚');
  assert.equal(await page.textContent('#pageText'), '页面往上走');
  assert.equal(await page.isVisible('#scrollResult'), false, 'no warning while the scene is off');

  await page.click('[data-scroll-set="mouse:classic"]');
  assert.equal(await page.textContent('#scrollCue'), '改好了，滚一下滚轮试试');
  assert.equal(await page.$eval('#scrollCue.fresh', (el) => getComputedStyle(el).animationName), 'stBlink');
  await page.clock.runFor(200);
  const saved = await lastSaved(page);
  assert.deepEqual([saved.scenes.scroll, saved.scroll.mouse], [true, 'classic']);
  await page.hover('#scrollCard .sa-stage');
  await report({ pageDown: true });
  assert.equal(await page.isVisible('#scrollResult'), false);
  await report({});
  assert.equal(await page.textContent('#scrollResult'), '滚轮往下滚，页面往上走，和你选的「传统滚动」反了。可能有别的软件也在改滚动方向');
  assert.equal(await page.$eval('#scrollResult b', (b) => b.textContent), '反了');
  await report({ pad: true, handUp: true, pageDown: true, other: true });
  assert.match(await page.textContent('#scrollResult'), /^Scroll Reverser 正在管滚动方向/);
  assert.equal(await page.isVisible('#scrollPad'), true);
  assert.deepEqual(await motion('#scrollPad'), ['sdev fg-up', 'fingersUp']);

  // Outside the card, reports change nothing; leaving the tab ends the test mode.
  await page.mouse.move(5, 5);
  await report({ handUp: true });
  assert.equal(await page.textContent('#handText'), '两指往上推');
  await page.click('[data-mtab="keys"]');
  await page.evaluate(() => window.__setHidden(true));
  assert.deepEqual(await testing(), [true, false]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('mouse page with hostile settings', T, async () => {
  const page = await openPage(env, { hash: '#mouse', answers: hostileAnswers(baseConfig(), grantedStatus()) });
  await page.waitForSelector('#mouseRows .mrow');
  await page.click('[data-mtab="scroll"]');
  assert.deepEqual(await page.evaluate(injectionTraces), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
