// The settings window's frame with the fake native side: routes, saving, status polling,
// alerts, toasts, the layer and the reaction to native events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, emit, baseConfig, grantedStatus } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const shown = (page) => page.evaluate(() => ({
  page: [...document.querySelectorAll('.page.on')].map((s) => s.id),
  nav: [...document.querySelectorAll('a[data-page].on')].map((a) => a.dataset.page),
}));
const names = (page) => page.evaluate(() => window.__fake.names());
const hidden = (page, sel) => page.$eval(sel, (el) => el.hidden);
const toast = (page) => page.evaluate(() => ({
  text: document.getElementById('toastText').textContent,
  show: document.getElementById('toast').classList.contains('show'),
  undo: !document.getElementById('toastAct').hidden,
}));
// Timers stand still in these pages, so wait for the address change itself.
function go(page, hash) {
  return page.evaluate((h) => new Promise((resolve) => {
    window.addEventListener('hashchange', () => resolve(), { once: true });
    location.hash = h;
  }), hash);
}

test('routes: every page through the navigation, old and unknown addresses', T, async () => {
  const page = await openPage(env);
  assert.deepEqual(await shown(page), { page: ['page-mine'], nav: ['mine'] });
  for (const name of ['mouse', 'apps', 'tutorials', 'cheat', 'kbtest', 'settings', 'mine']) {
    await page.click(`a[data-page="${name}"]`);
    await page.waitForSelector(`#page-${name}.on`);
    assert.deepEqual(await shown(page), { page: [`page-${name}`], nav: [name] }, name);
  }
  await page.click('#page-mine [data-action="test"]');
  await page.waitForSelector('#page-kbtest.on');

  await go(page, '#mouse/scroll');
  assert.deepEqual(await shown(page), { page: ['page-mouse'], nav: ['mouse'] });
  await go(page, '#bogus');
  assert.deepEqual(await shown(page), { page: ['page-mouse'], nav: ['mouse'] }, 'an unknown page changes nothing');

  await go(page, '#cheat');
  await go(page, '#scenes');
  await page.waitForSelector('#page-mine.on');
  assert.equal(await page.evaluate(() => location.hash), '#mine');
  await page.goBack();
  await page.waitForSelector('#page-cheat.on');
  assert.equal(await page.evaluate(() => location.hash), '#cheat', '"#scenes" left no history entry');
  assert.deepEqual(page.errors, []);
  await page.context().close();

  const deep = await openPage(env, { hash: '#kbtest' });
  assert.deepEqual(await shown(deep), { page: ['page-kbtest'], nav: ['kbtest'] });
  await deep.context().close();
});

test('start-up asks for the four records at once, then the applications; nothing more when granted', T, async () => {
  const page = await openPage(env);
  assert.deepEqual((await names(page)).slice(0, 4).sort(), ['get_config', 'get_status', 'list_keyboards', 'tutorial_dir']);
  assert.equal((await names(page))[4], 'list_apps');
  assert.equal((await names(page)).includes('permission_guide_autostart'), false);
  assert.equal(await page.textContent('#brandVer'), 'v0.9.0');
  assert.deepEqual((await page.evaluate(() => window.__fake.listenedEvents())), [
    'config-changed', 'permission-guide', 'front-changed', 'keyboards-changed', 'main-hidden',
    'scroll-test', 'secure-input', 'secure-fixed', 'key-taken', 'key-test',
  ]);
  assert.equal(await page.evaluate(() => '__mockEmit' in window || '__mock' in window), false);
  await page.context().close();
});

test('quick edits are saved once, whole, 150 ms after the last', T, async () => {
  const page = await openPage(env);
  const t0 = await page.evaluate(() => Date.now());
  for (let i = 0; i < 3; i += 1) {
    await page.click('#page-mine .pauseBtn');
    if (i < 2) await page.clock.runFor(40);
  }
  await page.clock.runFor(149);
  assert.deepEqual(await calls(page, 'save_config'), []);
  await page.clock.runFor(1);
  const saves = await calls(page, 'save_config');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].at - t0, 80 + 150);
  // The per-application page selects the first application on its first render; the
  // selection travels with the next save.
  assert.deepEqual(saves[0].args, { cfg: { ...baseConfig(), paused: true, curApp: baseConfig().apps[0].bundle } });
  await page.clock.runFor(1000);
  assert.equal((await calls(page, 'save_config')).length, 1);
  assert.equal((await calls(page, 'get_config')).length, 1, 'a save is not read back');
  await page.context().close();
});

