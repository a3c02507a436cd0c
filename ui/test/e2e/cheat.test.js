// End to end: the real tessel on the repository's simulated machine, with Safari in front and
// its full menu bar. The three gestures are typed on tessel's standard input; the cheat page,
// served by tessel, shows the sheet, and `windows` tells how the window stands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, uiRoot } from '../support/harness.js';
import { endRun, waitFor, waitForUrl } from '../support/tessel.js';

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
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'tessel-cheat-'));
  const simDir = path.join(home, 'sim');
  await fs.cp(path.resolve(uiRoot, '../seed/machine'), simDir, { recursive: true });
  child = spawn(exe, [], {
    env: { PATH: process.env.PATH, HOME: home, TESSEL_SIM_DIR: simDir },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  url = waitForUrl(child, (line) => lines.push(line));
  [url, browser] = await Promise.all([url, launchBrowser()]);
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
  if (process.env.TESSEL_SHOTS) {
    for (const [w, h] of [[1120, 780], [760, 560]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.screenshot({ path: path.join(process.env.TESSEL_SHOTS, `cheat-${w}x${h}.png`) });
    }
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
