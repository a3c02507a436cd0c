// End to end: the real tessel serves the page set to a real browser. Runs when TESSEL_EXE
// names the program (the project's test script sets it); skipped otherwise.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, clickInMain } from '../support/harness.js';
import {
  endRun, openAppsPage, openPicker, pickerIcons, pickerNames, savedConfig, seededPickerNames, startTessel, waitFor,
} from '../support/tessel.js';

const exe = process.env.TESSEL_EXE;
const T = { timeout: 120_000, skip: exe ? false : 'TESSEL_EXE is not set' };

let home;
let child;
let url;
let browser;

before(async () => {
  if (!exe) return;
  let started;
  // The seeded machine's installed applications, read where they lie in the repository.
  ({ home, child, url: started } = await startTessel(exe, 'tessel-e2e-', { machine: 'disk' }));
  [url, browser] = await Promise.all([started, launchBrowser()]);
});

after(() => endRun({ browser, children: [child], home }));

test('the real program serves the window, which is not in preview mode and saves an edit', T, async () => {
  const page = await browser.newPage({ viewport: { width: 1120, height: 780 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(url);
  await page.waitForSelector('.page.on');
  assert.equal(await page.evaluate(() => typeof window.__TESSEL_BRIDGE__), 'object');
  await waitFor(async () => (await page.textContent('#brandVer')) === 'v0.9.0');

  await page.click('#page-mine .pauseBtn');
  const saved = await savedConfig(home, (cfg) => cfg.paused === true);
  assert.equal(saved.paused, true);
  assert.deepEqual(errors, []);
});

test('the picker lists the installed applications with their icons, and a chosen one is saved', T, async () => {
  const { page, errors } = await openAppsPage(browser, url);
  const names = await openPicker(page);
  assert.deepEqual(names, seededPickerNames);
  const icons = await pickerIcons(page, names.length);
  assert.equal(icons.length, names.length);

  await page.fill('#picker input', 'chrome');
  assert.deepEqual(await pickerNames(page), ['Google Chrome']);
  await page.click('#picker .app-item');

  const saved = await savedConfig(home, (cfg) => cfg.apps?.length);
  assert.deepEqual(saved.apps, [
    { bundle: 'com.google.Chrome', name: 'Google Chrome', path: '/Applications/Google Chrome.app', paused: false },
  ]);
  const badge = await page.waitForSelector('#page-apps .app-item.on img');
  await waitFor(() => badge.evaluate((img) => img.complete && img.naturalWidth === 128));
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
    await clickInMain(page, `.tut-card[data-tut="${id}"]`);
    const duration = await waitFor(() => page.$eval('#layer video', (v) => (v.error ? -1 : v.readyState >= 1 ? v.duration : 0)), 30_000);
    assert.ok(duration > 0, `${id}: video duration ${duration}`);
    assert.ok(await page.$eval('#layer video', (v) => v.videoWidth > 0), `${id}: video frames`);
    await page.click('#layer .modal-foot [data-action="closeLayer"]');
  }
  await page.close();
});