test('a rejected save shows its text and keeps the edit for the next save', T, async () => {
  const page = await openPage(env, { answers: { save_config: { reject: '保存设置失败：磁盘已满' } } });
  await page.click('#page-mine .pauseBtn');
  await page.clock.runFor(150);
  await page.waitForFunction(() => document.getElementById('toastText').textContent === '保存设置失败：磁盘已满');
  assert.deepEqual(await toast(page), { text: '保存设置失败：磁盘已满', show: true, undo: false });
  assert.equal(await hidden(page, '#pauseAlert'), false, 'the edit stays');
  await page.clock.runFor(2199);
  assert.equal((await toast(page)).show, true);
  await page.clock.runFor(1);
  assert.equal((await toast(page)).show, false);

  await page.evaluate(() => window.__fake.answer('save_config', { value: null }));
  await page.click('#pauseAlert [data-action="pause"]');
  await page.click('#page-mine .pauseBtn');
  await page.clock.runFor(150);
  const saves = await calls(page, 'save_config');
  assert.equal(saves.length, 2);
  assert.equal(saves[1].args.cfg.paused, true);
  await page.context().close();
});

test('the status is asked every 2 s while the window is visible, and not while hidden', T, async () => {
  const page = await openPage(env);
  const count = async () => (await calls(page, 'get_status')).length;
  assert.equal(await count(), 1);
  await page.clock.runFor(1999);
  assert.equal(await count(), 1);
  await page.clock.runFor(1);
  assert.equal(await count(), 2);
  await page.clock.runFor(2000);
  assert.equal(await count(), 3);
  await page.evaluate(() => window.__setHidden(true));
  await page.clock.runFor(6000);
  assert.equal(await count(), 3);
  await page.evaluate(() => window.__setHidden(false));
  await page.clock.runFor(2000);
  assert.equal(await count(), 4);

  // When the status stops answering, the last known alerts stay.
  await page.evaluate((st) => window.__fake.answer('get_status', { value: st }), grantedStatus({ inputMonitoring: false }));
  await page.clock.runFor(2000);
  assert.equal(await page.textContent('#permText'), '还差 1 项权限');
  await page.evaluate(() => window.__fake.answer('get_status', { reject: '出错了' }));
  await page.clock.runFor(4000);
  assert.equal(await page.textContent('#permText'), '还差 1 项权限');
  assert.equal(await hidden(page, '#permAlert'), false);
  assert.equal((await toast(page)).show, false, 'polling failures are not shown');
  await page.context().close();
});

