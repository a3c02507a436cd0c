// End to end: a line typed at the real tessel's terminal while the settings window is open
// changes the settings outside the window, as another writer would. The window shows the new
// settings, and an edit made in it afterwards keeps them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { savedConfig, startRun, waitFor } from '../support/tessel.js';

const exe = process.env.TESSEL_EXE;
const T = { timeout: 120_000, skip: exe ? false : 'TESSEL_EXE is not set' };

let run;
let home;
let child;
let url;
let browser;
let lines;

before(async () => {
  if (!exe) return;
  run = await startRun(exe, 'tessel-terminal-', { machine: 'empty' });
  ({ home, child, url, browser, lines } = run);
});

after(() => run?.end());

const cardsOn = (page) => page.$$eval('#qsGrid .qs-card.on', (els) => els.map((e) => e.dataset.sceneCard));

test('a settings line reaches the open window, and the window\'s next edit keeps it', T, async () => {
  const page = await browser.newPage({ viewport: { width: 1120, height: 780 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(url);
  await page.waitForSelector('#qsGrid .qs-card');
  assert.deepEqual(await cardsOn(page), []);

  child.stdin.write('settings {"scenes":{"lock":true,"shot":true}}\n');
  await waitFor(async () => (await cardsOn(page)).length === 2, 15_000,
    () => `; tessel said:\n${lines.slice(-10).join('\n')}`);
  assert.deepEqual(await cardsOn(page), ['lock', 'shot']);

  await page.click('#qsGrid [data-scene-sw="caps"]');
  const saved = await savedConfig(home, (cfg) => cfg.scenes.caps === true);
  assert.deepEqual([saved.scenes.lock, saved.scenes.shot, saved.scenes.caps], [true, true, true]);
  assert.deepEqual(errors, []);
  await page.close();
});
