import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyboardModels, modelLayouts, themeOf } from '../../src/shared/keyboard-models.js';
import { drawKeyboard, drawLegendKey, fitLabel } from '../../src/shared/keyboard-draw.js';
import {
  pickKeyboard, autoModel, currentModel, calibrationKeyId, calibrationMap, unswapCode, pcKeyFallback,
  modelSwitchForKey,
} from '../../src/shared/keyboard-pick.js';

const keysOf = (id) => modelLayouts[id]().keys.filter((k) => k.kind !== 'led');

test('every model has its key count, size and no key outside or on top of another', () => {
  const table = {
    mini: [61, 15, 5, 'mech'], k65: [68, 16, 5, 'mech'], k75: [84, 16, 6, 'mech'], tkl: [87, 18.25, 6.5, 'mech'],
    k98: [98, 19.25, 6.25, 'mech'], full: [104, 22.5, 6.5, 'mech'], full108: [108, 22.5, 6.5, 'mech'],
    magic: [78, 14.5, 6, 'apple'], magicNum: [109, 22.05, 6, 'apple'], macbook: [78, 14.5, 6, 'dark'],
  };
  assert.deepEqual(keyboardModels.map((m) => m.id), [...Object.keys(modelLayouts).sort((a, b) =>
    keyboardModels.findIndex((m) => m.id === a) - keyboardModels.findIndex((m) => m.id === b)), 'unknown']);
  for (const [id, [count, width, height, theme]] of Object.entries(table)) {
    const g = modelLayouts[id]();
    const keys = keysOf(id);
    assert.equal(keys.length, count, id);
    assert.deepEqual([g.width, g.height, themeOf(id)], [width, height, theme], id);
    assert.equal(new Set(keys.map((k) => k.code)).size, count, `${id}: names are unique`);
    const eps = 1e-9;
    for (const k of keys) {
      assert.ok(k.code, id);
      assert.ok(k.x >= 0 && k.y >= 0 && k.x + k.w <= width + eps && k.y + k.h <= height + eps, `${id} ${k.code}`);
    }
    for (const a of keys) {
      for (const b of keys) {
        if (a === b) continue;
        const overlap = a.x < b.x + b.w - eps && b.x < a.x + a.w - eps && a.y < b.y + b.h - eps && b.y < a.y + a.h - eps;
        assert.ok(!overlap, `${id}: ${a.code} overlaps ${b.code}`);
      }
    }
  }
  assert.equal(modelLayouts.full().keys.filter((k) => k.kind === 'led').length, 3);
  assert.equal(modelLayouts.full108().keys.filter((k) => k.kind === 'led').length, 0);
  assert.ok(!keysOf('mini').some((k) => k.code.startsWith('Arrow')));
  assert.ok(keysOf('mini').some((k) => k.code === 'Fn') && !keysOf('mini').some((k) => k.code === 'MetaRight'));
});

const attrs = (svg, name) => [...svg.matchAll(new RegExp(`${name}="([^"]*)"`, 'g'))].map((m) => m[1]);

