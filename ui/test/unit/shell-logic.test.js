import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { parseRoute } from '../../src/settings/route.js';
import { alertModel } from '../../src/settings/alerts.js';
import { createSaver } from '../../src/settings/saver.js';
import { escapeHtml, escapeMarkup } from '../../src/shared/escape.js';
import { badgeColor, badgeHash, badgeLetter } from '../../src/shared/badge.js';

test('routes', () => {
  const cases = [
    ['', { page: 'mine', sub: '' }], ['#', { page: 'mine', sub: '' }],
    ['#mouse/scroll', { page: 'mouse', sub: 'scroll' }], ['#kbtest', { page: 'kbtest', sub: '' }],
    ['#settings/x/y', { page: 'settings', sub: 'x/y' }], ['#scenes', { replace: '#mine' }],
    ['#scenes/caps', { replace: '#mine' }], ['#bogus', null], ['#constructor', null], ['#Mine', null],
  ];
  for (const [hash, want] of cases) assert.deepEqual(parseRoute(hash), want, hash);
});

test('alerts by permissions, secure input and pause', () => {
  const status = (ax, im, secure = null) => ({ accessibility: ax, inputMonitoring: im, secure });
  const fixing = { mode: 'fixing', app: 'Safari', title: '登录' };
  const cases = [
    [status(true, true), false, { permText: '权限已开启', permBad: false, permBlocked: false, showPerm: false, showSecure: false }],
    [status(false, true), false, { permText: '还差 1 项权限', permBad: true, showPerm: true, showSecure: false }],
    [status(true, false, fixing), false, { permText: '还差 1 项权限', permBlocked: false, showSecure: false }],
    [status(false, false), false, { permText: '还差 2 项权限' }],
    [{}, false, { permText: '还差 2 项权限', showPerm: true }],
    [status(true, true, fixing), false, { permText: '改键暂停中', permBlocked: true, showSecure: true, showSpinner: true }],
    [status(true, true, { mode: 'front', app: '钥匙串', title: '' }), true,
      { showSpinner: false, showPause: true, pauseButtonText: '全部恢复' }],
  ];
  for (const [st, paused, want] of cases) {
    const got = alertModel(st, { paused });
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${JSON.stringify(st)} ${k}`);
  }
  const texts = [
    [fixing, '<b>改键暂停中</b>\u3000「Safari」后台窗口里的「登录」停在了密码框上，正在自动恢复…'],
    [{ mode: 'front', app: '钥匙串' }, '<b>改键暂停中</b>\u3000你正在「钥匙串」的密码框里输入，输完就自动恢复'],
    [{ mode: 'unknown', app: '', title: '' }, '<b>改键暂停中</b>\u3000有软件停在了密码框上，没认出是哪个。把刚输过密码的窗口点一下密码框外面就能恢复'],
    [{ mode: 'fixing', app: 'A&B', title: '<img src=x onerror=alert(1)>"' },
      '<b>改键暂停中</b>\u3000「A&amp;B」后台窗口里的「&lt;img src=x onerror=alert(1)&gt;&quot;」停在了密码框上，正在自动恢复…'],
  ];
  for (const [secure, html] of texts) assert.equal(alertModel(status(true, true, secure), {}).secureHtml, html);
});

const settle = () => new Promise((r) => setImmediate(r));

test('a burst of edits is saved once, and saves never overlap', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const sent = [];
    const answers = [];
    const errors = [];
    let content = 0;
    const saver = createSaver({
      save: () => {
        sent.push(content);
        return new Promise((resolve, reject) => answers.push({ resolve, reject }));
      },
      onError: (err) => errors.push(err),
    });
    content = 1;
    saver.schedule();
    mock.timers.tick(100);
    content = 2;
    saver.schedule();
    mock.timers.tick(149);
    assert.deepEqual(sent, []);
    assert.equal(saver.waiting, true);
    mock.timers.tick(1);
    await settle();
    assert.deepEqual(sent, [2], 'one save, 150 ms after the last edit, with what the record holds then');

    // An edit that comes due while the first save is on its way waits for its answer.
    content = 3;
    saver.schedule();
    mock.timers.tick(150);
    await settle();
    assert.deepEqual(sent, [2]);
    answers[0].reject('保存设置失败：磁盘已满');
    await settle();
    assert.deepEqual(errors, ['保存设置失败：磁盘已满']);
    assert.deepEqual(sent, [2, 3]);

    // flush sends a waiting save at once and resolves after its answer.
    content = 4;
    saver.schedule();
    const flushed = saver.flush();
    assert.equal(saver.waiting, false);
    answers[1].resolve(null);
    await settle();
    assert.deepEqual(sent, [2, 3, 4]);
    answers[2].resolve(null);
    assert.equal(await flushed, true);
  } finally {
    mock.timers.reset();
  }
});

test('escaping and letter badges', () => {
  const escapes = [
    // text, page markup (the apostrophe stays), development element markup
    [`<a href="x">&'</a>`, `&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;`, '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;'],
    [`' onmouseover='alert(1)`, `' onmouseover='alert(1)`, '&#39; onmouseover=&#39;alert(1)'],
    ['&amp;', '&amp;amp;', '&amp;amp;'],
    ['微信 · 输入法', '微信 · 输入法', '微信 · 输入法'],
    [null, '', ''],
    [undefined, '', ''],
    [12, '12', '12'],
  ];
  for (const [text, page, dev] of escapes) {
    assert.equal(escapeHtml(text), page, String(text));
    assert.equal(escapeMarkup(text), dev, String(text));
  }
  const badges = [
    ['A', 65, '#0B2A4A'], ['Safari', 2468936608, '#9A6B1F'], ['微信', 779763, '#1677FF'],
    ['', 0, '#22B85A'], ['Terminal', 3178362524, '#1D7C4D'], ['😀', 128512, '#1E8BFF'],
  ];
  for (const [name, hash, colour] of badges) {
    assert.equal(badgeHash(name), hash, name);
    assert.equal(badgeColor(name), colour, name);
  }
  assert.equal(badgeLetter(''), '?');
  assert.equal(badgeLetter('😀x'), '😀');
  assert.equal(badgeLetter('微信'), '微');
});
