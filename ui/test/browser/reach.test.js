// Everything a person needs stays within reach at the smallest window (760×560) and the
// designed one (1120×780): the key editor keeps its head and foot in view and scrolls its
// body, the per-application page keeps its buttons on one line beside the editor, the cheat
// page's list sticks below the compact head, the tutorial video keeps its controls inside the
// dialog, step titles read as one line of text, and a toast covers nothing the person needs.
// Positions and sizes are measured in the browser; screenshots are written for a person.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { setUp, openPage, emit, clickInMain } from '../support/harness.js';
import { sampleConfig, sampleInstalledApps, sampleRunningApps } from '../../src/shared/preview.js';

const T = { timeout: 120_000 };
const shots = process.env.UI_SHOTS_DIR || '/tmp/ui-shots';
const sizes = [{ width: 1120, height: 780 }, { width: 760, height: 560 }];

let env;
before(async () => {
  env = await setUp();
  await fs.mkdir(shots, { recursive: true });
});
after(async () => env?.close());

function sample() {
  const cfg = structuredClone(sampleConfig);
  cfg.kb = 'mac-us';
  cfg.curApp = 'com.google.Chrome';
  return cfg;
}

const answers = {
  get_config: { value: sample() },
  list_apps: { value: sampleInstalledApps },
  cheat_apps: { value: { front: 'com.apple.Safari', apps: sampleRunningApps } },
  // Long enough that the list beside it has room to stick.
  cheat_system: {
    value: ['截屏', '输入法', '调度中心', '辅助功能'].map((name) => ({
      name, items: Array.from({ length: 12 }, (_, i) => ({ title: `${name}的第 ${i + 1} 项`, keys: '⌃ ⌘ 1', on: true })),
    })),
  },
};

const box = (page, selector) => page.$eval(selector, (el) => {
  const r = el.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };
});

// The main area scrolled far enough for the compact head; the page is made tall enough.
async function scrollMain(page, top) {
  await page.evaluate((y) => {
    const main = document.querySelector('.main');
    if (!document.getElementById('tallEnough')) {
      main.querySelector('.page.on').insertAdjacentHTML('beforeend', '<div id="tallEnough" style="height:1600px"></div>');
    }
    main.scrollTop = y;
    main.dispatchEvent(new Event('scroll'));
  }, top);
  await page.waitForTimeout(300);
}

// How many lines the element's text runs over.
const textLines = (page, selector) => page.$eval(selector, (el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
});