test('the large drawing: key elements, touch key, calibration and marks', () => {
  const mac = drawKeyboard('macbook', 'big');
  assert.equal((mac.match(/<g class="k/g) ?? []).length, 78);
  assert.equal((mac.match(/<g class="k click"/g) ?? []).length, 77);
  assert.match(mac, /<g class="k" data-code="Lock" data-pos="Lock"><title>锁屏键<\/title>/);
  assert.match(drawKeyboard('magic', 'big'), /data-pos="Lock">.*?>锁屏键<\/text>/);
  // A map is ignored on Apple models.
  const apple = drawKeyboard('magic', 'big', {}, { ControlLeft: 'MetaLeft' });
  assert.deepEqual(attrs(apple, 'data-code'), attrs(apple, 'data-pos'));

  const full = drawKeyboard('full', 'big', { MetaLeft: { label: '复制', full: '⌘C' } }, { ControlLeft: 'MetaLeft' });
  const ctrl = /<g class="k click" data-code="MetaLeft" data-pos="ControlLeft">(.*?)<\/g>/.exec(full)[1];
  assert.match(ctrl, /<title>左 Control（Mac 认成左 Command（Win）） → ⌘C<\/title>/);
  assert.match(ctrl, />Ctrl<\/text>.*>Mac ⌘ Cmd<\/text>.*>复制<\/text>/);
  assert.match(ctrl, /fill="#2F6BFF" class="tp"/);
  const plainCal = drawKeyboard('full', 'big', {}, { ControlLeft: 'MetaLeft' });
  assert.match(plainCal, /data-pos="ControlLeft">.*?fill="#FFF3E0".*?fill="#9A7B55"[^>]*>Ctrl<\/text>.*?fill="#B45F06"[^>]*>⌘ Cmd<\/text>/);
  assert.equal((full.match(/<circle/g) ?? []).length, 3);
  // Marks on keys the model lacks draw nothing; a scoped mark takes the lighter colour.
  const mini = drawKeyboard('mini', 'big', { F5: { label: 'X' }, KeyA: { label: '微信', scoped: true } });
  assert.doesNotMatch(mini, /data-code="F5"/);
  assert.match(mini, /data-code="KeyA".*?fill="#7FA4FF" class="tp"/);
  // A half-height arrow key shows the mark only, at 0.2 U.
  const arrow = /data-code="ArrowUp"[^]*?<\/g>/.exec(drawKeyboard('magic', 'big', { ArrowUp: { label: 'Up' } }))[0];
  assert.match(arrow, /font-size="10.8" fill="#FFFFFF" text-anchor="middle" font-weight="700">Up</);
  assert.equal((arrow.match(/<text/g) ?? []).length, 1);
});

test('the drawings escape every outside text', () => {
  const evil = '"><img src=x onerror=alert(1)>';
  const svg = drawKeyboard('full', 'big', { [evil]: { label: evil, full: evil, icon: { src: evil } }, KeyA: { label: evil, icon: { letter: evil, color: evil } } },
    { ControlLeft: evil });
  assert.doesNotMatch(svg, /<img/);
  assert.ok(!svg.includes(evil));
  assert.equal(drawKeyboard(evil, 'big'), '');
  assert.equal(drawKeyboard('__proto__', 'big'), '');
});

test('thumbnail and legend keys', () => {
  const thumb = drawKeyboard('full', 'mini');
  assert.match(thumb, /style="width:100%;height:auto"/);
  assert.doesNotMatch(thumb, /<text|data-code|<title/);
  assert.match(drawKeyboard('mini', 'mini'), /width:68.09%/);
  assert.match(drawKeyboard('macbook', 'mini'), /viewBox="0 0 310 204"/);
  assert.match(drawLegendKey('full', 'o'), /viewBox="0 0 48 48".*>Ctrl<.*>⌘ Cmd</);
  assert.match(drawLegendKey('magic', 's'), /viewBox="0 0 48 49.5".*#7FA4FF.*>F5<.*>微信</);
});

test('fitLabel shortens by characters and keeps at least one', () => {
  const cases = [
    ['复制', 10, 20, '复制'], ['abcdef', 10, 40, 'abc…'], ['微信读书', 10, 5, '微…'], ['😀😀😀', 10, 25, '😀…'],
  ];
  for (const [text, size, max, want] of cases) assert.equal(fitLabel(text, size, max, 'x'), want, text);
});

const kb = (id, name, extra = {}) => ({ id, name, transport: 'USB', builtin: false, apple: false, ...extra });
const builtin = kb('1452:1', 'Apple Internal Keyboard / Trackpad', { builtin: true, apple: true });

test('keyboard identification', () => {
  const cases = [
    [[kb('9610:42', 'Gaming KB'), kb('0:0', 'AIYeon KEY-a7b1b0')], '9610:42', 'full'],
    [[builtin, kb('1:2', 'MX Master mouse')], '1:2', 'full'],
    [[builtin], '1452:1', 'macbook'],
    [[kb('76:1', 'Magic Keyboard with Numeric Keypad', { apple: true }), builtin], '76:1', 'magicNum'],
    [[kb('76:2', '妙控键盘', { apple: true })], '76:2', 'magic'],
    [[kb('5:5', 'Remote'), kb('6:6', 'USB Receiver')], '6:6', 'full'],
    [[], 'default', 'full'],
  ];
  for (const [list, id, model] of cases) {
    assert.equal(calibrationKeyId(list), id);
    assert.equal(autoModel(list), model, id);
    assert.equal(pickKeyboard(list)?.id ?? 'default', id);
  }
  for (const [cfg, want] of [
    [{ kbManual: true, kb: 'tkl' }, 'tkl'], [{ kbManual: true, kb: 'unknown' }, 'macbook'],
    [{ kbManual: true, kb: '' }, 'macbook'], [{ kbManual: false, kb: 'tkl' }, 'macbook'],
    [{ kbManual: true, kb: 'constructor' }, 'macbook'],
  ]) assert.equal(currentModel(cfg, [builtin]), want, JSON.stringify(cfg));
});

test('calibration map, the Windows-keyboard swap and the PC fallback', () => {
  const list = [kb('9:9', 'Gaming KB')];
  const cfg = { kbCal: { '9:9': { ControlLeft: 'MetaLeft', Bad: 3 } }, scenes: { win: true }, winMode: 'mac', paused: false, winKbsOff: [] };
  assert.deepEqual({ ...calibrationMap(cfg, list) }, { ControlLeft: 'MetaLeft' });
  assert.deepEqual({ ...calibrationMap({ ...cfg, kbManual: true, kb: 'magic' }, list) }, {});
  assert.deepEqual({ ...calibrationMap({ kbCal: { default: 'x' } }, []) }, {});
  const swapCases = [
    [cfg, 'MetaLeft', 'AltLeft'], [cfg, 'AltRight', 'MetaRight'], [cfg, 'KeyA', 'KeyA'],
    [{ ...cfg, paused: true }, 'MetaLeft', 'MetaLeft'], [{ ...cfg, winMode: 'win' }, 'MetaLeft', 'MetaLeft'],
    [{ ...cfg, winKbsOff: ['9:9'] }, 'MetaLeft', 'MetaLeft'], [{ ...cfg, scenes: { win: false } }, 'AltLeft', 'AltLeft'],
  ];
  for (const [c, name, want] of swapCases) assert.equal(unswapCode(name, c, list), want);
  assert.equal(unswapCode('MetaLeft', cfg, [kb('76:1', 'Magic', { apple: true })]), 'MetaLeft');
  const has = (id) => (code) => modelLayouts[id]().keys.some((k) => k.code === code);
  assert.equal(pcKeyFallback('F13', has('full')), 'PrintScreen');
  assert.equal(pcKeyFallback('F15', has('full')), 'Pause');
  assert.equal(pcKeyFallback('F13', has('magicNum')), 'F13');
  assert.equal(pcKeyFallback('F13', has('mini')), 'F13');
});

test('a keypad or media key asks for a larger model', () => {
  const at = (kbId) => ({ kbManual: true, kb: kbId });
  const cases = [
    ['tkl', 'Numpad1', 'full'], ['k98', 'Numpad1', null], ['magicNum', 'NumpadEnter', null], ['full', 'NumpadAdd', null],
    ['full', 'AudioVolumeUp', 'full108'], ['full108', 'LaunchApp2', null], ['mini', 'KeyA', null], ['magic', 'Numpad5', 'full'],
  ];
  for (const [model, key, want] of cases) assert.equal(modelSwitchForKey(key, at(model), [])?.kb ?? null, want, `${model} ${key}`);
});

test('common functions: catalogue, matching and search', async () => {
  const { functionCatalogue, matchFunction, searchFunctions, functionById } = await import('../../src/settings/functions.js');
  assert.equal(functionCatalogue.length, 36);
  const keys = functionCatalogue.map((f) => `${f.key}|${[...f.mods].sort()}`);
  assert.equal(new Set(keys).size, 36, 'no two entries share a combination');
  assert.equal(functionById('switchWin').combo, '⌘`');
  assert.equal(functionById('forceQuit').combo, '⌥⌘Esc');
  assert.equal(functionById('desktop').combo, 'F11');
  const ids = (q) => searchFunctions(q).map((f) => f.id);
  assert.deepEqual(ids('截屏'), ['shotArea', 'shotFull', 'shotClip']);
  assert.deepEqual(ids('mission'), ['mission']);
  assert.deepEqual(ids(' ⌘w '), ['closeWin']);
  assert.equal(ids('网页').length, 8);
  assert.deepEqual(ids('  '), []);
  const rule = (to, toMods, fn = '') => ({ kind: 'key', to, toMods, fn });
  const cases = [
    [rule('KeyF', ['cmd', 'ctrl']), 'fullscreen'], [rule('KeyF', ['cmd']), 'find'], [rule('KeyC', ['cmd'], 'nope'), null],
    [rule('KeyA', ['cmd'], 'copy'), 'copy'], [rule('F11', []), 'desktop'], [{ ...rule('KeyC', ['cmd']), kind: 'app' }, null],
    [rule('KeyC', ['cmd', 'shift']), null],
  ];
  for (const [r, want] of cases) assert.equal(matchFunction(r)?.id ?? null, want, JSON.stringify(r));
});
