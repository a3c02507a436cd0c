// The key editor panel and the application picker with the fake native side.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, baseConfig, grantedStatus, lastSaved, clickInMain } from '../support/harness.js';
import { sampleConfig, sampleInstalledApps } from '../../src/shared/preview.js';
import { hostileAnswers, injectionTraces } from '../fixtures/hostile.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());

function sample() {
  const cfg = structuredClone(sampleConfig);
  cfg.kb = '';
  return cfg;
}
const answers = (cfg) => ({ get_config: { value: cfg }, list_apps: { value: sampleInstalledApps } });
const saveCount = async (page) => (await calls(page, 'save_config')).length;
const toastText = (page) => page.textContent('#toastText');
const hows = (page) => page.$$eval('.kp-how', (els) => els.map((e) => `${e.className.includes(' on') ? '*' : ''}${e.textContent}`));
const ruleSummary = (cfg) => cfg.mine.map((r) => `${r.id}:${r.from}/${r.how}/${r.scope}:${r.apps.join(',')}→${r.toLabel}${r.fn ? `#${r.fn}` : ''}`);

test('editing one key: press kinds, targets, functions, reset and undo', T, async () => {
  const page = await openPage(env, { answers: answers(sample()) });
  await page.waitForSelector('#bigKb svg');
  await page.click('#bigKb .k[data-code="F2"]');
  assert.equal(await page.textContent('.kp-head h2'), 'F2 键');
  assert.deepEqual(await hows(page), ['*按一下回车', '连按两下⌘回车', '按住不放不改']);
  assert.match(await page.textContent('#kp'), /设了连按两下，单按一下 F2 会晚 0\.3 秒才起作用/);
  assert.equal(await page.$eval('#bigKb .k[data-code="F2"]', (el) => el.classList.contains('sel')), true);
  assert.equal(await page.$eval('.app', (el) => el.classList.contains('kp-on')), true);

  // A new target on a kind that has a rule replaces it in place and keeps its id.
  await page.click('[data-kp-how="double"]');
  await page.click('[data-kp-quick="1"]');
  assert.equal(await toastText(page), '已生效：连按两下 F2 → Esc');
  await page.clock.runFor(200);
  assert.deepEqual(ruleSummary(await lastSaved(page)), [
    '1:ShiftRight/tap/all:→F1', '2:F2/tap/all:→回车', '4:F2/double/all:→Esc', '3:F3/tap/some:com.tencent.xinWeChat→⌃⌘A',
  ]);
  // "改回原样" on a kind without a rule does nothing at all.
  await page.click('[data-kp-how="hold"]');
  const saves = await saveCount(page);
  assert.equal(await page.$('[data-kp="reset"]'), null);
  // A function found by search and chosen with Enter gets a new id from seq.
  await page.click('[data-kp-tab="fn"]');
  await page.fill('#kpQ', '截屏');
  assert.deepEqual(await page.$$eval('.kp-fn', (els) => els.map((e) => e.dataset.kpFn)), ['shotArea', 'shotFull', 'shotClip']);
  assert.equal(await page.$$eval('#kpFnCats .on', (els) => els.length), 0, 'no group is selected while searching');
  await page.press('#kpQ', 'Enter');
  assert.equal(await toastText(page), '已生效：按住不放 F2 → 截选中的区域');
  await page.clock.runFor(200);
  assert.equal(await saveCount(page), saves + 1);
  const saved = await lastSaved(page);
  assert.deepEqual(ruleSummary(saved).at(-1), '5:F2/hold/all:→截选中的区域#shotArea');
  assert.deepEqual(saved.mine.at(-1).toMods, ['shift', 'cmd']);
  assert.equal(saved.seq, 6);
  assert.equal(await page.$eval('.kp-fn.on', (el) => el.dataset.kpFn), 'shotArea');
  await page.fill('#kpQ', 'zzz');
  assert.match(await page.textContent('#kpCells'), /没找到「zzz」/);

  // Reset the tap rule, then undo it.
  await page.click('[data-kp-how="tap"]');
  await page.click('[data-kp="reset"]');
  assert.equal(await toastText(page), '已改回：按一下 F2 还是原来的作用');
  await page.click('#toastAct');
  await page.clock.runFor(200);
  assert.ok(ruleSummary(await lastSaved(page)).includes('2:F2/tap/all:→回车'));
  // "不做事" and closing with Escape.
  await page.click('[data-kp-tab="none"]');
  await page.click('[data-kp="set-none"]');
  assert.equal(await page.textContent('[data-kp="set-none"]'), '✓ 已设成什么都不做');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#kp'), true);
  assert.equal(await page.$$eval('#bigKb .k.sel', (els) => els.length), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('scope: moving a group, replacing another, choosing applications', T, async () => {
  const cfg = sample();
  cfg.mine.push({ ...cfg.mine[0], id: 7, from: 'F3', toLabel: 'F1', to: 'F1' });
  const page = await openPage(env, { answers: answers(cfg) });
  await page.waitForSelector('#bigKb svg');
  await clickInMain(page, '[data-r-edit="3"]');
  assert.match(await page.textContent('#kp'), /「F3」还有一条对所有软件生效的设置/);
  assert.deepEqual(await page.$$eval('.kp-apps [aria-pressed="true"]', (els) => els.map((e) => e.textContent)), ['微微信']);
  await page.click('[data-kp="scope-all"]');
  assert.equal(await toastText(page), '已改成在所有软件里生效（那里原来的设置已换掉）');
  await page.clock.runFor(200);
  assert.deepEqual(ruleSummary(await lastSaved(page)).filter((r) => r.includes('F3')), ['3:F3/tap/all:→⌃⌘A']);
  await page.click('#toastAct');
  await page.clock.runFor(200);
  assert.deepEqual(ruleSummary(await lastSaved(page)).filter((r) => r.includes('F3')),
    ['3:F3/tap/some:com.tencent.xinWeChat→⌃⌘A', '7:F3/tap/all:→F1'], 'undo brings both groups back');
  assert.equal(await page.$eval('[data-kp="scope-some"]', (el) => el.classList.contains('on')), true);

  // Removing the only application keeps the rules where they were until one is chosen.
  const saves = await saveCount(page);
  await page.click('[data-kp-app="com.tencent.xinWeChat"]');
  assert.match(await page.textContent('#kp'), /选一个软件后，才会改成只在那里生效/);
  await page.click('[data-kp-quick="0"]');
  assert.equal(await toastText(page), '先在下面选好在哪些软件里生效');
  await page.click('[data-kp="add-app"]');
  await page.fill('#picker input', 'chrome');
  assert.deepEqual(await page.$$eval('#picker .app-item', (els) => els.map((e) => e.textContent)), ['GGoogle Chrome']);
  await page.fill('#picker input', 'chrome ');
  assert.equal(await page.textContent('#picker'), '没找到');
  await page.fill('#picker input', '钉');
  await page.click('#picker .app-item');
  assert.equal(await page.$('#picker'), null);
  await page.clock.runFor(200);
  assert.equal(await saveCount(page), saves + 1);
  const saved = await lastSaved(page);
  assert.deepEqual(ruleSummary(saved).filter((r) => r.includes('F3')), ['3:F3/tap/some:mock.app.3→⌃⌘A', '7:F3/tap/all:→F1']);
  assert.deepEqual(saved.apps.at(-1), { bundle: 'mock.app.3', name: '钉钉', path: '/Applications/钉钉.app', paused: false });
  // The clear button of a key with another group.
  await page.click('[data-kp="clear"]');
  assert.equal(await toastText(page), '已清空「F3」的这组改键');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('sources: recording a key, combinations, modifiers, media keys and the panel width', T, async () => {
  const cfg = baseConfig();
  cfg.kb = 'full108';
  cfg.kbManual = true;
  const page = await openPage(env, { answers: answers(cfg), viewport: { width: 1200, height: 780 } });
  await page.waitForSelector('#bigKb svg');
  await page.click('[data-action="edit"]');
  assert.equal(await page.textContent('.kp-head h2'), '自己改一个键');
  await page.clock.runFor(100);
  assert.deepEqual((await calls(page, 'set_recording')).map((c) => c.args.on), [true]);
  await page.keyboard.press('Control+Digit4');
  assert.equal(await page.textContent('.kp-head h2'), '⌃4');
  assert.deepEqual(await hows(page), ['*按一下不改']);
  assert.match(await page.textContent('#kp'), /组合键只能设「按一下」/);

  const keep = async (code) => {
    await page.click(`#bigKb .k[data-code="${code}"]`);
    return page.$eval('#kp', (kp) => kp.querySelector('.chk')?.textContent ?? null);
  };
  assert.equal(await keep('ShiftRight'), '和别的键一起按时，还是原来的 Shift');
  assert.equal(await keep('AltLeft'), '和别的键一起按时，还是原来的 Option');
  assert.equal(await keep('CapsLock'), null);
  await page.click('#bigKb .k[data-code="AudioVolumeMute"]');
  assert.equal(await page.textContent('.kp-body'), '「静音」这类多媒体键这一版还改不了，下个版本支持');

  // Width: remembered, limited to half the window and at least 340 pixels.
  const width = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--kpw'));
  assert.equal(await width(), '380px');
  const grip = await page.$('#kpGrip');
  const box = await grip.boundingBox();
  await page.mouse.move(box.x + 4, box.y + 300);
  await page.mouse.down();
  await page.mouse.move(box.x - 400, box.y + 300);
  assert.equal(await page.textContent('#kpWtip'), '已经最宽了');
  await page.mouse.up();
  assert.equal(await width(), '560px');
  assert.equal(await page.evaluate(() => localStorage.getItem('ts.kpw')), '560');
  await page.setViewportSize({ width: 600, height: 780 });
  await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--kpw') === '340px');
  assert.equal(await page.textContent('#kpWtip'), '已经最宽了');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('hostile texts in the panel and the picker', T, async () => {
  const hostile = hostileAnswers(baseConfig(), grantedStatus());
  const page = await openPage(env, { answers: hostile });
  await page.waitForSelector('#bigKb svg');
  // Both hostile rules fall into one group, so one row opens them.
  await clickInMain(page, '[data-r-edit="1"]');
  for (const tab of ['key', 'fn', 'app', 'none']) {
    await page.click(`[data-kp-tab="${tab}"]`);
    if (tab === 'app') {
      await page.click('[data-kp="pick-app"]');
      await page.click('#picker .app-item');
    }
  }
  await page.click('[data-kp="scope-some"]');
  await page.click('[data-kp="add-app"]');
  await page.waitForSelector('#picker');
  await page.click('[data-kp="other-key"]');
  assert.deepEqual(await page.evaluate(injectionTraces), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
