// The 🌐 (Fn/Globe) key cap of the overlay is drawn with a real glyph: a colour emoji font is
// installed, so the cap is neither an empty box nor blank.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

// Draws `text` in the font the element is drawn with, and counts what came out: inked pixels,
// and those of them in colour (a grey text colour has r ≈ g ≈ b).
const inkOf = (el, text) => {
  const style = getComputedStyle(el);
  const canvas = document.createElement('canvas');
  canvas.width = 200;
  canvas.height = 100;
  const ctx = canvas.getContext('2d');
  ctx.font = `${style.fontWeight} 48px ${style.fontFamily}`;
  ctx.fillStyle = '#333';
  ctx.textBaseline = 'top';
  ctx.fillText(text, 10, 10);
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  let inked = 0;
  let coloured = 0;
  const pixels = [];
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b, a] = [data[i], data[i + 1], data[i + 2], data[i + 3]];
    pixels.push(a > 40 ? 1 : 0);
    if (a <= 40) continue;
    inked += 1;
    if (Math.max(r, g, b) - Math.min(r, g, b) > 60) coloured += 1;
  }
  return { inked, coloured, width: ctx.measureText(text).width, pixels: pixels.join('') };
};

test('the overlay draws the 🌐 key cap with a colour glyph, not a missing-glyph box', T, async () => {
  const sheet = {
    app: { bundle: 'com.apple.TextEdit', name: '文本编辑', pid: 7, icon: '' },
    groups: [{ name: '窗口', items: [{ title: '填充', keys: '🌐 ⌃ F', on: true }] }],
    close: '',
  };
  const page = await openPage(env, { doc: 'cheat.html', answers: { cheat_current: { value: sheet } }, viewport: { width: 1060, height: 680 }, clock: false });
  await page.waitForSelector('#ovlCols .kc');
  const cap = await page.$$eval('#ovlCols .kc', (els) => els.map((e) => e.textContent));
  assert.deepEqual(cap, ['🌐', '⌃', 'F']);
  const [globe, missing] = await page.$eval('#ovlCols .kc', (el, src) => {
    const ink = new Function(`return (${src})`)();
    // A private-use code point: no font has it, so it is drawn as the missing-glyph box.
    return [ink(el, '🌐'), ink(el, '\u{F0000}')];
  }, inkOf.toString());
  assert.ok(globe.inked > 200, `the globe is drawn (${globe.inked} pixels)`);
  assert.ok(globe.coloured > globe.inked / 4, `the globe is in colour (${globe.coloured} of ${globe.inked})`);
  assert.notEqual(globe.pixels, missing.pixels, 'the globe is not the missing-glyph box');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
