// Every route at the smallest window (760×560) and the designed one (1120×780), with and
// without the key editor: nothing in the main area may leave its column or the window, and
// the grids take the column counts of their break-points. Screenshots of each state are
// written for a person to look at. Then the pages over the window's range: their columns
// follow the page's own width, which the side bar and the key editor set apart from the window's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { setUp, openPage, baseConfig, openKeyEditor } from '../support/harness.js';
import { walkSizes } from '../support/layout-probe.js';
import { sampleInstalledApps, sampleRunningApps, sampleAppShortcuts, sampleSystemShortcuts } from '../../src/shared/preview.js';

const T = { timeout: 300_000 };
const shots = process.env.UI_SHOTS_DIR || '/tmp/ui-shots';
const sizes = [{ width: 1120, height: 780 }, { width: 760, height: 560 }];
const routes = ['mine', 'mouse', 'apps', 'tutorials', 'cheat', 'kbtest', 'settings'];

let env;
before(async () => {
  env = await setUp();
  await fs.mkdir(shots, { recursive: true });
});
after(async () => env?.close());

// Long texts where the pages let the user's data run long.
function longConfig() {
  const cfg = baseConfig();
  Object.assign(cfg.scenes, { caps: true, fkeys: true, lock: true, shot: true, launch: true, guard: true });
  cfg.capsAuto = true;
  cfg.capsApps = [{ bundle: 'com.example.editor', name: '一个名字非常非常长的代码编辑器', path: '/Applications/E.app', lang: 'en' }];
  cfg.apps.push({ bundle: 'com.example.long', name: '名字特别长的一个软件名字特别长的一个软件名字特别长', path: '', paused: true });
  cfg.curApp = 'com.example.long';
  return cfg;
}

const answers = {
  get_config: { value: longConfig() },
  list_keyboards: {
    value: [{ id: '1133:50475', name: 'Logitech Wireless Mechanical Keyboard With A Very Long Name', transport: 'Bluetooth Low Energy', builtin: false, apple: false }],
  },
  list_apps: { value: sampleInstalledApps },
  cheat_apps: { value: { front: 'com.tencent.xinWeChat', apps: sampleRunningApps } },
  cheat_system: { value: sampleSystemShortcuts },
  cheat_shortcuts: { value: sampleAppShortcuts },
};

// Measures the page in the browser: elements that stick out of their parent (or, for a
// band pulled out with negative margins, out of the main area), and the sideways overflow
// of the main area and the window.
function overflowReport() {
  const main = document.querySelector('.main');
  const mainBox = main.getBoundingClientRect();
  const kp = document.querySelector('.kp.open');
  const limitRight = Math.min(innerWidth, kp && getComputedStyle(kp).position !== 'fixed' ? kp.getBoundingClientRect().left : innerWidth);
  const problems = [];
  const name = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.classList.length ? `.${[...el.classList].join('.')}` : ''}`;
  const clips = (el) => getComputedStyle(el).overflowX !== 'visible';
  const page = main.querySelector('.page.on');
  for (const el of [page, ...page.querySelectorAll('*')]) {
    if (el.closest('svg') && el.tagName.toLowerCase() !== 'svg') continue;
    if (!el.checkVisibility() || el.closest('[hidden]')) continue;
    const style = getComputedStyle(el);
    if (style.position === 'absolute' || style.position === 'fixed' || style.display === 'contents') continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const parent = el.parentElement;
    if (clips(parent) && parent !== main) continue;
    const band = parseFloat(style.marginLeft) < 0 || parseFloat(style.marginRight) < 0;
    const box = band || parent === main ? mainBox : parent.getBoundingClientRect();
    if (r.right > box.right + 1 || r.left < box.left - 1) problems.push(`${name(el)} sticks out of ${band ? 'the main area' : name(parent)} (${Math.round(r.left)}–${Math.round(r.right)} in ${Math.round(box.left)}–${Math.round(box.right)})`);
    if (r.right > limitRight + 1) problems.push(`${name(el)} leaves the window or runs under the key editor (${Math.round(r.right)} > ${Math.round(limitRight)})`);
  }
  if (mainBox.right > limitRight + 1) problems.push('the main area runs under the key editor');
  if (main.scrollWidth > main.clientWidth + 1) problems.push(`the main area scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);
  if (document.documentElement.scrollWidth > innerWidth + 1) problems.push('the window scrolls sideways');
  return [...new Set(problems)].slice(0, 10);
}

