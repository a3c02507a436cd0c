// The fake native side reads `save_config` like the real one, so that a page writing a
// wrong type is caught by the page tests. Here: that reading itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { configProblem } from '../support/config-shape.js';
import { sampleConfig } from '../../src/shared/preview.js';

test('the settings check accepts whole and partial records and refuses wrong types', () => {
  assert.equal(configProblem(structuredClone(sampleConfig)), null);
  assert.equal(configProblem({}), null);
  assert.equal(configProblem({ guard: {}, curApp: null, kbCal: { x: 1 } }), null);
  const bad = [
    { kb: null }, { cheatHoldMs: 1500.5 }, { seq: -1 }, { seq: '5' }, { paused: 'true' },
    { mouse: { 2: 3 } }, { fill: { home: 'yes' } }, { mine: [{ id: 1.5 }] }, { mine: [{ toMods: 'cmd' }] },
    { apps: {} }, { scenes: { win: 1 } }, { scroll: { smooth: null } }, { mouseKey: { 5: { to: 1 } } },
  ];
  for (const partial of bad) assert.notEqual(configProblem({ ...structuredClone(sampleConfig), ...partial }), null, JSON.stringify(partial));
  assert.notEqual(configProblem(null), null);
});
