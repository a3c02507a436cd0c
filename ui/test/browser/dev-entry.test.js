// The development desktop-pinning element with a scripted backend: reading, polling,
// choosing, the discard question, saving and the call-outs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

const opt = (uuid, screen, desktop, extra = {}) => ({
  space_uuid: uuid, display_id: `D-${screen}`, screen_number: screen, screen_name: null,
  is_primary_screen: screen === 1, desktop_number: desktop, window_here: false, ...extra,
});

function twoScreens(selected = null, here = ['M-1']) {
  const options = [
    opt('M-1', 1, 1, { screen_name: '内建视网膜显示器' }), opt('M-2', 1, 2),
    opt('S-1', 2, 1, { screen_name: '<b>DELL</b> & "U2720Q"' }),
  ];
  for (const o of options) o.window_here = here.includes(o.space_uuid);
  return { supported: true, selected, options };
}

async function openEntry(state, viewport = { width: 1120, height: 780 }) {
  const context = await env.browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err));
  page.consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
  await page.clock.install({ time: 1_000_000 });
  await page.goto(`${env.origin}/__src/test/fixtures/dev-entry.html`);
  await page.waitForFunction(() => window.__el?.shadowRoot);
  await page.evaluate((s) => { window.__dev.state = s; }, state);
  return page;
}

const shadow = (page, fn, arg) => page.evaluate(([f, a]) => new Function('root', 'a', `return (${f})(root, a)`)(window.__el.shadowRoot, a), [fn.toString(), arg]);
const text = (page, sel) => shadow(page, (root, s) => root.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? null, sel);
// A click in the element's shadow root, as the user's press would dispatch it.
const click = (page, sel) => shadow(page, (root, s) => {
  const el = root.querySelector(s);
  if (!el) throw new Error(`nothing matches ${s}`);
  el.click();
}, sel);
const calls = (page, name) => page.evaluate((n) => window.__dev.calls.filter((c) => c.name === n).map((c) => c.args), name);

