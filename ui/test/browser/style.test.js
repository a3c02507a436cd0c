// The shared look: tokens, toast placement, side bar breakpoints, control states, the
// shrinking head; and screenshots of the settings window for a person to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { setUp, openPage, emit, grantedStatus } from '../support/harness.js';

const T = { timeout: 120_000 };
const shots = process.env.UI_SHOTS_DIR || '/tmp/ui-shots';
let env;
let page;
before(async () => {
  env = await setUp();
  await fs.mkdir(shots, { recursive: true });
  page = await openPage(env, { clock: false });
});
after(async () => env?.close());

test('design tokens', T, async () => {
  const tokens = {
    '--bg': '#F7F9FC', '--primary': '#2F6BFF', '--primary-d': '#2257D9', '--primary-soft': '#E8EFFF',
    '--accent': '#5ED3F3', '--text': '#1B2333', '--sub': '#5F6878', '--faint': '#6B7487',
    '--line': '#E4E9F2', '--card': '#fff', '--ok': '#1FA971', '--ok-d': '#16855A', '--warn': '#E8890C',
    '--warn-d': '#9A5B00', '--danger': '#E5484D', '--r': '12px', '--r-md': '8px', '--r-sm': '6px',
    '--key': '#fff', '--key-stroke': '#B8C2D2', '--body': '#EEF1F6', '--body-stroke': '#D3D9E3',
    '--shadow': '0 1px 2px rgba(40,72,140,.06), 0 8px 24px rgba(40,72,140,.08)',
    '--shadow-lg': '0 20px 60px rgba(30,50,100,.22)',
  };
  // The page build may rewrite a value (case, rgba as hex), so each token is compared by
  // what it computes to, next to the literal value.
  const mismatches = await page.evaluate((table) => {
    const a = document.createElement('div');
    const b = document.createElement('div');
    document.body.append(a, b);
    const out = [];
    for (const [name, value] of Object.entries(table)) {
      const prop = name.includes('shadow') ? 'box-shadow' : value.endsWith('px') ? 'width' : 'color';
      a.style.setProperty(prop, `var(${name})`);
      b.style.setProperty(prop, value);
      const [x, y] = [getComputedStyle(a).getPropertyValue(prop), getComputedStyle(b).getPropertyValue(prop)];
      if (x !== y) out.push(`${name}: ${x} != ${y}`);
    }
    a.remove();
    b.remove();
    return out;
  }, tokens);
  assert.deepEqual(mismatches, []);
});

test('the toast is centred over the main area at every width', T, async () => {
  const centre = async (width, panel) => {
    await page.setViewportSize({ width, height: 700 });
    await page.evaluate((p) => document.querySelector('.app').classList.toggle('kp-on', p), panel);
    return page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('toast')).left));
  };
  const cases = [[1200, false, 716], [1400, true, 626], [1000, true, 351], [1000, false, 616], [800, false, 441], [599, false, 299.5]];
  for (const [width, panel, want] of cases) assert.equal(await centre(width, panel), want, `${width} ${panel}`);
  await page.evaluate(() => document.querySelector('.app').classList.remove('kp-on'));
});

test('side bar: full, 82px, or a top strip', T, async () => {
  const side = async (width, panel) => {
    await page.setViewportSize({ width, height: 700 });
    await page.evaluate((p) => document.querySelector('.app').classList.toggle('kp-on', p), panel);
    return page.evaluate(() => {
      const s = document.querySelector('.side');
      return { width: s.getBoundingClientRect().width, row: getComputedStyle(s).flexDirection === 'row', brand: document.querySelector('.brand-name').checkVisibility() };
    });
  };
  const cases = [
    [1120, false, { width: 232, row: false, brand: true }], [900, false, { width: 232, row: false, brand: true }],
    [899, false, { width: 82, row: false, brand: false }], [600, false, { width: 82, row: false, brand: false }],
    [1000, true, { width: 82, row: false, brand: false }], [1399, true, { width: 82, row: false, brand: false }],
    [1400, true, { width: 232, row: false, brand: true }], [599, false, { width: 599, row: true, brand: false }],
  ];
  for (const [width, panel, want] of cases) assert.deepEqual(await side(width, panel), want, `${width} ${panel}`);
  await page.evaluate(() => document.querySelector('.app').classList.remove('kp-on'));

  // At the smallest window the whole navigation, the settings link included, fits.
  await page.setViewportSize({ width: 760, height: 560 });
  assert.deepEqual(await page.evaluate(() => {
    const s = document.querySelector('.side');
    const link = document.querySelector('.side-foot a[data-page="settings"]').getBoundingClientRect();
    return { scrolls: s.scrollHeight > s.clientHeight, linkInside: link.bottom <= innerHeight };
  }), { scrolls: false, linkInside: true });
  await page.setViewportSize({ width: 1120, height: 780 });
});

