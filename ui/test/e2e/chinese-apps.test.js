// End to end: the real tessel on the repository's simulated Mac, set to Simplified Chinese. The
// application picker shows each bundle by the name the system gives it — the Chinese one from
// the bundle's strings file, whatever form that file takes — with an icon for every one, and
// the running applications carry the same names. TESSEL_SHOTS names a folder for a screenshot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launchBrowser } from '../support/harness.js';
import {
  endRun, openAppsPage, openPicker, pickerIcons, pickerNames, savedConfig, seededPickerNames, startTessel, waitFor,
} from '../support/tessel.js';

const exe = process.env.TESSEL_EXE;
const T = { timeout: 120_000, skip: exe ? false : 'TESSEL_EXE is not set' };

let home;
let child;
let url;
let browser;

before(async () => {
  if (!exe) return;
  let started;
  ({ home, child, url: started } = await startTessel(exe, 'tessel-zh-apps-'));
  [url, browser] = await Promise.all([started, launchBrowser()]);
});

after(() => endRun({ browser, children: [child], home }));

test('the picker shows Chinese names with an icon each, and a search for 微信 finds it', T, async () => {
  const { page, errors } = await openAppsPage(browser, url);
  const names = await openPicker(page);
  // 迅雷 from UTF-16 text in zh_CN.lproj, 微信 from UTF-16 text, 网易云音乐 from UTF-8 text, 飞书
  // from zh.lproj; "DingTalk Work" was renamed by its user, so its Chinese name is not shown.
  assert.deepEqual(names, seededPickerNames);
  // Every one has an icon: 迅雷's lives only in an asset catalogue, so it shows the system's.
  const icons = await pickerIcons(page, names.length);
  assert.equal(icons.length, names.length);

  await page.fill('#picker input', '微信');
  assert.deepEqual(await pickerNames(page), ['微信']);
  if (process.env.TESSEL_SHOTS) {
    await page.fill('#picker input', '');
    await page.screenshot({ path: path.join(process.env.TESSEL_SHOTS, 'picker-zh-1120x780.png') });
    await page.fill('#picker input', '迅雷');
    await page.screenshot({ path: path.join(process.env.TESSEL_SHOTS, 'picker-generic-icon-1120x780.png') });
    await page.fill('#picker input', '微信');
  }
  await page.click('#picker .app-item');
  const saved = await savedConfig(home, (cfg) => cfg.apps?.length);
  assert.deepEqual(saved.apps.map((a) => [a.bundle, a.name]), [['com.tencent.xinWeChat', '微信']]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a running application has the name the picker gives it, and an icon', T, async () => {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('.page.on');
  const call = (name) => page.evaluate((n) => window.__TESSEL_BRIDGE__.invoke(n, {}), name);
  const installed = new Map((await waitFor(async () => {
    const list = await call('list_apps');
    return list.length ? list : null;
  })).map((a) => [a.bundle, a.name]));
  const running = (await call('cheat_apps')).apps;
  assert.deepEqual(running.map((a) => a.name).sort(), ['Safari浏览器', '文本编辑', '访达', '预览'].sort());
  for (const app of running) {
    if (installed.has(app.bundle)) assert.equal(app.name, installed.get(app.bundle), app.bundle);
    assert.ok(app.icon, `${app.bundle} has an icon`);
  }
  await page.close();
});
