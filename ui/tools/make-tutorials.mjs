// Records the tutorial videos and posters from the real settings window: starts tessel on a
// simulated machine with a fresh HOME, drives the window through each tutorial's steps in
// Chromium with Playwright's video recording, and turns each recording into a small mp4 and
// a jpg poster with ffmpeg.
//
//   node ui/tools/make-tutorials.mjs <tessel> [out-dir [tutorial-id...]]
//
// Playwright records through an ffmpeg of its own; the system's ffmpeg stands in for it.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';
import { tutorialDurations } from '../src/settings/tutorials-data.js';

const run = promisify(execFile);
const uiRoot = path.resolve(import.meta.dirname, '..');
const repoRoot = path.resolve(uiRoot, '..');
const viewport = { width: 1120, height: 780 };
// Three quarters of the window: the text stays readable in the player and each file small.
const outWidth = 840;

const [exe, outDir = path.join(repoRoot, 'tutorials'), ...only] = process.argv.slice(2);
if (!exe) {
  console.error('usage: make-tutorials.mjs <tessel> [out-dir [tutorial-id...]]');
  process.exit(2);
}

async function playwrightWithSystemFfmpeg(work) {
  const browsers = JSON.parse(await fs.readFile(path.join(uiRoot, 'node_modules/playwright-core/browsers.json'), 'utf8'));
  const { revision } = browsers.browsers.find((b) => b.name === 'ffmpeg');
  const dir = path.join(work, 'pw', `ffmpeg-${revision}`);
  await fs.mkdir(dir, { recursive: true });
  const { stdout } = await run('sh', ['-c', 'command -v ffmpeg']);
  await fs.symlink(stdout.trim(), path.join(dir, 'ffmpeg-linux'));
  process.env.PLAYWRIGHT_BROWSERS_PATH = path.join(work, 'pw');
  const { launchBrowser } = await import('../test/support/harness.js');
  return launchBrowser();
}

function startTessel(home, simDir) {
  const child = spawn(exe, [], { env: { PATH: process.env.PATH, HOME: home, TESSEL_SIM_DIR: simDir }, stdio: ['pipe', 'pipe', 'ignore'] });
  const url = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (/^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/.test(line)) resolve(line);
    });
    child.on('exit', (code) => reject(new Error(`tessel ended early with ${code}`)));
  });
  return { child, url };
}

// A visible pointer: headless recordings show no cursor, and a beginner follows the hand.
function pointer() {
  addEventListener('DOMContentLoaded', () => {
    const dot = document.createElement('div');
    dot.style.cssText = 'position:fixed;left:-40px;top:-40px;width:22px;height:22px;margin:-11px 0 0 -11px;border-radius:50%;'
      + 'background:#1B233355;border:2px solid #fff;box-shadow:0 2px 6px #0004;z-index:2147483647;pointer-events:none;transition:transform .12s';
    document.body.append(dot);
    addEventListener('mousemove', (e) => { dot.style.left = `${e.clientX}px`; dot.style.top = `${e.clientY}px`; }, true);
    addEventListener('mousedown', () => { dot.style.transform = 'scale(.7)'; }, true);
    addEventListener('mouseup', () => { dot.style.transform = ''; }, true);
  });
}

// Until the program lists installed applications, the picker offers the running ones of the
// recording's machine, so the tutorials show a picker with something in it.
async function fillEmptyAppList(page, seed) {
  await page.route('**/ipc/list_apps', async (route) => {
    const response = await route.fetch();
    const apps = await response.json().catch(() => null);
    const filled = Array.isArray(apps) && apps.length === 0
      ? seed.apps.filter((a) => a.bundle !== 'com.apple.finder').map(({ bundle, name, path: p }) => ({ bundle, name, path: p, icon: '' }))
      : apps;
    await route.fulfill({ response, json: filled });
  });
}

function actions(page) {
  const pause = (ms) => page.waitForTimeout(ms);
  return {
    pause,
    async click(selector, after = 900) {
      const box = await page.locator(selector).first().boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 14 });
      await pause(250);
      await page.mouse.down();
      await pause(90);
      await page.mouse.up();
      await pause(after);
    },
    async press(key, after = 900) {
      await page.keyboard.press(key);
      await pause(after);
    },
    // A native select's list is not part of the recording, so the pointer goes to it and
    // the choice is made without opening it.
    async select(selector, value, after = 1200) {
      const box = await page.locator(selector).first().boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 14 });
      await pause(500);
      await page.selectOption(selector, value);
      await pause(after);
    },
    go: async (hash, after = 1200) => {
      await page.evaluate((h) => { location.hash = h; }, hash);
      await pause(after);
    },
  };
}