test('control states: disabled button, hidden wins, selection', T, async () => {
  const got = await page.evaluate(() => {
    const wrap = document.querySelector('#page-mine');
    wrap.insertAdjacentHTML('beforeend', '<button id="t1" class="btn btn-primary" disabled>好</button><div id="t2" class="toast show on" hidden></div><input id="t3">');
    const b = getComputedStyle(document.getElementById('t1'));
    const out = {
      bg: b.backgroundImage === 'none' ? b.backgroundColor : b.backgroundImage,
      shadow: b.boxShadow,
      cursor: b.cursor,
      hiddenShown: getComputedStyle(document.getElementById('t2')).display,
      body: getComputedStyle(document.body).userSelect,
      input: getComputedStyle(document.getElementById('t3')).userSelect,
    };
    for (const id of ['t1', 't2', 't3']) document.getElementById(id).remove();
    return out;
  });
  assert.deepEqual(got, { bg: 'rgb(185, 198, 228)', shadow: 'none', cursor: 'not-allowed', hiddenShown: 'none', body: 'none', input: 'text' });
});

test('the page head shrinks once the main area is scrolled past 8px', T, async () => {
  await page.setViewportSize({ width: 1120, height: 780 });
  await page.evaluate(() => {
    document.querySelector('#page-mine').insertAdjacentHTML('beforeend', '<div id="tall" style="height:2000px"></div>');
  });
  const scrolled = (y) => page.evaluate((top) => {
    const main = document.querySelector('.main');
    main.scrollTop = top;
    main.dispatchEvent(new Event('scroll'));
    return main.classList.contains('scrolled');
  }, y);
  assert.equal(await scrolled(8), false);
  assert.equal(await scrolled(9), true);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#page-mine h1')).fontSize === '18px');
  await page.screenshot({ path: `${shots}/settings-scrolled-1120x780.png` });
  assert.equal(await scrolled(0), false);
  await page.evaluate(() => document.getElementById('tall').remove());
});

test('screenshots of the settings window show what each state promises', T, async () => {
  // The side bar's width at each size, and nothing scrolls sideways.
  const frame = () => page.evaluate(() => ({
    side: document.querySelector('.side').getBoundingClientRect().width,
    sideways: document.documentElement.scrollWidth > innerWidth || document.querySelector('.main').scrollWidth > document.querySelector('.main').clientWidth,
  }));
  await page.setViewportSize({ width: 1120, height: 780 });
  assert.deepEqual(await frame(), { side: 232, sideways: false });
  await page.screenshot({ path: `${shots}/settings-1120x780.png` });
  await page.setViewportSize({ width: 760, height: 560 });
  assert.deepEqual(await frame(), { side: 82, sideways: false });
  await page.screenshot({ path: `${shots}/settings-760x560.png` });

  // Alerts, the secure-input bar with its spinner and a toast.
  const secure = { mode: 'fixing', app: 'Safari', title: '登录 - 网上银行' };
  const busy = await openPage(env, { clock: false, answers: { get_status: { value: grantedStatus({ secure }) } } });
  await emit(busy, 'secure-input', secure);
  await busy.click('#page-mine .pauseBtn');
  await busy.waitForTimeout(600);
  await busy.screenshot({ path: `${shots}/settings-alerts-1120x780.png` });
  assert.equal(await busy.isVisible('#secAlert'), true, 'the secure-input bar is shown');
  assert.match(await busy.textContent('#secAlert'), /Safari/);
  assert.equal(await busy.isVisible('#pauseAlert'), true, 'the pause alert is shown');
  await busy.setViewportSize({ width: 760, height: 560 });
  await busy.hover('#secAlert .help');
  await busy.waitForTimeout(300);
  // The help's pop-up opens inside the window, below the bar.
  const pop = await busy.$eval('#secAlert .help .pop', (el) => {
    const r = el.getBoundingClientRect();
    const bar = document.getElementById('secAlert').getBoundingClientRect();
    return { shown: el.checkVisibility(), inside: r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, below: r.top >= bar.top };
  });
  assert.deepEqual(pop, { shown: true, inside: true, below: true }, 'the secure-input help');
  await busy.screenshot({ path: `${shots}/settings-alerts-760x560.png` });
  await busy.context().close();

  const missing = await openPage(env, { clock: false, hash: '#settings', answers: { get_status: { value: grantedStatus({ accessibility: false, inputMonitoring: false }) } } });
  await missing.screenshot({ path: `${shots}/settings-permissions-1120x780.png` });
  assert.equal(await missing.isVisible('#permAlert'), true, 'the missing permissions are shown');
  await missing.context().close();
});
