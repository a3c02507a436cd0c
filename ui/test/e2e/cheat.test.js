// End to end: the real tessel on the repository's simulated machine, with Safari in front and
// its full menu bar. The three gestures are typed on tessel's standard input; the cheat page,
// served by tessel, shows the sheet, and `windows` tells how the window stands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launchBrowser } from '../support/harness.js';
import { endRun, startTessel, waitFor } from '../support/tessel.js';

const exe = process.env.TESSEL_EXE;
const T = { timeout: 120_000, skip: exe ? false : 'TESSEL_EXE is not set' };

let home;
let child;
let url;
let browser;
const lines = [];
// A time-out shows what tessel said last.
const waitForSheet = (check) =>
  waitFor(check, 15_000, () => `; tessel said:\n${lines.slice(-20).join('\n')}`);


function type(...input) {
  child.stdin.write(`${input.join('\n')}\n`);
}

// The line `windows` prints for the cheat window, once the answer to this request arrived.
async function cheatWindowLine() {
  const mark = `mark-${Math.random()}`;
  type('windows', `echo ${mark}`);
  await waitForSheet(() => lines.some((l) => l.includes(mark)));
  const at = lines.findIndex((l) => l.includes(mark));
  const answer = lines.slice(0, at).reverse().find((l) => l.startsWith('> window cheat:'));
  lines.splice(0, at + 1);
  return answer ?? '';
}

before(async () => {
  if (!exe) return;
  let started;
  ({ home, child, url: started } = await startTessel(exe, 'tessel-cheat-', { onLine: (line) => lines.push(line) }));
  [url, browser] = await Promise.all([started, launchBrowser()]);
});

after(() => endRun({ browser, children: [child], home }));

