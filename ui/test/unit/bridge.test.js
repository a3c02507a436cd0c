import { test } from 'node:test';
import assert from 'node:assert/strict';

// A fresh instance of the bridge module for each case, so that `previewMode` is read
// again with or without the global in place.
let instance = 0;
async function freshBridge(global) {
  if (global) globalThis.__TESSEL_BRIDGE__ = global;
  else delete globalThis.__TESSEL_BRIDGE__;
  try {
    return await import(`../../src/shared/bridge.js?case=${instance++}`);
  } finally {
    delete globalThis.__TESSEL_BRIDGE__;
  }
}

test('preview answers stand in for the native side', async () => {
  const b = await freshBridge(null);
  assert.equal(b.previewMode, true);
  const cfg = await b.invokeCommand('get_config');
  assert.equal(cfg.seq, 5);
  assert.deepEqual(cfg.mine.map((r) => r.id), [1, 2, 4, 3]);
  cfg.paused = true;
  cfg.mine.length = 0;
  assert.equal((await b.invokeCommand('get_config')).paused, false, 'answers are copies');

  assert.equal(await b.invokeCommand('save_config', { cfg }), null);
  const again = await b.invokeCommand('get_config');
  assert.equal(again.paused, true);
  assert.equal(again.mine.length, 0);
  cfg.paused = false;
  assert.equal((await b.invokeCommand('get_config')).paused, true, 'the saved copy is not shared');

  assert.equal((await b.invokeCommand('get_status')).version, '0.0.0');
  assert.equal(await b.invokeCommand('set_autostart', { on: true }), null);
  assert.equal((await b.invokeCommand('get_status')).autostart, true);

  const groups = async (pid) => (await b.invokeCommand('cheat_shortcuts', { pid, refresh: false })).map((g) => g.name);
  assert.equal((await groups(100)).length, 6);
  assert.deepEqual(await groups(101), ['文件', '编辑', '显示']);
  assert.deepEqual(await groups(103), []);
  assert.equal((await b.invokeCommand('cheat_apps')).front, 'com.tencent.xinWeChat');
  const current = await b.invokeCommand('cheat_current');
  assert.equal(current.app.pid, 100);
  assert.equal('close' in current, false);
  assert.equal((await b.invokeCommand('cheat_system'))[2].items.every((i) => !i.on), true);
  assert.strictEqual(await b.invokeCommand('list_keyboards'), await b.invokeCommand('list_keyboards'));
  const apps = await b.invokeCommand('list_apps');
  assert.deepEqual(apps.slice(0, 3).map((a) => a.bundle), ['com.tencent.xinWeChat', 'com.google.Chrome', 'mock.app.2']);
  assert.equal(apps[11].path, '/Applications/系统设置.app');
  for (const name of ['open_permission_guide', 'permission_guide_autostart']) {
    assert.equal(await b.invokeCommand(name), 'granted');
  }
  for (const name of ['set_recording', 'tutorial_dir', 'get_dev_window_space', 'no_such_command']) {
    assert.equal(await b.invokeCommand(name, { on: true }), null);
  }
  assert.equal(b.assetUrl('/a b/图.png'), '/a b/图.png');
});

test('inside the program the bridge global carries commands, events and file addresses', async () => {
  const log = [];
  const callbacks = new Map();
  const global = {
    invoke: (name, args, options) => {
      log.push(['invoke', name, args, options]);
      return name === 'bad' ? Promise.reject('保存设置失败：磁盘已满') : Promise.resolve({ ok: name });
    },
    registerCallback: (fn) => {
      callbacks.set(7, fn);
      return 7;
    },
    unregisterCallback: (id) => log.push(['unregister', id]),
    listen: async (event, target, id) => {
      log.push(['listen', event, target, id]);
      return 42;
    },
    unlisten: async (event, id) => log.push(['unlisten', event, id]),
    fileUrl: (path, protocol) => `${protocol}://x/${encodeURIComponent(path)}`,
  };
  const b = await freshBridge(global);
  assert.equal(b.previewMode, false);
  assert.deepEqual(await b.invokeCommand('get_status'), { ok: 'get_status' });
  assert.deepEqual(log.at(-1), ['invoke', 'get_status', {}, undefined]);
  await assert.rejects(b.invokeCommand('bad', { cfg: {} }), (err) => err === '保存设置失败：磁盘已满');

  const seen = [];
  const unlisten = await b.listenEvent('secure-fixed', (e) => seen.push(e.payload));
  assert.deepEqual(log.at(-1), ['listen', 'secure-fixed', null, 7]);
  callbacks.get(7)({ event: 'secure-fixed', id: 42, payload: 'x' });
  assert.deepEqual(seen, ['x']);
  await unlisten();
  assert.deepEqual(log.slice(-2), [['unregister', 7], ['unlisten', 'secure-fixed', 42]]);
  await b.listenEvent('key-test', () => {}, { target: 'cheat' });
  assert.deepEqual(log.at(-1), ['listen', 'key-test', 'cheat', 7]);
  assert.equal(b.assetUrl('/tmp/a b.png'), 'asset://x/%2Ftmp%2Fa%20b.png');
});
