import { test } from 'node:test';
import assert from 'node:assert/strict';
import { renderShortcutGroups, countShortcuts, columnCount, distribute } from '../../src/shared/shortcuts.js';

const groups = [
  { name: '截图', items: [{ title: '截取整个屏幕', keys: '⇧ ⌘ 3', on: true }, { title: '截取所选部分', keys: '⇧ ⌘ 4', on: false }] },
  { name: '文件', items: [{ title: '新建', keys: '⌘ N' }, { title: '<b>粗体</b>', keys: '' }] },
];
const titles = (html) => [...html.matchAll(/<span class="t">(.*?)<\/span>/g)].map((m) => m[1]);

test('filtering by search terms', () => {
  const cases = [
    ['', ['截取整个屏幕', '截取所选部分', '新建', '&lt;b&gt;粗体&lt;/b&gt;']],
    ['   ', ['截取整个屏幕', '截取所选部分', '新建', '&lt;b&gt;粗体&lt;/b&gt;']],
    ['截图 3', ['截取整个屏幕']],
    ['⌘n', ['新建']],
    ['文件', ['新建', '&lt;b&gt;粗体&lt;/b&gt;']],
    ['所选 ⌘', ['截取所选部分']],
  ];
  for (const [q, want] of cases) assert.deepEqual(titles(renderShortcutGroups(groups, q)), want, q);
  assert.equal(renderShortcutGroups(groups, 'nothing-here'), '');
  assert.equal(renderShortcutGroups(groups, '文件').includes('截图'), false, 'a group without rows loses its heading');
});

test('rows: caps, the off tag, escaping and odd records', () => {
  const html = renderShortcutGroups(groups);
  assert.equal((html.match(/class="kc sm"/g) ?? []).length, 8);
  assert.match(html, /<div class="sk off"><span class="t">截取所选部分<\/span><span class="offtag">已关闭<\/span><span class="k">/);
  assert.match(html, /<span class="t">新建<\/span><span class="k"><span class="kc sm">⌘<\/span><span class="kc sm">N<\/span><\/span>/);
  assert.equal(html.includes('<b>'), false);
  assert.equal(renderShortcutGroups([null, { name: 'x' }, { name: 'y', items: [null] }]), '');
  assert.equal(countShortcuts(groups), 4);
  assert.equal(countShortcuts(null), 0);
});

test('column count and balanced distribution', () => {
  assert.equal(columnCount(774, 250, 3, 12), 3);
  assert.equal(columnCount(773, 250, 3, 12), 2);
  assert.equal(columnCount(100, 250, 3, 12), 1);
  assert.equal(columnCount(900, 0, 2, 16), 2);
  assert.deepEqual(distribute([100, 40, 40], 2), [0, 1, 1]);
  assert.deepEqual(distribute([10, 10, 10, 10], 3), [0, 1, 2, 0]);
});