const columns = (page, selector) => page.$eval(selector, (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);

async function checkPage(page, label) {
  await page.waitForTimeout(50);
  assert.deepEqual(await page.evaluate(overflowReport), [], label);
  await page.screenshot({ path: `${shots}/${label}.png` });
}

for (const viewport of sizes) {
  const size = `${viewport.width}x${viewport.height}`;
  const wide = viewport.width >= 900;

  test(`every route at ${size} stays inside its columns`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport, answers, clock: false });
    for (const route of routes) {
      await page.evaluate((r) => { location.hash = `#${r}`; }, route);
      await page.waitForSelector(`#page-${route}.on`);
      await checkPage(page, `${route}-${size}`);
    }
    await page.evaluate(() => { location.hash = '#mine'; });
    // The grids follow the room the page has, not the window: 824px and 638px both take two
    // quick cards across, as four would cut their titles.
    assert.equal(await columns(page, '.qs'), 2, 'quick cards: two columns where four would cut a title');
    await page.evaluate(() => { location.hash = '#mouse'; });
    assert.equal(await columns(page, '.mouse-layout'), wide ? 2 : 1, 'mouse page');
    await page.evaluate(() => { location.hash = '#apps'; });
    assert.equal(await columns(page, '.apps-layout'), wide ? 2 : 1, 'per-application page');
    await page.evaluate(() => { location.hash = '#kbtest'; });
    assert.equal(await columns(page, '.kt-now'), viewport.width > 1100 ? 4 : 2, 'last key cells');
    await page.evaluate(() => { location.hash = '#tutorials'; });
    assert.ok(await page.$eval('.tut-grid', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').every((c) => parseFloat(c) >= 270)), 'tutorial cards at least 270px');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`the key editor at ${size} keeps the page beside it or floats over it`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport, answers, clock: false });
    await page.click('#bigKb .k[data-code="F2"]');
    await page.waitForSelector('.kp.open');
    await page.waitForTimeout(300);
    if (wide) {
      await checkPage(page, `mine-keyeditor-${size}`);
    } else {
      // Below 900px the panel floats over the page, which keeps its own layout.
      assert.equal(await page.$eval('.kp', (el) => getComputedStyle(el).position), 'fixed');
      assert.deepEqual(await page.evaluate(overflowReport), []);
      await page.screenshot({ path: `${shots}/mine-keyeditor-${size}.png` });
    }
    await page.click('[data-kp-tab="fn"]');
    assert.deepEqual(await page.evaluate(overflowReport), []);
    assert.ok(await page.$$eval('.kp-fns .kp-fn', (rows) => rows.length > 0 && rows.every((r) => r.scrollWidth <= r.clientWidth + 1)), 'function rows fit the panel');
    await page.screenshot({ path: `${shots}/mine-keyeditor-functions-${size}.png` });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`dialogs at ${size}: the model picker, a tutorial and a drawer`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport, answers, clock: false });
    await page.click('[data-action="pickkb"]');
    await page.waitForSelector('.kb-grid');
    assert.equal(await columns(page, '.kb-grid'), wide ? 4 : 3, 'model cards');
    await page.screenshot({ path: `${shots}/model-picker-${size}.png` });
    await page.keyboard.press('Escape');
    await page.click('[data-scene-card="caps"]');
    await page.waitForSelector('.drawer');
    await page.waitForTimeout(300);
    // The drawer stands at the right edge at full height, its foot's buttons in view.
    const drawer = await page.$eval('.drawer', (el) => {
      const r = el.getBoundingClientRect();
      const foot = el.querySelector('.drawer-foot').getBoundingClientRect();
      return { right: Math.round(r.right), top: Math.round(r.top), height: Math.round(r.height), footIn: foot.bottom <= innerHeight, wide: el.scrollWidth <= el.clientWidth };
    });
    assert.deepEqual(drawer, { right: viewport.width, top: 0, height: viewport.height, footIn: true, wide: true }, 'scene drawer');
    await page.screenshot({ path: `${shots}/drawer-caps-${size}.png` });
    await page.keyboard.press('Escape');
    await page.evaluate(() => { location.hash = '#tutorials'; });
    await page.click('.tut-card[data-tut="three-ways"]');
    await page.waitForSelector('.tut-body');
    assert.equal(await columns(page, '.tut-body'), wide ? 2 : 1, 'tutorial player and steps');
    await page.screenshot({ path: `${shots}/tutorial-dialog-${size}.png` });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// The window sizes of the walk: every 40px at the designed height; the widest windows of the
// two ranges where the side bar is 82px (below 900px, and below 1400px beside the key
// editor); the smallest height where the side bar changes form; the default windows of
// common screens up to where the page stops growing.
const walkSizesTable = [
  ...Array.from({ length: 17 }, (_, i) => [760 + 40 * i, 780]),
  [899, 780], [1399, 780], [760, 560], [900, 560],
  [1210, 782], [1344, 780], [1440, 900],
].map(([width, height]) => ({ width, height }));

// Each state whose columns change with the page's or the dialog's width, or that the key
// editor narrows: its name, the route, what brings it about once the page is loaded, and the
// part to measure (a dialog stands over the page, which then is not looked at). The end-to-end
// walk takes the remaining pages through the same sizes.
const walkStates = [
  ['mine with the key editor', '#mine', (page) => openKeyEditor(page, '#bigKb .k[data-code="F2"]')],
  ['mouse scrolling', '#mouse', (page) => page.click('[data-mtab="scroll"]')],
  ['per-application', '#apps', async () => {}],
  ['per-application with the key editor', '#apps', async (page) => {
    await page.click('[data-app-sel="com.google.Chrome"]');
    await openKeyEditor(page, '#page-apps [data-action="edit-app"]');
  }],
  ['cheat sheet', '#cheat', (page) => page.waitForSelector('#cheatCols .sk')],
  ['key test', '#kbtest', async () => {}],
  ['mouse test', '#kbtest', (page) => page.click('[data-kttab="ms"]')],
  ['model picker', '#mine', (page) => page.click('#page-mine [data-action="pickkb"]'), '.mask'],
  ['tutorial dialog', '#tutorials', (page) => page.click('.tut-card[data-tut="three-ways"]'), '.mask'],
];

// Without a GPU the frosted side bar and backdrop redraw the whole window on every frame the
// probe waits for; they draw behind boxes without moving them, so the walk leaves them out.
const unfrosted = '* { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }';

async function walkState([state, hash, bring, scope = '.main .wrap, .kp.open']) {
  const page = await openPage(env, { hash, answers, clock: false, probe: true });
  await page.waitForSelector('.page.on');
  await page.addStyleTag({ content: unfrosted });
  await bring(page);
  const faults = await walkSizes(page, state, walkSizesTable, { scope, mainSel: '.main', text: false });
  assert.deepEqual(page.errors, [], state);
  await page.context().close();
  return faults;
}

test('the pages, the key editor and the dialogs from 760 to 1400 wide: no box runs out of its room, no control on another', T, async () => {
  // Two states at a time: much of a size's cost is waiting for the page's next frames.
  const queue = [...walkStates];
  const faults = [];
  const worker = async () => {
    for (let next = queue.shift(); next; next = queue.shift()) faults.push(...await walkState(next));
  };
  await Promise.all([worker(), worker()]);
  assert.deepEqual(faults.sort(), []);
});