test('hold, double tap and combination show the front application\'s sheet without focus', T, async () => {
  // Hold Option alone: the first show builds the window, so the page opens after it.
  type('settings {"cheatPop":true,"cheatTrig":"hold:alt","cheatHoldMs":500}', 'down alt');
  await waitForSheet(async () => (await cheatWindowLine()).includes('visible'));
  const shown = await cheatWindowLine();
  assert.match(shown, /^> window cheat: visible 1060x680pt at \(452, 302\)px/);
  assert.doesNotMatch(shown, /focused/);

  const page = await browser.newPage({ viewport: { width: 1060, height: 680 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(url.replace('/?', '/cheat.html?'));
  await waitForSheet(async () => ((await page.textContent('#ovlHead')) ?? '').includes('Safari浏览器 的快捷键'));
  assert.match(await page.textContent('#ovlHead'), /松开 ⌥ 关闭/);
  const body = await page.textContent('#ovlCols');
  for (const name of ['文件', '编辑 › 查找', '开发', '窗口 › 移动与调整大小']) {
    assert.ok(body.includes(name), `group ${name} shown`);
  }
  assert.ok(body.includes('新建无痕浏览窗口'));
  // The long sheet is dense: four columns of at least 200px where they fit, else three.
  for (const [w, h, columns] of [[1120, 780, 4], [760, 560, 3]]) {
    await page.setViewportSize({ width: w, height: h });
    // The columns are fitted again on the resize's next frame: waited for, not timed (the
    // assertion below says what was still wrong if they never were).
    const dense = () => page.$$eval('#ovlCols.dense .col-stack', (cols) => cols.length);
    await waitFor(async () => (await dense()) === columns, 15_000).catch(() => {});
    assert.equal(await page.$$eval('#ovlCols.dense .col-stack', (cols) => cols.length), columns, `${w}x${h}`);
    if (process.env.TESSEL_SHOTS) await page.screenshot({ path: path.join(process.env.TESSEL_SHOTS, `cheat-${w}x${h}.png`) });
  }

  type('up alt');
  await waitForSheet(async () => (await cheatWindowLine()).includes('hidden'));

  // Double tap of Command, with the page listening: the sheet arrives as "cheat-show".
  type('settings {"cheatPop":true,"cheatTrig":"double:cmd"}');
  const before = Date.now();
  type('tap cmd', '100ms', 'tap cmd');
  await waitForSheet(async () => (await page.textContent('#ovlHead')).includes('再按一下 ⌘ 或 Esc 关闭'));
  console.log(`# double tap typed to the sheet on the page: ${Date.now() - before} ms (includes the 100 ms pause)`);
  await waitForSheet(async () => (await cheatWindowLine()).includes('visible'));
  type('tap Escape');
  await waitForSheet(async () => (await cheatWindowLine()).includes('hidden'));

  // A combination toggles it.
  type('settings {"cheatPop":true,"cheatTrig":"combo:ctrl+shift+KeyK"}', 'tap ctrl+shift+KeyK');
  await waitForSheet(async () => (await cheatWindowLine()).includes('visible'));
  await waitForSheet(async () => (await page.textContent('#ovlHead')).includes('再按一下 ⌃⇧K 或 Esc 关闭'));
  type('tap ctrl+shift+KeyK');
  await waitForSheet(async () => (await cheatWindowLine()).includes('hidden'));
  assert.deepEqual(errors, []);
});

const viewports = [{ width: 1060, height: 680 }, { width: 1120, height: 780 }, { width: 760, height: 560 }];
const sizeOf = ({ width, height }) => `${width}x${height}`;

// The cards' group names, column by column.
const columnsOf = (page) => page.$$eval('#ovlCols .col-stack', (cols) => cols.map((c) => [...c.querySelectorAll('.gcard h3')].map((h) => h.textContent)));

async function openSheet(viewport) {
  const page = await browser.newPage({ viewport });
  await page.goto(url.replace('/?', '/cheat.html?'));
  await waitForSheet(async () => (await page.$$('#ovlCols .col-stack')).length > 0);
  return page;
}

// Whether the head line and the lowest row of every column are inside the window, and the
// cue at the lower edge.
const reach = (page) => page.evaluate(() => {
  const head = document.getElementById('ovlHead').getBoundingClientRect();
  const lowest = Math.max(...[...document.querySelectorAll('#ovlCols .col-stack')]
    .map((c) => c.querySelector('.gcard:last-child .sk:last-child').getBoundingClientRect().bottom));
  const cue = getComputedStyle(document.body, '::after');
  return { head: head.top >= 0 && head.bottom <= innerHeight, lowest: lowest <= innerHeight, cue: cue.display === 'none' ? '' : cue.content };
});

test('the browser\'s 72 shortcuts: every row within reach under a head that stays, in menu order after resizes', T, async () => {
  type('settings {"cheatPop":true,"cheatTrig":"hold:alt","cheatHoldMs":500}', 'down alt');
  await waitForSheet(async () => (await cheatWindowLine()).includes('visible'));
  type('up alt');
  await waitForSheet(async () => (await cheatWindowLine()).includes('hidden'));

  const fresh = {};
  for (const viewport of viewports) {
    const page = await openSheet(viewport);
    assert.equal(await page.$$eval('#ovlCols .sk', (rows) => rows.length), 72);
    fresh[sizeOf(viewport)] = await columnsOf(page);
    const top = await reach(page);
    assert.equal(top.head, true);
    assert.equal(top.lowest, false, 'the sheet is taller than the window');
    assert.match(top.cue, /^"↓ 往下滚还有 \d+ 个"$/, 'the cue says rows are below');
    if (process.env.TESSEL_SHOTS) await page.screenshot({ path: path.join(process.env.TESSEL_SHOTS, `overlay-${sizeOf(viewport)}.png`) });
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    // The cue follows the scroll event, which a loaded machine may deliver frames later: waited
    // for, not timed.
    await waitFor(async () => (await reach(page)).cue === '', 15_000).catch(() => {});
    assert.deepEqual(await reach(page), { head: true, lowest: true, cue: '' }, `scrolled to the end at ${sizeOf(viewport)}`);
    if (process.env.TESSEL_SHOTS) await page.screenshot({ path: path.join(process.env.TESSEL_SHOTS, `overlay-end-${sizeOf(viewport)}.png`) });
    await page.close();
  }
  // The first cards across are the first menus, in the menu bar's order.
  assert.deepEqual(fresh['1060x680'].map((column) => column[0]), ['Safari浏览器', 'Safari浏览器 › 服务', '文件', '编辑']);

  const page = await openSheet(viewports[0]);
  for (const viewport of [viewports[2], viewports[1], viewports[0]]) {
    await page.setViewportSize(viewport);
    // Waited for, not timed: the columns are fitted again frames after the resize.
    const want = JSON.stringify(fresh[sizeOf(viewport)]);
    await waitFor(async () => JSON.stringify(await columnsOf(page)) === want, 15_000).catch(() => {});
    assert.deepEqual(await columnsOf(page), fresh[sizeOf(viewport)], `after the resize to ${sizeOf(viewport)}`);
  }
  await page.close();
});