// Each script returns when its last step is on screen; that moment is the poster.
const scripts = {
  async 'three-ways'(a) {
    await a.go('#mine');
    await a.click('#bigKb .k[data-code="F4"]', 1400);
    await a.click('[data-kp-quick="0"]', 1600);
    await a.click('[data-kp-how="double"]', 1000);
    await a.click('[data-kp-quick="5"]', 1600);
    await a.click('[data-kp-how="hold"]', 1000);
    await a.click('[data-kp-tab="app"]', 1000);
    await a.click('[data-kp="pick-app"]', 1200);
    await a.click('#picker [data-pick-bundle="com.tencent.xinWeChat"]', 1600);
  },
  async 'voice-key'(a) {
    await a.go('#mine');
    await a.click('[data-action="edit"]', 1000);
    await a.press('ShiftRight', 1600);
    await a.click('[data-kp-how="tap"]', 800);
    await a.click('.kp-other[data-kp="record-target"]', 1000);
    await a.press('F1', 1800);
  },
  async 'per-app'(a) {
    await a.go('#apps');
    await a.click('[data-action="addapp"]', 1200);
    await a.click('#picker [data-pick-bundle="com.example.stargame"]', 1400);
    await a.click('[data-app-pause]', 1600);
  },
  async 'mouse-side'(a) {
    await a.go('#mouse');
    await a.click('#mouseSw', 1400);
    await a.select('[data-mouse-sel="2"]', 'mission', 1400);
  },
};

async function record(browser, url, seed, id, work) {
  const videoDir = path.join(work, `video-${id}`);
  const context = await browser.newContext({ viewport, recordVideo: { dir: videoDir, size: viewport } });
  await context.addInitScript(pointer);
  const page = await context.newPage();
  await fillEmptyAppList(page, seed);
  const started = Date.now();
  await page.goto(url);
  await page.waitForSelector('.page.on');
  await page.waitForTimeout(800);
  const from = (Date.now() - started) / 1000;
  await scripts[id](actions(page));
  const posterAt = (Date.now() - started) / 1000 - 0.3;
  await page.waitForTimeout(1500);
  await context.close();
  return { webm: await page.video().path(), from, posterAt };
}

async function encode({ webm, from, posterAt }, id) {
  const seconds = tutorialDurations[id];
  const scale = `scale=${outWidth}:-2:flags=lanczos`;
  await run('ffmpeg', ['-v', 'error', '-y', '-ss', String(from), '-i', webm,
    '-vf', `${scale},fps=15,tpad=stop_mode=clone:stop_duration=${seconds}`, '-t', String(seconds),
    '-c:v', 'libx264', '-preset', 'veryslow', '-crf', '30', '-tune', 'stillimage', '-pix_fmt', 'yuv420p',
    '-movflags', '+faststart', '-an', path.join(outDir, `${id}.mp4`)]);
  await run('ffmpeg', ['-v', 'error', '-y', '-ss', String(posterAt), '-i', webm, '-frames:v', '1',
    '-vf', scale, '-q:v', '5', path.join(outDir, `${id}.jpg`)]);
}

const work = await fs.mkdtemp(path.join(os.tmpdir(), 'tutorials-'));
const seed = JSON.parse(await fs.readFile(path.join(uiRoot, 'tools/tutorial-machine.json'), 'utf8'));
const browser = await playwrightWithSystemFfmpeg(work);
await fs.mkdir(outDir, { recursive: true });
try {
  for (const id of Object.keys(scripts).filter((x) => only.length === 0 || only.includes(x))) {
    // A fresh program per tutorial, so each starts from the native defaults.
    const home = path.join(work, `home-${id}`);
    const simDir = path.join(home, 'sim');
    await fs.mkdir(simDir, { recursive: true });
    await fs.copyFile(path.join(uiRoot, 'tools/tutorial-machine.json'), path.join(simDir, 'machine.json'));
    const tessel = startTessel(home, simDir);
    try {
      const recording = await record(browser, await tessel.url, seed, id, work);
      await encode(recording, id);
    } finally {
      tessel.child.kill('SIGTERM');
    }
    const sizes = await Promise.all(['mp4', 'jpg'].map(async (ext) => (await fs.stat(path.join(outDir, `${id}.${ext}`))).size));
    console.log(`${id}: mp4 ${Math.round(sizes[0] / 1024)} KB, jpg ${Math.round(sizes[1] / 1024)} KB`);
  }
} finally {
  await browser.close();
  await fs.rm(work, { recursive: true, force: true });
}