for (const viewport of sizes) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`the key editor at ${size} keeps its head and foot in view and scrolls only its body`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport, answers, clock: false });
    await clickInMain(page, '#bigKb .k[data-code="ShiftRight"]');
    await page.waitForSelector('.kp.open');
    await emit(page, 'key-taken', { code: 'ShiftRight', apps: ['某输入法'], taken: true });
    await page.click('[data-kp-tab="fn"]');
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}/keyeditor-longest-${size}.png` });
    const inView = async () => {
      const head = await box(page, '.kp-head');
      const close = await box(page, '.kp [data-kp="close"]');
      const foot = await box(page, '.kp-foot');
      const clear = await box(page, '.kp-foot [data-kp="clear"]');
      return { head: head.top >= 0, close: close.top >= 0 && close.bottom <= viewport.height,
        foot: foot.bottom <= viewport.height + 0.5, clear: clear.bottom <= viewport.height };
    };
    const all = { head: true, close: true, foot: true, clear: true };
    assert.deepEqual(await inView(), all, 'with the function list open');
    assert.ok(await page.$eval('.kp-body', (el) => el.scrollHeight > el.clientHeight), 'the body scrolls');

    // Scrolled to its end, the head stays; a choice there keeps the body where it was.
    await page.$eval('.kp-body', (el) => { el.scrollTop = el.scrollHeight; });
    assert.deepEqual(await inView(), all, 'with the body scrolled to its end');
    const scrolled = await page.$eval('.kp-body', (el) => el.scrollTop);
    // Clicked in place: the test's own pointer would scroll the row into view first.
    await page.$eval('.kp-fn:last-child', (el) => el.click());
    await page.waitForSelector('.kp-fn:last-child.on');
    assert.equal(await page.$eval('.kp-body', (el) => el.scrollTop), scrolled, 'a redraw keeps the body\'s scroll');
    await page.screenshot({ path: `${shots}/keyeditor-longest-scrolled-${size}.png` });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`step titles at ${size} read as one line of text, without gaps around the key`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport, answers, clock: false });
    await page.click('#bigKb .k[data-code="F4"]');
    await page.waitForSelector('.kp.open');
    const gaps = await page.evaluate(() => {
      const rectOf = (node, from, to) => {
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        return range.getBoundingClientRect();
      };
      const h3 = [...document.querySelectorAll('.kp-step h3')].find((el) => el.textContent.includes('变成什么'));
      const key = h3.querySelector('b');
      const after = [...h3.querySelectorAll('*'), h3].flatMap((el) => [...el.childNodes])
        .find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.startsWith('，'));
      const now = document.querySelector('.kp-now');
      const label = now.querySelector('.kp-now-l').getBoundingClientRect();
      const value = now.querySelector('b').getBoundingClientRect();
      return {
        title: h3.textContent,
        beforeComma: Math.round(rectOf(after, 0, 1).left - key.getBoundingClientRect().right),
        afterLabel: Math.round(value.left - label.right),
      };
    });
    assert.deepEqual(gaps, { title: '2按一下 F4，变成什么？', beforeComma: 0, afterLabel: 0 });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`the per-application page at ${size} keeps its buttons on one line beside the key editor`, T, async () => {
    const page = await openPage(env, { hash: '#apps', viewport, answers, clock: false });
    await page.waitForSelector('#appDetail .add-row');
    await page.click('#appDetail .add-row');
    await page.waitForSelector('.kp.open');
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}/apps-keyeditor-${size}.png` });
    // Beside the floating panel the page is covered; what counts is the page as laid out.
    assert.deepEqual({
      add: await textLines(page, '#appDetail .add-row'),
      head: await textLines(page, '#page-apps .head-act .btn'),
      list: await textLines(page, '#appList .add-row'),
    }, { add: 1, head: 1, list: 1 });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`the cheat page at ${size} scrolled: the compact head stays one line and covers no list entry`, T, async () => {
    const page = await openPage(env, { hash: '#cheat', viewport, answers, clock: false });
    await page.click('#cheatLeft [data-cheat="sys"]');
    await page.waitForSelector('#cheatCols .gcard');
    await scrollMain(page, 400);
    await page.screenshot({ path: `${shots}/cheat-scrolled-${size}.png` });
    const head = await box(page, '#page-cheat .head');
    const title = await box(page, '#page-cheat .head h1');
    const refresh = await box(page, '#page-cheat [data-cheat-refresh]');
    assert.ok(head.height <= 90, `compact head ${head.height}px high`);
    assert.ok(Math.abs((title.top + title.bottom) / 2 - (refresh.top + refresh.bottom) / 2) <= 1.5, 'title and button on one centre line');
    // Both pages are wide enough for the list to stand beside the cards.
    const list = await box(page, '#cheatLeft');
    assert.ok(list.top >= head.bottom, `the list sticks at ${list.top}, below the head's ${head.bottom}`);
    assert.ok(list.bottom <= viewport.height, 'the list ends inside the window');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`the tutorial dialog at ${size} shows the whole video, its controls inside the dialog`, T, async () => {
    const page = await openPage(env, { hash: '#tutorials', viewport, answers, clock: false });
    await page.click('.tut-card[data-tut="three-ways"]');
    await page.waitForSelector('.tut-body video');
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}/tutorial-video-${size}.png` });
    const video = await box(page, '.tut-body video');
    const body = await box(page, '.tut-modal .modal-body');
    const foot = await box(page, '.tut-modal .modal-foot');
    assert.ok(video.top >= body.top && video.bottom <= body.bottom, `video ${video.top}–${video.bottom} inside the body ${body.top}–${body.bottom}`);
    assert.ok(video.bottom <= foot.top, 'above the button bar');
    assert.ok(await page.$eval('.tut-body video', (el) => el.getBoundingClientRect().width >= 300), 'still large enough to follow');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test(`a toast at ${size} covers neither the alerts, the head's buttons nor the key editor`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport, answers, clock: false });
    await page.waitForSelector('#bigKb svg');
    const covered = () => page.evaluate(() => {
      const t = document.getElementById('toast').getBoundingClientRect();
      const hits = (r) => r.width > 0 && r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom;
      const needed = document.querySelectorAll('.alert:not([hidden]), .page.on .head h1, .page.on .head-act > *, .kp.open');
      return [...needed].filter((el) => hits(el.getBoundingClientRect())).map((el) => el.textContent.trim().slice(0, 12));
    });
    await page.click('#page-mine .pauseBtn');
    await page.waitForSelector('#toast.show');
    await page.waitForTimeout(450);
    await page.screenshot({ path: `${shots}/toast-pause-${size}.png` });
    assert.deepEqual(await covered(), [], 'the pause alert and the head');
    await page.click('#pauseAlert [data-action="pause"]');
    await scrollMain(page, 400);
    await page.click('#page-mine .pauseBtn');
    await page.waitForTimeout(450);
    await page.screenshot({ path: `${shots}/toast-scrolled-${size}.png` });
    assert.deepEqual(await covered(), [], 'the compact head');
    const title = await box(page, '#page-mine .head h1');
    const button = await box(page, '#page-mine .head-act [data-action="test"]');
    assert.ok(Math.abs((title.top + title.bottom) / 2 - (button.top + button.bottom) / 2) <= 1.5, 'the compact title on the buttons\' centre line');
    await page.click('#bigKb .k[data-code="F2"]');
    await page.click('[data-kp-quick="3"]');
    await page.waitForTimeout(450);
    await page.screenshot({ path: `${shots}/toast-keyeditor-${size}.png` });
    assert.deepEqual(await covered(), [], 'the key editor');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// The page answers a scroll of its main area late: at the next press when one comes first,
// else three seconds after the scroll. On a busy machine the answer can come that late, between
// a press and its release.
const answerScrollsLate = (page) => page.evaluate(() => {
  const main = document.querySelector('.main');
  let answered = main.scrollTop;
  let due = null;
  const answer = () => {
    clearTimeout(due);
    due = null;
    if (main.scrollTop === answered) return;
    answered = main.scrollTop;
    main.dispatchEvent(new Event('scroll'));
  };
  main.addEventListener('scroll', (e) => {
    if (!e.isTrusted) return;
    e.stopImmediatePropagation();
    due ??= setTimeout(answer, 3000);
  }, { capture: true });
  document.addEventListener('pointerdown', answer, { capture: true });
});

test('a key below the fold at 760x560 opens the key editor though the page answers the scroll late', T, async () => {
  const page = await openPage(env, { hash: '#mine', viewport: sizes[1], answers, clock: false });
  await page.waitForSelector('#bigKb .k[data-code="ShiftRight"]');
  await answerScrollsLate(page);
  await clickInMain(page, '#bigKb .k[data-code="ShiftRight"]');
  await page.waitForSelector('.kp.open');
  assert.equal(await page.textContent('.kp-cap'), '右 Shift');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