test('alerts: missing permissions, secure input, pause', T, async () => {
  const page = await openPage(env, { answers: { get_status: { value: grantedStatus({ accessibility: false }) } } });
  const state = () => page.evaluate(() => ({
    perm: document.getElementById('permText').textContent,
    cls: ['bad', 'blocked'].filter((c) => document.getElementById('permBtn').classList.contains(c)),
    permAlert: !document.getElementById('permAlert').hidden,
    sec: document.getElementById('secAlert').hidden ? null : document.getElementById('secText').innerHTML,
    spin: !document.getElementById('secSpin').hidden,
  }));
  assert.deepEqual(await state(), { perm: '还差 1 项权限', cls: ['bad'], permAlert: true, sec: null, spin: false });
  assert.equal((await calls(page, 'permission_guide_autostart')).length, 1);

  const fixing = { mode: 'fixing', app: 'Safari', title: '登录 - 网银' };
  await emit(page, 'secure-input', fixing);
  assert.equal((await state()).sec, null, 'no secure-input bar while a permission is missing');

  await page.evaluate((st) => window.__fake.answer('get_status', { value: st }), grantedStatus({ accessibility: false, inputMonitoring: false }));
  await page.clock.runFor(2000);
  assert.equal((await state()).perm, '还差 2 项权限');

  await page.evaluate((st) => window.__fake.answer('get_status', { value: st }), grantedStatus());
  await emit(page, 'permission-guide', 'granted');
  await page.waitForFunction(() => document.getElementById('permText').textContent === '权限已开启');
  assert.deepEqual(await state(), { perm: '权限已开启', cls: [], permAlert: false, sec: null, spin: false });

  const cases = [
    [fixing, '<b>改键暂停中</b>\u3000「Safari」后台窗口里的「登录 - 网银」停在了密码框上，正在自动恢复…', true],
    [{ mode: 'front', app: '钥匙串访问', title: '' }, '<b>改键暂停中</b>\u3000你正在「钥匙串访问」的密码框里输入，输完就自动恢复', false],
    [{ mode: 'unknown', app: '', title: '' }, '<b>改键暂停中</b>\u3000有软件停在了密码框上，没认出是哪个。把刚输过密码的窗口点一下密码框外面就能恢复', false],
  ];
  for (const [secure, html, spin] of cases) {
    await emit(page, 'secure-input', secure);
    assert.deepEqual(await state(), { perm: '改键暂停中', cls: ['blocked'], permAlert: false, sec: html, spin }, secure.mode);
  }
  await emit(page, 'secure-input', null);
  assert.deepEqual(await state(), { perm: '权限已开启', cls: [], permAlert: false, sec: null, spin: false });

  // Pause, from the page's button and back from the alert.
  assert.equal(await hidden(page, '#pauseAlert'), true);
  await page.click('#page-mine .pauseBtn');
  assert.equal(await hidden(page, '#pauseAlert'), false);
  assert.equal(await page.textContent('#page-mine .pauseBtn'), '全部恢复');
  assert.equal((await toast(page)).text, '已暂停全部改键，键盘鼠标恢复原样');
  await page.click('#pauseAlert [data-action="pause"]');
  assert.equal(await hidden(page, '#pauseAlert'), true);
  assert.equal(await page.textContent('#page-mine .pauseBtn'), '全部暂停');
  assert.equal((await toast(page)).text, '已恢复全部改键');
  await page.context().close();
});

test('the permission button: guide while missing, settings when granted', T, async () => {
  const page = await openPage(env, { answers: { get_status: { value: grantedStatus({ inputMonitoring: false }) } } });
  const guideCases = [
    [{ value: 'granted' }, '权限都已开启'],
    [{ reject: '启动权限引导失败：没有这个文件' }, '启动权限引导失败：没有这个文件'],
  ];
  for (const [answer, text] of guideCases) {
    await page.evaluate((a) => window.__fake.answer('open_permission_guide', a), answer);
    const before = (await calls(page, 'get_status')).length;
    await page.click('#permBtn');
    await page.waitForFunction((t) => document.getElementById('toastText').textContent === t, text);
    await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.name === 'get_status').length > n, before);
  }
  await page.click('#permAlert [data-action="guide"]');
  assert.equal((await calls(page, 'open_permission_guide')).length, 3);

  await page.evaluate((st) => window.__fake.answer('get_status', { value: st }), grantedStatus());
  await page.clock.runFor(2000);
  await page.click('#permBtn');
  await page.waitForSelector('#page-settings.on');
  assert.equal((await calls(page, 'open_permission_guide')).length, 3);
  await page.context().close();
});

test('native events: settings, keyboards and the rescue message', T, async () => {
  const page = await openPage(env);
  await page.evaluate((cfg) => window.__fake.answer('get_config', { value: cfg }), { ...baseConfig(), paused: true });
  await emit(page, 'config-changed');
  await page.waitForSelector('#pauseAlert:not([hidden])');
  assert.deepEqual(await calls(page, 'save_config'), [], 'nothing is saved for a change from outside');

  await emit(page, 'keyboards-changed');
  await page.waitForFunction(() => window.__fake.names().filter((n) => n === 'list_keyboards').length === 2);

  await emit(page, 'secure-fixed', '已恢复改键：把「Safari」「网银」页的光标移出了密码框');
  assert.deepEqual(await toast(page), { text: '已恢复改键：把「Safari」「网银」页的光标移出了密码框', show: true, undo: false });
  await page.context().close();
});

