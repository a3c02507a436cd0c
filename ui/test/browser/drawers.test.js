// Scene drawers: the subtitle and the Caps Lock drawer's per-application list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, calls, baseConfig, lastSaved } from '../support/harness.js';

const T = { timeout: 120_000 };
let env;
before(async () => { env = await setUp(); });
after(async () => env?.close());


test('Caps Lock drawer: subtitle, automatic switching and its application rows', T, async () => {
  const cfg = baseConfig();
  cfg.capsAuto = false;
  cfg.capsApps = [{ bundle: 'com.example.term', name: '终端 <b>', path: '/Applications/终端.app', lang: 'en' }];
  const installed = [
    { bundle: 'com.example.term', name: '终端 <b>', path: '/Applications/终端.app', icon: '' },
    { bundle: 'com.example.chat', name: '聊天', path: '/Applications/聊天.app', icon: '' },
  ];
  const page = await openPage(env, { hash: '#mine', answers: { get_config: { value: cfg }, list_apps: { value: installed } } });
  await page.click('[data-scene-card="caps"]');
  assert.equal(await page.textContent('.drawer-sub'), '轻按切换输入法，不再误开大写');
  assert.equal(await page.$('.caps-app'), null);
  await page.check('[data-caps-auto]');
  assert.equal(await page.textContent('.caps-app .grow'), '终端 <b>');
  assert.equal(await page.textContent('.caps-app .seg .on'), '英文');

  await page.click('[data-caps-add]');
  assert.deepEqual(await page.$$eval('#picker [data-pick-bundle]', (els) => els.map((e) => e.dataset.pickBundle)), ['com.example.chat']);
  await page.click('#picker [data-pick-bundle="com.example.chat"]');
  await page.click('[data-caps-lang="0:zh"]');
  await page.click('[data-caps-del="0"]');
  await page.clock.runFor(200);
  const saved = await lastSaved(page);
  assert.equal(saved.capsAuto, true);
  assert.deepEqual(saved.capsApps, [{ bundle: 'com.example.chat', name: '聊天', path: '/Applications/聊天.app', lang: 'zh' }]);
  assert.equal(await page.isVisible('.drawer'), true, 'the drawer stays open while it is rebuilt');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
