// Texts that must read whole at the smallest window (760×560) and the designed one
// (1120×780): the mouse page's button rows keep the name, the hint, the grey text and the
// key button each on one line; the side bar's labels stand on one line or break only
// between their words, in the wide side bar, the compact one and beside the key editor.
// Where each line breaks is measured character by character in the browser; screenshots
// are written for a person.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { setUp, openPage, baseConfig, grantedStatus } from '../support/harness.js';

const T = { timeout: 120_000 };
const shots = process.env.UI_SHOTS_DIR || '/tmp/ui-shots';
const sizes = [{ width: 1120, height: 780 }, { width: 760, height: 560 }];

let env;
before(async () => {
  env = await setUp();
  await fs.mkdir(shots, { recursive: true });
});
after(async () => env?.close());

// Runs in the page: the element's text as the browser set it, one string per line. Spaces
// are left out, since a space at a break hangs at the end of its line and tells nothing;
// characters of one line may sit a pixel or two apart when they come from different fonts.
// Text that is not drawn (the options of a closed select) has no lines.
function renderedLines(el) {
  const lines = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let lineTop = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.data.length; i++) {
      if (/\s/.test(node.data[i])) continue;
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const box = range.getClientRects()[0];
      if (!box) continue;
      if (lineTop === null || box.top > lineTop + box.height / 2) {
        lines.push('');
        lineTop = box.top;
      }
      lines[lines.length - 1] += node.data[i];
    }
  }
  return lines;
}

// The lines of every element a selector finds, with the element's box and its container's.
const measure = (page, selector, container) => page.$$eval(selector, (els, [src, within]) => {
  const lines = new Function(`return (${src})`)();
  return els.map((el) => {
    const box = el.getBoundingClientRect();
    const outer = el.closest(within).getBoundingClientRect();
    return { lines: lines(el), inside: box.left >= outer.left - 1 && box.right <= outer.right + 1 };
  });
}, [renderedLines.toString(), container]);

// --- the mouse page's button rows -----------------------------------------------------

// Case, mouse scene on, choices, recorded keys, screenshot name.
const recorded = (label) => ({ to: 'KeyC', toMods: ['cmd'], toLabel: label });
const mouseCases = [
  ['middle button on 按一个键… with no key yet', true, { 2: 'key' }, {}, 'mouse-middle-key'],
  ['side buttons on recorded keys', true, { 2: 'mission', 3: 'key', 4: 'key' }, { 3: recorded('⇧⌘C'), 4: recorded('⌃⌥⇧⌘向前删除') }, 'mouse-side-keys'],
  ['every button on a key, while locked', false, { 2: 'key', 3: 'key', 4: 'key' }, { 4: recorded('⌘V') }, null],
];

for (const viewport of sizes) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`mouse rows at ${size}: name, hint and buttons each on one line`, T, async () => {
    const faults = [];
    for (const [name, on, choices, keys, shot] of mouseCases) {
      const cfg = baseConfig();
      cfg.scenes.mouse = on;
      cfg.mouse = choices;
      cfg.mouseKey = keys;
      const page = await openPage(env, { hash: '#mouse', viewport, answers: { get_config: { value: cfg } } });
      await page.waitForSelector('#mouseRows .mrow');
      const texts = await measure(page, '.mrow .grow > b, .mrow .grow > .muted, .mrow > .muted, .mrow .keybtn', '.mrow');
      for (const m of texts.filter((t) => t.lines.length !== 1 || !t.inside)) {
        faults.push(`${name}: ${m.lines.join('/')}${m.inside ? '' : ' (outside its row)'}`);
      }
      const selects = await measure(page, '.mrow select', '.mrow');
      if (!selects.every((m) => m.inside)) faults.push(`${name}: a choice sticks out of its row`);
      assert.equal(await page.$$eval('.mrow .keybtn', (els) => els.length), Object.values(choices).filter((c) => c === 'key').length, name);
      if (shot) {
        await page.$eval('#mouseRows', (el) => el.scrollIntoView({ block: 'end' }));
        await page.waitForTimeout(300);
        await page.screenshot({ path: `${shots}/${shot}-${size}.png` });
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
    assert.deepEqual(faults, []);
  });
}

// --- the side bar's labels ------------------------------------------------------------

// Each label and the words a reader sees in it; a line may end only where a word ends.
const navLabels = [
  ['mine', ['我的', '改键']],
  ['mouse', ['鼠标']],
  ['apps', ['按软件', '分别设置']],
  ['tutorials', ['教程', '中心']],
  ['cheat', ['快捷键', '速查']],
  ['kbtest', ['键鼠', '测试']],
  ['settings', ['设置']],
];
const permLabels = [
  ['granted', grantedStatus(), ['权限', '已开启']],
  ['one missing', grantedStatus({ accessibility: false }), ['还差 1 项', '权限']],
  ['two missing', grantedStatus({ accessibility: false, inputMonitoring: false }), ['还差 2 项', '权限']],
  ['secure input', grantedStatus({ secure: { mode: 'front', app: 'Safari', title: '' } }), ['改键', '暂停中']],
];
const sideStates = [
  ['wide', { width: 1120, height: 780 }, false],
  ['compact', { width: 760, height: 560 }, false],
  ['beside the key editor', { width: 1120, height: 780 }, true],
];

// What is wrong with one measured label, or nothing.
function labelFault(label, words, { lines, inside }, wide) {
  const bare = (t) => t.replace(/\s/g, '');
  if (lines.join('') !== bare(words.join(''))) return `${label}: read "${lines.join('/')}"`;
  const ends = new Set(words.map((_, i) => bare(words.slice(0, i + 1).join('')).length));
  let at = 0;
  for (const line of lines.slice(0, -1)) {
    at += line.length;
    if (!ends.has(at)) return `${label}: broken inside a word, ${lines.join('/')}`;
  }
  if (wide && lines.length > 1) return `${label}: ${lines.length} lines in the wide side bar`;
  if (!inside) return `${label}: sticks out of its entry`;
  return null;
}

for (const [state, viewport, editor] of sideStates) {
  test(`side bar labels, ${state} (${viewport.width}x${viewport.height}): one line or broken between words`, T, async () => {
    const page = await openPage(env, { hash: '#mine', viewport });
    if (editor) {
      await page.click('#bigKb .k[data-code="F2"]');
      await page.waitForSelector('.kp.open');
      // The panel moved the page under the pointer; a help pop-up it now hovers would hide the page.
      await page.mouse.move(1, viewport.height - 1);
    }
    const sideWidth = await page.$eval('.side', (el) => el.getBoundingClientRect().width);
    assert.equal(sideWidth, state === 'wide' ? 232 : 82);
    const faults = [];
    for (const [name, words] of navLabels) {
      const [nav] = await measure(page, `.side a[data-page="${name}"] .lbl`, 'a');
      faults.push(labelFault(name, words, nav, state === 'wide'));
    }
    for (const [name, status, words] of permLabels) {
      await page.evaluate((st) => window.__fake.answer('get_status', { value: st }), status);
      await page.clock.runFor(2000);
      assert.equal(await page.textContent('#permText'), words.join(''), name);
      const [perm] = await measure(page, '#permText', '.perm');
      faults.push(labelFault(`permission (${name})`, words, perm, state === 'wide'));
      if (name === 'granted' || name === 'one missing') {
        await page.screenshot({ path: `${shots}/side-${state.replaceAll(' ', '-')}-${name.replace(' ', '-')}-${viewport.width}x${viewport.height}.png` });
      }
    }
    assert.deepEqual(faults.filter(Boolean), []);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}
