// The key recorder in the running settings window (its sources served unbundled, so the
// test can start a recording the way a page does).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, emit } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
let page;
before(async () => {
  env = await setUp();
  page = await openPage(env, { source: true });
  await page.evaluate(async () => {
    window.__rec = await import('/__src/src/settings/recorder.js');
    window.__state = (await import('/__src/src/settings/state.js')).shell;
    window.__layer = await import('/__src/src/settings/layer.js');
    document.querySelector('#page-mine .head-act')
      .insertAdjacentHTML('beforeend', '<button id="recBtn" class="keybtn" type="button"><b>F1</b></button>');
  });
});
after(async () => env?.close());

async function record(mode) {
  await page.evaluate((m) => {
    window.__result = null;
    window.__fake.calls.length = 0;
    document.getElementById('recBtn').innerHTML = '<b>F1</b>';
    window.__rec.startRecording(document.getElementById('recBtn'), m, (key, mods, label) => {
      window.__result = { key, mods, label };
    });
  }, mode);
  assert.equal(await page.textContent('#recBtn'), '请按下一个键…');
  assert.equal(await page.$eval('#recBtn', (el) => el.classList.contains('rec')), true);
}

const outcome = () => page.evaluate(() => ({
  result: window.__result,
  rec: document.getElementById('recBtn').classList.contains('rec'),
  html: document.getElementById('recBtn').innerHTML,
  recording: window.__fake.calls.filter((c) => c.name === 'set_recording').map((c) => c.args.on),
}));

async function keys(steps) {
  for (const [how, key] of steps) await page.keyboard[how](key);
}

test('pressed keys are recorded with their modifiers and labels', T, async () => {
  const ctrlAltK = [['down', 'ControlLeft'], ['down', 'AltLeft'], ['press', 'KeyK'], ['up', 'AltLeft'], ['up', 'ControlLeft']];
  const cases = [
    ['key', ctrlAltK, { key: 'ctrl+alt+KeyK', mods: [], label: '⌃⌥K' }],
    ['combo', ctrlAltK, { key: 'KeyK', mods: ['ctrl', 'alt'], label: '⌃⌥K' }],
    ['key', [['down', 'ShiftRight'], ['up', 'ShiftRight']], { key: 'ShiftRight', mods: [], label: '右 Shift' }],
    ['key', [['down', 'ShiftRight'], ['press', 'KeyA'], ['up', 'ShiftRight']], { key: 'shift+KeyA', mods: [], label: '⇧A' }],
    ['key', [['down', 'ShiftLeft'], ['down', 'ControlLeft'], ['up', 'ShiftLeft'], ['up', 'ControlLeft']], { key: 'ControlLeft', mods: [], label: '左 Control' }],
    ['key', [['down', 'CapsLock']], { key: 'CapsLock', mods: [], label: 'Caps Lock' }],
    ['combo', [['press', 'F5']], { key: 'F5', mods: [], label: 'F5' }],
  ];
  for (const [mode, steps, want] of cases) {
    await record(mode);
    await keys(steps);
    assert.deepEqual(await outcome(), { result: want, rec: false, html: '请按下一个键…', recording: [true, false] },
      `${mode} ${steps.map((s) => s.join(' ')).join(', ')}`);
    if (steps[0][1] === 'CapsLock') await page.keyboard.up('CapsLock');
  }
});

test('while recording, the page\'s own keys stay idle: Escape and Tab are recorded', T, async () => {
  await page.evaluate(() => window.__layer.openLayer('drawer', '<div class="mask drawer-mask"><div class="drawer" role="dialog">x</div></div>'));
  await record('key');
  await page.keyboard.press('Escape');
  assert.deepEqual((await outcome()).result, { key: 'Escape', mods: [], label: 'Esc' });
  assert.equal(await page.evaluate(() => window.__state.layerKind), 'drawer', 'the layer stays open');
  await record('combo');
  await page.keyboard.press('Tab');
  assert.deepEqual((await outcome()).result, { key: 'Tab', mods: [], label: 'Tab' });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('kbd-nav')), false);
  await page.evaluate(() => window.__layer.closeLayer());
});

test('a recording ends without a key, its text restored, when the user does something else', T, async () => {
  const endings = {
    'a mouse press elsewhere': () => page.mouse.click(600, 500),
    'the window losing focus': () => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
    'the page becoming hidden': async () => {
      await page.evaluate(() => window.__setHidden(true));
      await page.evaluate(() => window.__setHidden(false));
    },
    'the window being closed': () => emit(page, 'main-hidden'),
    'the layer closing': () => page.evaluate(() => window.__layer.closeLayer()),
  };
  for (const [why, end] of Object.entries(endings)) {
    await record('key');
    await end();
    assert.deepEqual(await outcome(), { result: null, rec: false, html: '<b>F1</b>', recording: [true, false] }, why);
  }
  await record('key');
  await page.click('#recBtn');
  assert.equal((await outcome()).rec, true, 'a press on the recording button itself keeps recording');
  await page.evaluate(() => window.__rec.cancelRecording(true));
});

test('a key that another program takes finishes the recording; taken keys are remembered', T, async () => {
  await record('combo');
  await emit(page, 'key-taken', { code: 'AltLeft', apps: ['某输入法'], taken: true });
  assert.deepEqual((await outcome()).result, { key: 'AltLeft', mods: [], label: '左 Option（Alt）' });
  await emit(page, 'key-taken', { code: 'F6', apps: [], taken: true });
  assert.deepEqual(await page.evaluate(() => ({ ...window.__state.takenKeys })), { AltLeft: ['某输入法'], F6: [] });
  await emit(page, 'key-taken', { code: 'AltLeft', apps: [], taken: false });
  assert.deepEqual(await page.evaluate(() => Object.keys(window.__state.takenKeys)), ['F6']);
  assert.deepEqual(page.errors, []);
  assert.ok((await calls(page, 'set_recording')).length > 0);
});