test('the dialog lists screens and desktops, marks the window and escapes system names', T, async () => {
  const page = await openEntry(twoScreens());
  assert.equal(await text(page, '.badge'), 'DEV 开发版');
  assert.equal(await shadow(page, (r) => r.querySelector('.badge').getAttribute('aria-label')), 'DEV 开发版：打开开发版设置');
  const toggles = [];
  await page.exposeFunction('__toggle', (open) => toggles.push(open));
  await page.evaluate(() => document.addEventListener('dev-settings-toggle', (e) => window.__toggle(e.detail.open)));
  await click(page, '.badge');
  await page.waitForFunction(() => window.__el.isOpen && window.__el._status === 'ready');
  assert.equal(await text(page, '.head h2'), '开发版设置');
  const rows = await shadow(page, (r) => [...r.querySelectorAll('.row')].map((x) => x.textContent.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(rows, [
    '不固定 和原来一样，弹在当前桌面',
    '屏幕 1主屏内建视网膜显示器 桌面 1桌面 2',
    '屏幕 2<b>DELL</b> & "U2720Q" 桌面 1',
  ]);
  assert.equal(await shadow(page, (r) => r.querySelector('.screen .name b')), null, 'names are text, not markup');
  assert.equal(await shadow(page, (r) => r.querySelectorAll('.dot[aria-label="窗口在这"]').length), 1);
  assert.equal(await text(page, '.legend'), '绿点 = 这个窗口现在所在的桌面');
  assert.equal(await text(page, '.callout'), '这个窗口现在在：屏幕 1 · 桌面 1设为这个位置');
  assert.equal(await shadow(page, (r) => r.querySelector('[data-act="save"]').disabled), true);

  await click(page, '[data-act="identify"][data-label="屏幕 2"]');
  await click(page, '[data-act="identify-all"]');
  await click(page, '[data-act="adopt"]');
  assert.equal(await text(page, '.callout.ok'), '这个窗口现在就在所选位置：屏幕 1 · 桌面 1');
  assert.deepEqual(await calls(page, 'identify'), [['D-2', '屏幕 2'], [null, null], ['D-1', '屏幕 1 · 桌面 1']]);
  assert.equal(await text(page, '.foot .hint'), '已修改，保存后下次重启生效');
  assert.deepEqual(toggles, [true]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('Escape with a change asks first; keep editing keeps the choice; a second Escape closes', T, async () => {
  const page = await openEntry(twoScreens('M-2'));
  await click(page, '.badge');
  await page.waitForFunction(() => window.__el._status === 'ready');
  await click(page, 'label.choice:has(input[data-uuid="S-1"])');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__el.isOpen), true);
  assert.equal(await text(page, '.foot .hint'), '有还没保存的修改，确定放弃吗？');
  assert.equal(await shadow(page, (r) => r.activeElement?.dataset.act), 'keep');
  await click(page, '[data-act="keep"]');
  assert.equal(await shadow(page, (r) => r.querySelector('input:checked').dataset.uuid), 'S-1');
  await page.keyboard.press('Escape');
  assert.equal(await text(page, '.foot .hint'), '有还没保存的修改，确定放弃吗？');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__el.isOpen), false);
  assert.deepEqual(await calls(page, 'save'), []);
  await page.context().close();
});

test('a poll keeps an unsaved choice, a read after a failure redraws, not pinned saves null', T, async () => {
  const page = await openEntry(twoScreens('M-2'));
  await page.evaluate(() => { window.__dev.fail = true; });
  await click(page, '.badge');
  await page.waitForFunction(() => window.__el._status === 'failed');
  assert.equal(await text(page, '.callout.err'), '读取桌面列表失败，请点右上角刷新重试。已保存的选择不会被清空。');
  assert.equal(await shadow(page, (r) => r.querySelector('[data-act="identify-all"]').disabled), true);
  assert.ok(page.consoleErrors.some((m) => m.startsWith('[开发版设置] 读取失败')));

  await page.evaluate(() => { window.__dev.fail = false; });
  await page.clock.runFor(1500);
  await page.waitForFunction(() => window.__el._status === 'ready' && window.__el.shadowRoot.querySelector('.list'));

  await click(page, 'label.choice:has(input[data-uuid=""])');
  // The window moved meanwhile: the list follows, the choice stays.
  await page.evaluate(() => { window.__dev.state.options[0].window_here = false; window.__dev.state.options[2].window_here = true; });
  await page.clock.runFor(1500);
  await page.waitForFunction(() => window.__el.shadowRoot.querySelector('.dot')?.closest('.row')?.textContent.includes('屏幕 2'));
  assert.equal(await shadow(page, (r) => r.querySelector('input:checked').dataset.uuid), '');

  await click(page, '[data-act="save"]');
  await page.waitForFunction(() => !window.__el.isOpen);
  assert.deepEqual(await calls(page, 'save'), [[null]]);
  await page.clock.runFor(20);
  assert.equal(await text(page, '.toast'), '已保存，下次重启生效');
  assert.equal(await shadow(page, (r) => r.activeElement?.className), 'badge');
  await page.context().close();
});

test('call-outs for a lost desktop and for a window on several desktops; the module defines once', T, async () => {
  const page = await openEntry(twoScreens('GONE', ['M-1', 'M-2']));
  await click(page, '.badge');
  await page.waitForFunction(() => window.__el._status === 'ready');
  assert.equal(await text(page, '.callout'), '找不到已保存的桌面（可能删掉了或屏幕没接），下次重启会放在当前桌面、不抢焦点。可以重新选一个。');
  await click(page, 'label.choice:has(input[data-uuid="M-2"])');
  assert.equal(await text(page, '.callout'), '这个窗口在屏幕 1 的所有桌面都显示，直接点上面的桌面来固定');
  assert.equal(await text(page, '.callout b'), '屏幕 1 的所有桌面');
  await page.evaluate(() => { window.__dev.state.options[2].window_here = true; });
  await click(page, '[data-act="refresh"]');
  await page.waitForFunction(() => window.__el.shadowRoot.querySelector('.callout')?.textContent.includes('多个桌面'));
  assert.equal(await text(page, '.callout'), '这个窗口在多个桌面都显示，直接点上面的桌面来固定');

  // Read by the next poll (the page clock also runs on by itself, so one may come first and take
  // the refresh button away with the tools).
  await page.evaluate(() => { window.__dev.state = { supported: false, selected: null, options: [] }; });
  await page.clock.runFor(1500);
  await page.waitForFunction(() => window.__el.shadowRoot.querySelector('.callout.warn'));
  assert.equal(await text(page, '.callout.warn'), '当前系统不支持这项设置（目前只支持 macOS）。');
  assert.equal(await shadow(page, (r) => r.querySelector('.tools')), null);

  const same = await page.evaluate(async () => {
    const again = await import(`/__src/src/dev-settings-entry.js?again`);
    return customElements.get('dev-settings-entry') === window.__cls && again.DevSettingsEntry !== window.__cls && globalThis.DevSettingsEntry === window.__cls;
  });
  assert.equal(same, true);
  await page.context().close();
});