test('a change from outside while an edit waits: the edit is saved first, then the settings are read', T, async () => {
  const page = await openPage(env, { answers: { save_config: { hold: true } } });
  await page.evaluate((cfg) => window.__fake.answer('get_config', { value: cfg }), { ...baseConfig(), paused: true, seq: 30 });
  await page.click('#page-mine .pauseBtn');
  await page.clock.runFor(50);
  await emit(page, 'config-changed');
  await page.waitForFunction(() => window.__fake.heldNames().includes('save_config'));
  const saves = await calls(page, 'save_config');
  assert.equal(saves.length, 1, 'the waiting save goes out at once');
  assert.equal(saves[0].args.cfg.paused, true);
  assert.equal((await calls(page, 'get_config')).length, 1, 'no read while the save is on its way');

  await page.evaluate(() => window.__fake.release('save_config', { value: null }));
  await page.waitForFunction(() => window.__fake.names().filter((n) => n === 'get_config').length === 2);
  assert.deepEqual((await names(page)).slice(-2), ['save_config', 'get_config']);
  await page.clock.runFor(1000);
  assert.equal((await calls(page, 'save_config')).length, 1, 'the timer of the saved edit is gone');
  await page.context().close();
});

test('a failed start-up shows its error and sets nothing up', T, async () => {
  for (const failing of ['get_config', 'tutorial_dir']) {
    const page = await openPage(env, { answers: { [failing]: { reject: '读不到<b>设置</b>' } } });
    assert.equal(await page.textContent('.loading'), '打开失败：读不到<b>设置</b>');
    assert.equal(await page.$$eval('.loading *', (els) => els.length), 0);
    assert.equal(await page.$('.wrap'), null);
    assert.equal(await page.isVisible('.side'), true);
    await page.clock.runFor(4000);
    assert.equal((await calls(page, 'get_status')).length, 1, 'no status poll');
    assert.deepEqual(await page.evaluate(() => window.__fake.listenedEvents()), [], 'no event handlers');
    await page.click('#permBtn');
    assert.equal((await calls(page, 'open_permission_guide')).length, 0, 'clicks do nothing');
    await page.click('a[data-page="kbtest"]');
    await page.waitForFunction(() => location.hash === '#kbtest');
    assert.equal(await page.$('.page.on'), null, 'the navigation shows no page');
    assert.equal((await calls(page, 'set_testing')).length, 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('a development build shows its logo and the development element', T, async () => {
  const page = await openPage(env, { answers: { get_status: { value: grantedStatus({ dev: true }) } } });
  await page.waitForSelector('#devSlot dev-settings-entry');
  assert.deepEqual(await page.evaluate(() => ({
    dev: document.getElementById('brand').classList.contains('dev'),
    logo: document.querySelector('#brandLogo use').getAttribute('href'),
    theme: document.querySelector('dev-settings-entry').getAttribute('theme'),
    backend: typeof document.querySelector('dev-settings-entry').backend.getState,
  })), { dev: true, logo: '#logo-dev', theme: 'light', backend: 'function' });
  await page.context().close();

  const broken = await env.browser.newContext();
  const p2 = await broken.newPage();
  await p2.route('**/assets/dev-settings-entry-*.js', (route) => route.fulfill({ status: 404, body: '' }));
  const { fakeBridge } = await import('../support/fake-bridge.js');
  const { configProblem } = await import('../support/config-shape.js');
  await p2.addInitScript(fakeBridge, {
    answers: {}, globalName: '__TESSEL_BRIDGE__', configProblemSource: configProblem.toString(),
    defaults: { get_config: { value: baseConfig() }, get_status: { value: grantedStatus({ dev: true }) }, list_keyboards: { value: [] }, tutorial_dir: { value: '/t' } },
  });
  const errors = [];
  p2.on('pageerror', (err) => errors.push(err));
  await p2.goto(`${env.origin}/index.html`);
  await p2.waitForSelector('.loading');
  assert.match(await p2.textContent('.loading'), /^打开失败：/);
  // The applications answered after the failure, and a click on the navigation, redraw nothing.
  await p2.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 50); }));
  await p2.click('a[data-page="mouse"]');
  await p2.waitForFunction(() => location.hash === '#mouse');
  assert.deepEqual(errors.map(String), []);
  await broken.close();
});

