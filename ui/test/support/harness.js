// Browser test harness: a static server for the built page set (and, under /__src/, the
// unbundled sources of the same pages, so a test can reach a module of the running
// window), Debian's Chromium driven by playwright-core, and pages with the fake bridge.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { fakeBridge, visibilitySwitch } from './fake-bridge.js';
import { configProblem } from './config-shape.js';
import { installLayoutProbe } from './layout-probe.js';
import { sampleConfig } from '../../src/shared/preview.js';

export const uiRoot = path.resolve(import.meta.dirname, '../..');
const distRoot = path.join(uiRoot, 'dist');
export const bridgeGlobal = '__TESSEL_BRIDGE__';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Only the pages and their sources are served from the source tree.
const sourcePath = /^\/(index\.html|cheat\.html|src\/[\w./-]+|test\/fixtures\/[\w./-]+)$/;

export async function startServer() {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname);
    let base = distRoot;
    if (rel.startsWith('/__src/')) {
      base = uiRoot;
      rel = rel.slice('/__src'.length);
      if (!sourcePath.test(rel)) rel = null;
    }
    if (rel === '/') rel = '/index.html';
    const file = rel && path.join(base, path.normalize(rel));
    if (!file || !file.startsWith(base + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await fs.readFile(file);
      res.writeHead(200, {
        'content-type': contentTypes[path.extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Playwright starts every browser with a fresh temporary profile of its own.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

export function baseConfig() {
  const cfg = structuredClone(sampleConfig);
  cfg.seq = 9;
  cfg.mine = [cfg.mine[0]];
  cfg.launch = [];
  cfg.kb = 'mac-us';
  return cfg;
}

export function grantedStatus(extra = {}) {
  return {
    accessibility: true, inputMonitoring: true, running: true, version: '0.9.0',
    dev: false, osMajor: 14, autostart: false, secure: null, ...extra,
  };
}

function defaultAnswers() {
  return {
    get_config: { value: baseConfig() },
    get_status: { value: grantedStatus() },
    list_keyboards: { value: [] },
    tutorial_dir: { value: '/Applications/Keyloft.app/Contents/Resources/tutorials' },
    list_apps: { value: [] },
    permission_guide_autostart: { value: 'opened' },
    open_permission_guide: { value: 'opened' },
    cheat_current: { value: null },
  };
}

// Fake timers that stand still until the test moves them. The clock runs between the two
// calls, so it is paused a minute ahead rather than where it started.
export async function freezeClock(page) {
  await page.clock.install({ time: 1_000_000 });
  await page.clock.pauseAt(1_060_000);
}

// Opens one document in a fresh browser context. `bridge: false` opens it as an ordinary
// browser would (preview mode); `source: true` serves the unbundled sources; `probe: true`
// puts the layout probe in front of it.
export async function openPage(env, {
  doc = 'index.html', hash = '', bridge = true, answers = {}, clock = true,
  viewport = { width: 1120, height: 780 }, source = false, probe = false,
} = {}) {
  const context = await env.browser.newContext({ viewport });
  context.setDefaultTimeout(20_000);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err));
  await page.addInitScript(visibilitySwitch);
  if (bridge) {
    await page.addInitScript(fakeBridge, {
      answers, defaults: defaultAnswers(), configProblemSource: configProblem.toString(), globalName: bridgeGlobal,
    });
  }
  if (clock) await freezeClock(page);
  if (probe) await page.addInitScript(installLayoutProbe);
  await page.goto(`${env.origin}${source ? '/__src' : ''}/${doc}${hash}`);
  if (doc === 'index.html') await page.waitForSelector('.page.on, .loading', { state: 'attached' });
  return page;
}

// One server and one browser per test file.
export async function setUp() {
  const [server, browser] = await Promise.all([startServer(), launchBrowser()]);
  return {
    origin: server.origin,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Clicks an element of the settings window's main area once the page has answered the scroll
// that brings it into view. Scrolled past 8px, the page head turns compact on the next frame
// and everything below it moves up by some 50px; Playwright scrolls and presses at once, so on a
// busy machine that move can come between press and release, the release lands on another
// element and the click goes to an ancestor of both, where no marker takes it.
export async function clickInMain(page, selector) {
  const target = await page.waitForSelector(selector);
  await target.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  await page.waitForFunction(() => {
    const main = document.querySelector('.main');
    return main.classList.contains('scrolled') === main.scrollTop > 8;
  });
  await page.click(selector);
}

// Opens the key editor from an element of the main area. The panel moved the page under the
// pointer; a help pop-up it now hovers would cover it, so the pointer leaves.
export async function openKeyEditor(page, selector) {
  await clickInMain(page, selector);
  await page.waitForSelector('.kp.open');
  await page.mouse.move(1, 1);
}

export const calls = (page, name) => page.evaluate((n) => window.__fake.calls.filter((c) => !n || c.name === n), name);
// The settings object of the last save, or undefined before any.
export const lastSaved = async (page) => (await calls(page, 'save_config')).at(-1)?.args.cfg;
export const emit = (page, event, payload = null) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
