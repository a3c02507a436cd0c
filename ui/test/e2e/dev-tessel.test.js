// End to end against the development build: the desktop-pinning element in the real settings
// window lists the simulated desktops, a choice is stored, and the next start puts the
// window on that desktop. Runs when TESSEL_DEV_EXE names a development tessel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../support/harness.js';
import { endRun, waitFor, waitForUrl } from '../support/tessel.js';

const exe = process.env.TESSEL_DEV_EXE;
const T = { timeout: 120_000, skip: exe ? false : 'TESSEL_DEV_EXE is not set' };
const shots = process.env.TESSEL_SHOTS;  // a folder for screenshots, when set

const machine = {
  displays: {
    screens: [
      { id: 1, uuid: 'AAAA-1111', frame: [0, 0, 1512, 982], name: '内建视网膜显示器', main: true,
        desktops: [{ id: 1, uuid: 'M-1' }, { id: 3, uuid: 'M-2' }] },
      { id: 2, uuid: 'BBBB-2222', frame: [1512, 0, 1920, 1080], name: 'DELL U2720Q',
        desktops: [{ id: 11, uuid: 'S-1' }] },
    ],
    windows: { main: 101 },
  },
};

let home;
let simDir;
let browser;
const children = [];

function start() {
  const child = spawn(exe, [], {
    env: { PATH: process.env.PATH, HOME: home, TESSEL_SIM_DIR: simDir },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  children.push(child);
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.url = waitForUrl(child);
  return child;
}

async function quit(child) {
  if (child.exitCode !== null) return;
  const ended = new Promise((r) => child.once('exit', r));
  child.stdin.write('tray quit\n');
  await ended;
}


before(async () => {
  if (!exe) return;
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'tessel-dev-e2e-'));
  simDir = path.join(home, 'sim');
  await fs.mkdir(simDir);
  await fs.writeFile(path.join(simDir, 'machine.json'), JSON.stringify(machine));
  browser = await launchBrowser();
});

after(() => endRun({ browser, children, home }));

test('the element stores the chosen desktop and the next start puts the window there', T, async () => {
  const first = start();
  const page = await browser.newPage({ viewport: { width: 1120, height: 780 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(await first.url);
  await page.waitForSelector('#devSlot dev-settings-entry');
  const entry = page.locator('dev-settings-entry');
  await entry.locator('.badge').click();
  await page.waitForFunction(() => document.querySelector('dev-settings-entry')._status === 'ready');
  const rows = await entry.locator('.row .screen').allTextContents();
  assert.deepEqual(rows.map((r) => r.replace(/\s+/g, ' ').trim()), ['不固定', '屏幕 1主屏内建视网膜显示器', '屏幕 2DELL U2720Q']);
  assert.equal(await entry.locator('.dot[aria-label="窗口在这"]').count(), 1);

  await entry.locator('label.choice:has(input[data-uuid="S-1"])').click();
  await waitFor(async () => (await fs.readFile(path.join(simDir, 'effects.log'), 'utf8').catch(() => '')).includes('identify 2 "屏幕 2 · 桌面 1"'));
  // The dialog stays inside the window at both sizes.
  const dialogInside = () => entry.locator('dialog').evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  });
  if (shots) await fs.mkdir(shots, { recursive: true });
  for (const viewport of [{ width: 1120, height: 780 }, { width: 760, height: 560 }]) {
    await page.setViewportSize(viewport);
    assert.equal(await dialogInside(), true, `the dialog at ${viewport.width}x${viewport.height}`);
    if (shots) await page.screenshot({ path: path.join(shots, `dev-${viewport.width}x${viewport.height}.png`) });
  }
  await entry.locator('[data-act="save"]').click();
  const file = path.join(home, 'Library/Application Support/com.brindle.tessel/dev_window_space.json');
  assert.equal(await waitFor(() => fs.readFile(file, 'utf8').catch(() => null)), '{"space_uuid":"S-1"}');
  assert.deepEqual(errors, []);
  await page.close();
  await quit(first);

  const second = start();
  await second.url;
  await waitFor(() => second.stderrText.includes('[开发版固定桌面] 主窗口已放到桌面 11，未抢焦点'));
  const effects = await fs.readFile(path.join(simDir, 'effects.log'), 'utf8');
  assert.ok(effects.includes('space-move 101 11'));
  await quit(second);
});