test('layer: focus, Escape, mask clicks and route changes (through the window\'s own modules)', T, async () => {
  const page = await openPage(env, { source: true });
  await page.evaluate(async () => {
    window.__layer = await import('/__src/src/settings/layer.js');
  });
  const open = (kind) => page.evaluate((k) => window.__layer.openLayer(k,
    `<div class="mask${k === 'drawer' ? ' drawer-mask' : ''}"><div class="${k === 'drawer' ? 'drawer' : 'modal'}" role="dialog" aria-label="x"><button class="x" type="button">×</button></div></div>`), kind);
  const layerKind = () => page.evaluate(() => document.getElementById('layer').children.length);

  await page.focus('#page-mine .pauseBtn');
  await open('drawer');
  await page.clock.runFor(30);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'dialog');
  assert.equal(await page.evaluate(() => document.activeElement.tabIndex), -1);
  await page.keyboard.press('Escape');
  assert.equal(await layerKind(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'btn btn-ghost pauseBtn', 'focus returns');

  await open('drawer');
  await page.mouse.click(100, 400);
  assert.equal(await layerKind(), 0, 'a click on the mask closes a drawer');

  await open('cal');
  await page.mouse.click(40, 400);
  assert.equal(await layerKind(), 1, 'the calibration dialog closes only through its buttons');
  await page.keyboard.press('Escape');
  assert.equal(await layerKind(), 0);
  assert.deepEqual((await calls(page, 'set_testing')).map((c) => c.args), [{ on: false }]);

  await open('tut');
  await go(page, '#mouse');
  assert.equal(await layerKind(), 0, 'a route change closes the layer');
  await page.context().close();
});

test('toasts: 2.2 s, 5 s with "撤销", and a new toast replaces the current one', T, async () => {
  const page = await openPage(env, { source: true });
  await page.evaluate(async () => {
    window.__toast = await import('/__src/src/settings/toast.js');
    window.__undone = 0;
  });
  const show = (text, undo) => page.evaluate(([t, u]) => window.__toast.showToast(t, u ? () => { window.__undone += 1; } : undefined), [text, undo]);

  await show('已删除「F1」的改键', true);
  assert.deepEqual(await toast(page), { text: '已删除「F1」的改键', show: true, undo: true });
  assert.equal(await page.textContent('#toastAct'), '撤销');
  await page.clock.runFor(4999);
  assert.equal((await toast(page)).show, true);
  await page.clock.runFor(1);
  assert.equal((await toast(page)).show, false);

  await show('已删除「F2」的改键', true);
  await page.click('#toastAct');
  assert.equal(await page.evaluate(() => window.__undone), 1);
  assert.equal((await toast(page)).show, false, 'undo hides the toast at once');

  await show('第一条', true);
  await page.clock.runFor(3000);
  await show('第二条', false);
  assert.deepEqual(await toast(page), { text: '第二条', show: true, undo: false });
  await page.clock.runFor(2199);
  assert.equal((await toast(page)).show, true);
  await page.clock.runFor(1);
  assert.equal((await toast(page)).show, false);
  await page.context().close();
});

test('focus rings follow Tab and vanish on a mouse press', T, async () => {
  const page = await openPage(env);
  const ring = () => page.evaluate(() => ({
    nav: document.documentElement.classList.contains('kbd-nav'),
    outline: getComputedStyle(document.activeElement).outlineStyle,
  }));
  await page.click('a[data-page="mouse"]');
  assert.deepEqual(await ring(), { nav: false, outline: 'none' });
  await page.keyboard.press('Tab');
  assert.deepEqual(await ring(), { nav: true, outline: 'solid' });
  await page.mouse.down();
  assert.equal((await ring()).nav, false);
  await page.mouse.up();
  await page.context().close();
});
