import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatDuration, tutorialCatalogue, tutorialDurations } from '../../src/settings/tutorials-data.js';

test('formatDuration gives minutes and two-digit seconds, nothing for no length', () => {
  const cases = [[26, '0:26'], [75, '1:15'], [60, '1:00'], [9, '0:09'], [0, ''], [undefined, ''], [-3, ''], [NaN, '']];
  for (const [seconds, text] of cases) assert.equal(formatDuration(seconds), text, String(seconds));
});

test('every tutorial has steps, a go route and a duration', () => {
  assert.deepEqual(tutorialCatalogue.map((t) => t.id), ['three-ways', 'voice-key', 'per-app', 'mouse-side']);
  for (const t of tutorialCatalogue) {
    assert.ok(t.steps.length > 0 && t.go.hash.startsWith('#'), t.id);
    assert.ok(tutorialDurations[t.id] > 0, t.id);
  }
});
