import { describe, expect, it } from 'vitest';
import {
  DEFAULT_PREFERENCES,
  PREFERENCES_KEY,
  loadPreferences,
  preferencesFrom,
  updatePreferences,
} from './preferences';

function memoryStorage(initial?: string): Storage {
  const values = new Map<string, string>();
  if (initial !== undefined) values.set(PREFERENCES_KEY, initial);
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (k) => values.get(k) ?? null,
    key: (i) => [...values.keys()][i] ?? null,
    removeItem: (k) => values.delete(k),
    setItem: (k, v) => values.set(k, v),
  };
}

describe('preferences load rules', () => {
  it.each([
    ['nothing stored', undefined, {}],
    ['not an object', 42, {}],
    ['another version', { version: 2, gridSpacing: 32 }, {}],
    ['a spacing above the range', { version: 1, gridSpacing: 500 }, { gridSpacing: 128 }],
    ['a width below the range', { version: 1, leftSidebarWidth: 10 }, { leftSidebarWidth: 180 }],
    ['a number that is not finite', { version: 1, nudgeLarge: null }, {}],
    ['a string for a number', { version: 1, nudgeSmall: '3' }, {}],
    [
      'flags as stored',
      { version: 1, showGrid: true, snapToObjects: false },
      { showGrid: true, snapToObjects: false },
    ],
  ])('%s', (_what, stored, expected) => {
    expect(preferencesFrom(stored)).toEqual({ ...DEFAULT_PREFERENCES, ...expected });
  });

  it('keeps the first 12 colour strings and drops other values', () => {
    const colors = Array.from({ length: 20 }, (_, i) => `#00000${i % 10}`);
    const loaded = preferencesFrom({ version: 1, recentColors: [5, ...colors] });
    expect(loaded.recentColors).toEqual(colors.slice(0, 12));
  });

  it('keeps stored keys it does not know', () => {
    expect(preferencesFrom({ version: 1, panelLayout: 'wide' })).toMatchObject({ panelLayout: 'wide' });
  });

  it('falls back to the defaults when the stored text is not JSON or storage is missing', () => {
    expect(loadPreferences(memoryStorage('{not json'))).toEqual(DEFAULT_PREFERENCES);
    expect(loadPreferences(null)).toEqual(DEFAULT_PREFERENCES);
  });
});

describe('updatePreferences', () => {
  it('merges the change into the stored record and writes it whole', () => {
    const store = memoryStorage(JSON.stringify({ version: 1, showGrid: true }));
    const next = updatePreferences({ gridSpacing: 24 }, store);
    expect(next).toMatchObject({ showGrid: true, gridSpacing: 24 });
    expect(JSON.parse(store.getItem(PREFERENCES_KEY)!)).toEqual(next);
  });

  it('ignores a failing write', () => {
    const store = memoryStorage();
    store.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    expect(updatePreferences({ showRulers: false }, store).showRulers).toBe(false);
  });
});
