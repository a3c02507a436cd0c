// Helpers for the end-to-end tests that run the real tessel.
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { launchBrowser } from './harness.js';

// The settings-window URL that tessel prints on start; `onLine` sees every line of its output.
export function waitForUrl(proc, onLine = () => {}) {
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).on('line', (line) => {
      onLine(line);
      const m = line.match(/^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/);
      if (m) resolve(m[0]);
    });
    proc.on('exit', (code) => reject(new Error(`tessel ended early with ${code}`)));
  });
}

// Polls `check` until it gives a truthy value; `context` adds to the time-out message.
export async function waitFor(check, ms = 30_000, context = () => '') {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out${context()}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Ends a run: the browser, every tessel still running (asked to quit, then waited for), and the
// temporary home folder.
export async function endRun({ browser, children = [], home }) {
  await browser?.close();
  for (const child of children) {
    if (child && child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
  }
  if (home) await fs.rm(home, { recursive: true, force: true });
}

const seedMachine = path.resolve(import.meta.dirname, '../../../seed/machine');

// Starts tessel in a fresh HOME with its machine folder in it; `onLine` sees every line of its
// output. The machine is a copy of the repository's seeded one ('seeded'), one that reads only
// the seeded applications where they lie in the repository ('disk'), or an empty one ('empty').
export async function startTessel(exe, prefix, { machine = 'seeded', onLine } = {}) {
  const home = await fs.mkdtemp(path.join(os.tmpdir(), prefix));
  const simDir = path.join(home, 'sim');
  if (machine === 'seeded') {
    await fs.cp(seedMachine, simDir, { recursive: true });
  } else {
    await fs.mkdir(simDir);
    if (machine === 'disk') {
      await fs.writeFile(path.join(simDir, 'machine.json'), JSON.stringify({ disk: path.join(seedMachine, 'disk') }));
    }
  }
  const child = spawn(exe, [], {
    env: { PATH: process.env.PATH, HOME: home, TESSEL_SIM_DIR: simDir },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  return { home, child, url: waitForUrl(child, onLine) };
}

// Starts tessel as `startTessel` does, with a browser beside it; `lines` keeps every line
// tessel prints, and `end` ends the run.
export async function startRun(exe, prefix, options = {}) {
  const lines = [];
  const { home, child, url } = await startTessel(exe, prefix, { ...options, onLine: (line) => lines.push(line) });
  const [address, browser] = await Promise.all([url, launchBrowser()]);
  return { home, child, url: address, browser, lines, end: () => endRun({ browser, children: [child], home }) };
}

// A page of the settings window at the apps page; `errors` collects what the page throws.
export async function openAppsPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1120, height: 780 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(`${url}#apps`);
  await page.waitForSelector('#page-apps.on');
  return { page, errors };
}

export const pickerNames = (page) =>
  page.$$eval('#picker .app-item span', (els) => els.map((e) => e.textContent));

// Opens the application picker of the apps page. The listing arrives from the blocking pool and
// the picker shows it once it is there: resolves to the names shown then.
export function openPicker(page) {
  return waitFor(async () => {
    await page.click('#page-apps [data-action="addapp"]');
    const shown = await pickerNames(page);
    return shown.length > 0 ? shown : null;
  });
}

// Resolves to the widths of the picker's icons once there are `count`, each loaded at 128.
export function pickerIcons(page, count) {
  return waitFor(async () => {
    const sizes = await page.$$eval('#picker .app-item img', (imgs) =>
      imgs.map((img) => (img.complete ? img.naturalWidth : 0)));
    return sizes.length === count && sizes.every((w) => w === 128) ? sizes : null;
  });
}

// The settings tessel saved under `home`, once `ready` holds for them.
export function savedConfig(home, ready) {
  const file = path.join(home, 'Library/Application Support/com.brindle.tessel/config.json');
  return waitFor(async () => {
    try {
      const cfg = JSON.parse(await fs.readFile(file, 'utf8'));
      return ready(cfg) ? cfg : null;
    } catch {
      return null;
    }
  });
}

// The seeded machine's applications as the picker lists them: by lower-case name, byte for
// byte, so Latin names come first, iTerm among them.
export const seededPickerNames = [
  'Adobe Photoshop 2024', 'DingTalk Work', 'Google Chrome', 'iTerm', 'Safari浏览器',
  'Visual Studio Code', '备忘录', '微信', '文本编辑', '日历', '系统设置', '终端', '网易云音乐',
  '访达', '迅雷', '音乐', '预览', '飞书',
];
