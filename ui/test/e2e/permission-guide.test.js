// End to end: tessel from Keyloft.app on a simulated machine that lacks Accessibility trust.
// The settings window shows what is missing, "去开启" starts the real guide beside tessel, and
// a grant made in the simulated System Settings reaches the open window without a reload.
// Runs when TESSEL_EXE names the program; the bundle must then be in the same build folder,
// or TESSEL_BUNDLE names it. TESSEL_E2E_SHOTS names a folder to keep screenshots in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, uiRoot } from '../support/harness.js';
import { endRun, waitFor, waitForUrl } from '../support/tessel.js';

const exe = process.env.TESSEL_EXE;
const bundle = process.env.TESSEL_BUNDLE
  || (exe && path.resolve(path.dirname(exe), '../../../Keyloft.app'));
const bundleTessel = bundle && path.join(bundle, 'Contents/MacOS/tessel');
// Without the program there is nothing to run; with it, the build has laid out the bundle
// beside it, so a missing bundle is a fault, not a reason to skip.
const skip = exe ? false : 'TESSEL_EXE is not set';
const T = { timeout: 180_000, skip };
const shots = process.env.TESSEL_E2E_SHOTS;
const sizes = [{ width: 1120, height: 780 }, { width: 760, height: 560 }];

let home;
let simDir;
let child;
let url;
let browser;



async function readOr(file, fallback) {
  try {
    return await fs.readFile(file, 'utf8');
  } catch {
    return fallback;
  }
}

// The guide writes what its windows do to the machine's journal; its window coming to the
// front means it runs and watches System Settings.
async function guideShown() {
  return (await readOr(path.join(simDir, 'journal.jsonl'), '')).includes('"op":"makeKeyAndOrderFront"');
}

async function grant(kind) {
  // Written aside and moved in, so neither program sees half a state.
  const dir = path.join(simDir, 'permissions');
  await fs.writeFile(path.join(dir, `${kind}.new`), '');
  await fs.rename(path.join(dir, `${kind}.new`), path.join(dir, kind));
}

async function shoot(page, name) {
  if (!shots) return;
  await fs.mkdir(shots, { recursive: true });
  const { width, height } = page.viewportSize();
  await page.screenshot({ path: path.join(shots, `${name}-${width}x${height}.png`) });
}

function alertState(page) {
  return page.evaluate(() => ({
    alert: !document.getElementById('permAlert').hidden,
    bad: document.getElementById('permBtn').classList.contains('bad'),
    text: document.getElementById('permText').textContent,
    ax: document.querySelector('.permState[data-perm="ax"]').textContent,
    im: document.querySelector('.permState[data-perm="im"]').textContent,
  }));
}

before(async () => {
  if (skip) return;
  assert.ok(existsSync(bundleTessel), `${bundleTessel} is missing: the build lays out Keyloft.app beside tessel`);
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'tessel-guide-e2e-'));
  simDir = path.join(home, 'sim');
  await fs.mkdir(simDir);
  await fs.writeFile(path.join(simDir, 'machine.json'), JSON.stringify({ trusted: false, inputMonitoring: true }));
  // The guide was offered on an earlier start and not taken up, so the window does not start
  // it by itself: here it is the user's "去开启" that does.
  const appDir = path.join(home, 'Library/Application Support/com.brindle.tessel');
  await fs.mkdir(appDir, { recursive: true });
  await fs.writeFile(path.join(appDir, 'permission_guide.json'),
    JSON.stringify({ seen: ['accessibility', 'inputMonitoring'], granted: ['inputMonitoring'] }));
  child = spawn(bundleTessel, [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      TESSEL_SIM_DIR: simDir,
      // The guide measures its text with the tests' fixed fonts instead of building a cache.
      FONTCONFIG_FILE: path.join(uiRoot, '../tests/guide/data/fonts.conf'),
    },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  [url, browser] = await Promise.all([waitForUrl(child), launchBrowser()]);
});

after(() => endRun({ browser, children: [child], home }));

test('"去开启" starts the guide and a grant in System Settings turns the open window green', T, async () => {
  const pages = [];
  const errors = [];
  for (const viewport of sizes) {
    const page = await browser.newPage({ viewport });
    page.on('pageerror', (err) => errors.push(err));
    await page.goto(`${url}#settings`);
    await page.waitForSelector('#page-settings.on');
    const shown = await waitFor(async () => {
      const s = await alertState(page);
      return s.alert && s.ax === '未开启' ? s : null;
    });
    assert.deepEqual(shown, { alert: true, bad: true, text: '还差 1 项权限', ax: '未开启', im: '✓ 已开启' });
    // Marks this document, so a reload would show.
    await page.evaluate(() => { window.__sameDocument = true; });
    await shoot(page, 'guide-before');
    pages.push(page);
  }
  assert.equal(await guideShown(), false, 'the guide waits for the user');

  await pages[0].click('#permAlert [data-action="guide"]');
  await waitFor(guideShown, 60_000);
  await grant('accessibility');

  for (const page of pages) {
    const after = await waitFor(async () => {
      const s = await alertState(page);
      return !s.alert && !s.bad ? s : null;
    });
    assert.deepEqual(after, { alert: false, bad: false, text: '权限已开启', ax: '✓ 已开启', im: '✓ 已开启' });
    assert.equal(await page.evaluate(() => window.__sameDocument), true, 'no reload');
    await shoot(page, 'guide-after');
  }
  assert.deepEqual(errors, []);
});
