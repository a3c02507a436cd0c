// End to end: the real tessel on the seeded machine, its pages walked at every size a screen
// gives the settings window (every 40px from 760 to 1400 wide, the four default windows of
// common screens, and the smallest window) and the overlay at its own sizes. Each size is
// measured in the browser with Ranges, in one call: text laid one or two characters per
// line, a title, heading or button label broken inside a word, a quick card's title cut, a
// text column under 120px, a box that runs out of its parent's room, controls on top of each
// other or out of reach, and a page that scrolls sideways. The viewport is resized within one
// loaded page, so a state costs one load.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { installLayoutProbe, walkSizes } from '../support/layout-probe.js';
import { openKeyEditor } from '../support/harness.js';
import { openPicker, startRun, waitFor } from '../support/tessel.js';

const exe = process.env.TESSEL_EXE;
const T = { timeout: 300_000, skip: exe ? false : 'TESSEL_EXE is not set' };
const shots = process.env.UI_SHOTS_DIR || '/tmp/ui-shots';

const everyForty = Array.from({ length: 17 }, (_, i) => 760 + 40 * i);
const defaultWindows = [[1210, 782], [1344, 780], [1568, 882], [1792, 1120]];
const windowSizes = [
  ...everyForty.map((w) => [w, 780]), ...defaultWindows, [760, 560],
].map(([width, height]) => ({ width, height }));
const overlaySizes = [
  ...everyForty.map((w) => [w, 680]), [1060, 680], [944, 628],
].map(([width, height]) => ({ width, height }));

// tessel, its browser and what it printed.
let run;

before(async () => {
  if (!exe) return;
  run = await startRun(exe, 'tessel-sizes-');
  await fs.mkdir(shots, { recursive: true });
});

after(() => run?.end());

const type = (...input) => run.child.stdin.write(`${input.join('\n')}\n`);

const walk = (page, state, sizes, options) => walkSizes(page, state, sizes, { shotsDir: shots, ...options });

const settingsScope = { scope: '.main .wrap, .kp.open, .mask', mainSel: '.main' };
const shotSizes = ['1344x780', '1200x780', '920x780', '1120x780', '760x560'];

// A page of the program at `address`, with the probe in front of it; `errors` collects what
// it throws.
async function openProbed(address, viewport) {
  const page = await run.browser.newPage({ viewport });
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err));
  await page.addInitScript(installLayoutProbe);
  await page.goto(address);
  return page;
}

async function openWindow(hash) {
  const page = await openProbed(`${run.url}${hash}`, { width: 1120, height: 780 });
  await page.waitForSelector('.page.on');
  return page;
}

// Each state: its name, the route, and what brings it about once the page is loaded.
const states = [
  ['我的改键', '#mine', async () => {}],
  ['我的改键 with the key editor', '#mine', (page) => openKeyEditor(page, '#bigKb .k[data-code="F2"]')],
  ['鼠标 按键', '#mouse', async () => {}],
  ['鼠标 滚轮', '#mouse', (page) => page.click('[data-mtab="scroll"]')],
  ['按软件分别设置 with the key editor', '#apps', async (page) => {
    await openPicker(page);
    await page.click('#picker .app-item');
    await page.waitForSelector('#page-apps [data-action="edit-app"]');
    await openKeyEditor(page, '#page-apps [data-action="edit-app"]');
  }],
  ['快捷键速查', '#cheat', async (page) => {
    // The list of running applications is drawn again as it arrives; the locator follows it.
    await page.locator('#cheatLeft .app-item', { hasText: 'Safari' }).click();
    await waitFor(async () => (await page.$$('#page-cheat .sk')).length > 20);
  }],
  ['键鼠测试 键盘', '#kbtest', async () => {}],
  ['键鼠测试 鼠标', '#kbtest', (page) => page.click('[data-kttab="ms"]')],
  ['设置', '#settings', async () => {}],
  ['教程中心', '#tutorials', async () => {}],
  ['the keyboard picker', '#mine', async (page) => {
    await page.click('#page-mine [data-action="pickkb"]');
    await page.waitForSelector('.kb-grid');
  }, '.mask'],
];

test('every page of the settings window at every window size: whole words, no squeezed columns, controls in reach', T, async () => {
  type('front com.apple.Safari');
  const faults = [];
  const started = Date.now();
  for (const [state, hash, bring, scope = settingsScope.scope] of states) {
    const page = await openWindow(hash);
    await bring(page);
    faults.push(...await walk(page, state, windowSizes, { ...settingsScope, scope, shotsAt: shotSizes }));
    assert.deepEqual(page.errors, [], state);
    await page.close();
  }
  console.log(`# ${states.length} states at ${windowSizes.length} sizes: ${Date.now() - started} ms`);
  assert.deepEqual(faults, []);
});

test('the pause and permission alerts, with and without the key editor', T, async () => {
  type('settings {"paused":true}', 'trusted off');
  const page = await openWindow('#mine');
  await waitFor(async () => page.isVisible('#permAlert') && page.isVisible('#pauseAlert'));
  const faults = await walk(page, 'the alerts', windowSizes, settingsScope);
  await openKeyEditor(page, '#bigKb .k[data-code="F2"]');
  faults.push(...await walk(page, 'the alerts with the key editor', windowSizes, { ...settingsScope, shotsAt: ['920x780'] }));
  assert.deepEqual(page.errors, []);
  await page.close();
  type('trusted on', 'settings {"paused":false}');
  assert.deepEqual(faults, []);
});

test('the overlay at every size, its default and a small screen\'s', T, async () => {
  // The overlay shows the sheet of the front application once it was called up.
  type('front com.apple.Safari', 'settings {"cheatPop":true,"cheatTrig":"hold:alt","cheatHoldMs":500}', 'down alt');
  await waitFor(async () => {
    type('windows');
    await new Promise((r) => setTimeout(r, 200));
    return run.lines.some((l) => l.startsWith('> window cheat: visible'));
  }, 15_000);
  type('up alt');
  const page = await openProbed(run.url.replace('/?', '/cheat.html?'), { width: 1060, height: 680 });
  await waitFor(async () => (await page.$$('#ovlCols .sk')).length > 20);
  const faults = await walk(page, 'the overlay', overlaySizes, { scope: 'body', mainSel: 'body', shotsAt: ['1060x680', '944x628'] });
  assert.deepEqual(page.errors, []);
  await page.close();
  assert.deepEqual(faults, []);
});
