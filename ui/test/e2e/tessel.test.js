// End to end: the real tessel serves the page set to a real browser. Runs when TESSEL_EXE
// names the program (the project's test script sets it); skipped otherwise.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { launchBrowser } from '../support/harness.js';

const exe = process.env.TESSEL_EXE;
const T = { timeout: 120_000, skip: exe ? false : 'TESSEL_EXE is not set' };

let home;
let child;
let url;
let browser;

function waitForUrl(proc) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: proc.stdout });
    lines.on('line', (line) => {
      const m = line.match(/^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/);
      if (m) resolve(m[0]);
    });
    proc.on('exit', (code) => reject(new Error(`tessel ended early with ${code}`)));
  });
}

async function waitFor(check, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  if (!exe) return;
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'tessel-e2e-'));
  const simDir = path.join(home, 'sim');
  await fs.mkdir(simDir);
  child = spawn(exe, [], {
    env: { PATH: process.env.PATH, HOME: home, TESSEL_SIM_DIR: simDir },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  [url, browser] = await Promise.all([waitForUrl(child), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  if (child && child.exitCode === null) {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
  }
  if (home) await fs.rm(home, { recursive: true, force: true });
});

test('the real program serves the window, which is not in preview mode and saves an edit', T, async () => {
  const page = await browser.newPage({ viewport: { width: 1120, height: 780 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(url);
  await page.waitForSelector('.page.on');
  assert.equal(await page.evaluate(() => typeof window.__TESSEL_BRIDGE__), 'object');
  await waitFor(async () => (await page.textContent('#brandVer')) === 'v0.9.0');

  const file = path.join(home, 'Library/Application Support/com.brindle.tessel/config.json');
  await page.click('#page-mine .pauseBtn');
  const saved = await waitFor(async () => {
    try {
      const cfg = JSON.parse(await fs.readFile(file, 'utf8'));
      return cfg.paused === true ? cfg : null;
    } catch {
      return null;
    }
  });
  assert.equal(saved.paused, true);
  assert.deepEqual(errors, []);
});

test('every tutorial poster and video loads from the program\'s tutorials folder', T, async () => {
  const page = await browser.newPage({ viewport: { width: 1120, height: 780 } });
  await page.goto(`${url}#tutorials`);
  await page.waitForSelector('#tutGrid .tut-card');
  const ids = await page.$$eval('#tutGrid .tut-card', (els) => els.map((e) => e.dataset.tut));
  assert.deepEqual(ids, ['three-ways', 'voice-key', 'per-app', 'mouse-side']);
  // A poster that fails to load removes itself, so each card must keep a decoded image.
  const posters = await waitFor(() => page.$$eval('#tutGrid .tut-card', (els) => {
    const sizes = els.map((e) => e.querySelector('img')).map((img) => (img && img.complete ? img.naturalWidth : -1));
    return sizes.every((w) => w !== -1) ? sizes : null;
  }), 30_000);
  assert.ok(posters.every((w) => w > 0), `poster widths ${posters}`);
  for (const id of ids) {
    await page.click(`.tut-card[data-tut="${id}"]`);
    const duration = await waitFor(() => page.$eval('#layer video', (v) => (v.error ? -1 : v.readyState >= 1 ? v.duration : 0)), 30_000);
    assert.ok(duration > 0, `${id}: video duration ${duration}`);
    assert.ok(await page.$eval('#layer video', (v) => v.videoWidth > 0), `${id}: video frames`);
    await page.click('#layer .modal-foot [data-action="closeLayer"]');
  }
  await page.close();
});
