// The page "我的改键" with the fake native side: the drawing with its marks, the rule list
// and its actions, the keyboard card, the model picker and the calibration.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, emit, baseConfig, lastSaved, clickInMain } from '../support/harness.js';
import { sampleConfig } from '../../src/shared/preview.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const gamingKb = { id: '9610:42', vendor: 9610, product: 42, name: 'Gaming KB', transport: 'USB', builtin: false, apple: false };

function sampleRules() {
  const cfg = structuredClone(sampleConfig);
  cfg.kb = '';
  return cfg;
}

const rowTexts = (page) => page.$$eval('#mineRows .rowi', (rows) => rows.map((r) => r.querySelector('.rule-main').textContent));
const keyTop = (page, code) => page.$eval(`#bigKb .k[data-code="${code}"] .tp`, (el) => el.getAttribute('fill'));
const toastText = (page) => page.textContent('#toastText');

test('rules: the list, the marks, switching, deleting with undo and pausing', T, async () => {
  const page = await openPage(env, { answers: { get_config: { value: sampleRules() }, list_keyboards: { value: [gamingKb] } } });
  await page.waitForSelector('#bigKb svg');
  assert.deepEqual(await rowTexts(page), [
    '按一下右 Shift→F1所有软件', '按一下F2→回车所有软件', '连按两下F2→⌘回车所有软件', '按一下F3→⌃⌘A只在微信',
    '我用的是 Windows 键盘常用设置Mac 习惯 · 1 把键盘', 'Caps Lock 切换中英文常用设置轻按切中英文 · 按住开大写',
  ]);
  assert.equal(await page.textContent('#bigKb .k[data-code="F2"]'), 'F2 → 回车F2回车');
  assert.equal(await keyTop(page, 'F2'), '#2F6BFF');
  assert.equal(await keyTop(page, 'F3'), '#7FA4FF', 'a rule in some applications is lighter');
  assert.equal(await keyTop(page, 'KeyA'), '#FFFFFF');
  assert.equal(await page.textContent('#mineCnt'), '已生效6项');
  assert.equal(await page.textContent('#mineSum'), '6 项生效中');

  // Switching a rule off keeps it listed but neither counted nor drawn.
  await clickInMain(page, '[data-r-sw="2"]');
  await page.clock.runFor(200);
  assert.equal((await lastSaved(page)).mine.find((r) => r.id === 2).on, false);
  assert.equal(await page.$eval('[data-r-sw="2"]', (el) => el.closest('.rowi').classList.contains('off')), true);
  assert.equal(await page.textContent('#bigKb .k[data-code="F2"] title'), 'F2 → ⌘回车', 'the double rule now marks F2');
  assert.equal(await page.textContent('#mineSum'), '5 项生效中');

  await page.click('[data-r-del="1"]');
  assert.equal(await toastText(page), '已删除「按一下 右 Shift → F1」');
  await page.clock.runFor(200);
  assert.deepEqual((await lastSaved(page)).mine.map((r) => r.id), [2, 4, 3]);
  await page.click('#toastAct');
  await page.clock.runFor(200);
  assert.deepEqual((await lastSaved(page)).mine.map((r) => r.id), [1, 2, 4, 3], 'undo puts it back in its place');

  await page.click('#page-mine .pauseBtn');
  assert.equal(await page.textContent('#mineSum'), '已暂停全部改键');
  assert.equal(await page.textContent('#mineCnt'), '已生效0项');
  assert.equal(await page.$eval('#bigKb', (el) => el.classList.contains('paused')), true);
  assert.equal(await keyTop(page, 'F3'), '#FFFFFF', 'no marks while paused');
  assert.equal((await rowTexts(page)).length, 6);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('rules: the empty page and keys taken by other programs', T, async () => {
  const cfg = baseConfig();
  cfg.scenes = {};
  cfg.mine = [];
  const page = await openPage(env, { answers: { get_config: { value: cfg } } });
  await page.waitForSelector('#bigKb svg');
  assert.equal(await page.textContent('#mineRows'), '还没有改过任何键打开上面的开关，或者点键盘图里的键');
  assert.equal(await page.textContent('#kbHint'), '也可以点图上的任意一个键，自己改它');
  assert.equal(await page.textContent('#mineSum'), '');
  await page.context().close();

  const withRule = baseConfig();
  withRule.mine = [{ ...withRule.mine[0], from: 'F6' }];
  const p2 = await openPage(env, { answers: { get_config: { value: withRule } } });
  await p2.waitForSelector('#bigKb svg');
  await emit(p2, 'key-taken', { code: 'F6', apps: ['某输入法'], taken: true });
  assert.match(await p2.textContent('#mineRows .rowi'), /被某输入法拦下\?刚才按 F6 时，Keyloft没收到：被「某输入法」先拿走了。/);
  assert.match(await p2.textContent('#mineSum'), / · 1 项被别的软件拦下$/);
  await emit(p2, 'key-taken', { code: 'F6', apps: [], taken: false });
  assert.doesNotMatch(await p2.textContent('#mineRows .rowi'), /拦下/);
  assert.deepEqual(p2.errors, []);
  await p2.context().close();
});

test('keyboard card: identity, key presses and the model picker', T, async () => {
  const page = await openPage(env, { answers: { list_keyboards: { value: [{ ...gamingKb, transport: 'Bluetooth Low Energy' }] } } });
  await page.waitForSelector('#bigKb svg');
  assert.equal(await page.textContent('#kbName'), 'Gaming KB · 标准全尺寸');
  assert.match(await page.textContent('#kbTip'), /^识别到：外接键盘 Gaming KB，蓝牙连接，按标准全尺寸键盘（美式）显示。键盘有多少个键/);
  assert.equal(await page.$$eval('#bigKb .k', (els) => els.length), 104);
  assert.match(await page.textContent('#calBar'), /核对一下（约 10 秒）/);

  // A key lights up for 350 ms; a media key switches to the larger model.
  await page.keyboard.press('KeyJ');
  assert.equal(await page.$eval('#bigKb .k[data-code="KeyJ"]', (el) => el.classList.contains('hit')), true);
  await page.clock.runFor(400);
  assert.equal(await page.$eval('#bigKb .k[data-code="KeyJ"]', (el) => el.classList.contains('hit')), false);
  await page.keyboard.press('AudioVolumeUp');
  assert.equal(await toastText(page), '你按了多媒体键，已换成带多媒体键的全尺寸键盘');
  await page.clock.runFor(200);
  assert.deepEqual((({ kb, kbManual }) => ({ kb, kbManual }))(await lastSaved(page)), { kb: 'full108', kbManual: true });
  assert.equal(await page.textContent('#kbName'), '你选的：全尺寸带多媒体键');

  // Picker: "unknown" keeps it open, cancel changes nothing, a choice is stored.
  await page.click('[data-action="pickkb"]');
  assert.equal(await page.$eval('.kb-card.on', (el) => el.dataset.kmodel), 'full108');
  await page.click('[data-kmodel="unknown"]');
  await page.click('[data-action="pickModelOk"]');
  assert.match(await toastText(page), /^还不确定的话/);
  assert.equal(await page.isVisible('.kb-grid'), true);
  await page.click('.modal-foot [data-action="closeLayer"]');
  assert.equal(await page.$('.kb-grid'), null);
  const savesBefore = (await calls(page, 'save_config')).length;
  await page.click('[data-action="pickkb"]');
  await page.click('[data-kmodel="tkl"]');
  await page.click('[data-klayout="日式"]');
  assert.deepEqual(await page.$$eval('.kb-card.on, [data-klayout].on', (els) => els.map((e) => e.textContent.slice(-6))), ['右边没有数字', '日式']);
  await page.click('[data-action="pickModelOk"]');
  assert.equal(await toastText(page), '已换成「无数字区键盘」');
  await page.clock.runFor(200);
  assert.equal((await calls(page, 'save_config')).length, savesBefore + 1);
  const saved = await lastSaved(page);
  assert.deepEqual([saved.kb, saved.kbManual, saved.layoutDetail], ['tkl', true, '日式']);
  await page.keyboard.press('Numpad5');
  assert.equal(await toastText(page), '你按了数字区的键，已换成带数字区的键盘');
  assert.equal(await page.$$eval('#bigKb .k', (els) => els.length), 104);
  // The key that switched the model lights up in the new drawing.
  assert.equal(await page.$eval('#bigKb .k[data-code="Numpad5"]', (el) => el.classList.contains('hit')), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('calibration: steps, ignored keys, skip and back, the stored map and its legend', T, async () => {
  const cfg = baseConfig();
  cfg.kb = 'mini';
  cfg.kbManual = true;
  cfg.scenes.win = false;
  const page = await openPage(env, { answers: { get_config: { value: cfg }, list_keyboards: { value: [gamingKb] } } });
  await page.waitForSelector('#bigKb svg');
  await page.click('#calBar [data-action="cal"]');
  assert.deepEqual((await calls(page, 'set_testing')).map((c) => c.args.on), [true]);
  const chips = () => page.$$eval('.cal-chip', (els) => els.map((e) => `${e.className.replace('cal-chip', '').trim()}:${e.textContent}`));
  assert.deepEqual(await chips(), ['cur:左 Ctrl', ':左 Win', ':左 Alt', ':右 Alt', ':右 Ctrl'], 'no right Win on this model');
  assert.equal(await page.$eval('#calKb .cal-cur', (el) => el.dataset.pos), 'ControlLeft');

  await emit(page, 'key-test', { code: 'KeyA', button: -1, note: '', up: false });
  await emit(page, 'key-test', { code: 'MetaLeft', button: -1, note: '', up: true });
  assert.equal((await chips())[0], 'cur:左 Ctrl', 'a letter and a key-up change nothing');
  await emit(page, 'key-test', { code: 'MetaLeft', button: -1, note: '', up: false });
  await page.click('[data-action="calSkip"]');
  assert.deepEqual((await chips()).slice(0, 3), ['ok:左 Ctrl → 左 Command ✓', 'ok:左 Win 跳过', 'cur:左 Alt']);
  await page.click('[data-action="calBack"]');
  assert.equal((await chips())[1], 'cur:左 Win');
  for (const code of ['AltLeft', 'MetaLeft', 'CapsLock', 'ControlRight']) {
    await emit(page, 'key-test', { code, button: -1, note: '', up: false });
  }
  assert.equal(await page.$('.cal-steps'), null, 'the dialog closed after the last step');
  assert.equal(await toastText(page), '校准好了，键盘图按键帽上印的字显示');
  assert.deepEqual((await calls(page, 'set_testing')).map((c) => c.args.on), [true, false]);
  await page.clock.runFor(200);
  assert.deepEqual((await lastSaved(page)).kbCal['9610:42'], {
    ControlLeft: 'MetaLeft', MetaLeft: 'AltLeft', AltLeft: 'MetaLeft', AltRight: 'CapsLock', ControlRight: 'ControlRight',
  });
  assert.equal(await page.textContent('#calState'), '✓ 已校准重新校准');
  assert.equal(await page.textContent('#calBar'), '');
  assert.equal(await page.$eval('#bigKb .k[data-pos="ControlLeft"]', (el) => el.dataset.code), 'MetaLeft');
  assert.equal(await page.isHidden('#legendCal'), false);
  assert.equal(await page.textContent('#legendCalTip'),
    '这把键盘的键帽 Ctrl 在 Mac 上是 ⌘ Command，Win 在 Mac 上是 ⌥ Option，Alt 在 Mac 上是 ⌘ Command，Alt 在 Mac 上是 Caps Lock。这是键盘自己的设置，很常见，不用管。键帽上面的小字是印着的，下面的大字是 Mac 认成的。');

  // Closing a run any other way stores nothing.
  await page.click('#calState [data-action="cal"]');
  await emit(page, 'key-test', { code: 'ShiftLeft', button: -1, note: '', up: false });
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.cal-steps'), null);
  const saves = (await calls(page, 'save_config')).length;
  await page.clock.runFor(200);
  assert.equal((await calls(page, 'save_config')).length, saves);
  assert.deepEqual((await calls(page, 'set_testing')).map((c) => c.args.on), [true, false, true, false]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('scenes: quick cards, drawer switch, scene rows and their notices', T, async () => {
  const cfg = baseConfig();
  cfg.mine = [];
  cfg.scenes = { fkeys: true };
  const page = await openPage(env, { answers: { get_config: { value: cfg }, list_keyboards: { value: [gamingKb] } } });
  await page.waitForSelector('#qsGrid .qs-card');
  const cards = () => page.$$eval('.qs-card', (els) => els.map((e) => `${e.classList.contains('on') ? '*' : ''}${e.querySelector('.qs-t').textContent}`));
  assert.deepEqual(await cards(), [
    '一个键锁屏按 F12 锁屏，离开座位按一下', '一个键截图按 F11 框选截图，放进剪贴板（直接粘贴）',
    '*F1 到 F12 直接用这把键盘用不上', 'Caps Lock 切换中英文轻按切输入法，按住开大写',
  ]);
  assert.equal(await page.textContent('#mineSum'), '0 项生效中 · 1 项现在用不上');
  await page.click('[data-scene-sw="lock"]');
  assert.equal((await cards())[0], '*一个键锁屏已打开 · F12 → 锁屏');
  assert.equal(await page.textContent('#mineCnt'), '已生效1项');
  assert.equal(await page.textContent('#bigKb .k[data-code="F12"] title'), 'F12');
  assert.match(await page.textContent('#bigKb .k[data-code="F12"]'), /锁屏$/);

  // A click on the card itself opens the drawer; its switch rebuilds it.
  await page.click('[data-scene-card="shot"] .qs-t');
  assert.equal(await page.textContent('.drawer h2'), '一个键截图');
  assert.equal(await page.textContent('.drawer .set-row b'), '没打开');
  await page.click('.drawer [data-scene-sw="shot"]');
  assert.equal(await page.textContent('.drawer .set-row b'), '已打开');
  await page.selectOption('[data-scene-act="shot"]', 'full');
  await page.click('[data-scene-key="shot"]');
  await page.keyboard.press('F8');
  assert.equal(await page.textContent('#toastText'), '改好了：按「F8」截全屏');
  assert.equal(await page.textContent('[data-scene-key="shot"]'), 'F8', 'the drawer was rebuilt');
  await page.click('.drawer-foot [data-action="closeLayer"]');
  assert.equal(await page.$('.drawer'), null);
  await page.clock.runFor(200);
  const saved = (await calls(page, 'save_config')).at(-1).args.cfg;
  assert.deepEqual([saved.scenes.lock, saved.scenes.shot, saved.scenes.fkeys], [true, true, true]);
  assert.deepEqual(saved.shot, { code: 'F8', act: 'full' });

  await clickInMain(page, '[data-scene-off="lock"]');
  assert.equal(await toastText(page), '已关掉「一个键锁屏」');
  assert.equal((await cards())[0].startsWith('*'), false);
  await page.click('#toastAct');
  assert.equal((await cards())[0].startsWith('*'), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
