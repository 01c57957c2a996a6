// The editor's preferences: one JSON object in local storage, read with the
// load rules below (unknown version: defaults; numbers clamped; colours kept
// as strings, at most 12), written back whole on every update.

export const PREFERENCES_KEY = 'tavro.editor.preferences.v1';

export interface EditorPreferences {
  version: 1;
  leftSidebarWidth: number;
  rightSidebarWidth: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  showRulers: boolean;
  showGrid: boolean;
  gridSpacing: number;
  snapToGrid: boolean;
  snapToObjects: boolean;
  showGuides: boolean;
  nudgeSmall: number;
  nudgeLarge: number;
  recentColors: string[];
}

export const DEFAULT_PREFERENCES: Readonly<EditorPreferences> = Object.freeze({
  version: 1,
  leftSidebarWidth: 252,
  rightSidebarWidth: 300,
  leftCollapsed: false,
  rightCollapsed: false,
  showRulers: true,
  showGrid: false,
  gridSpacing: 16,
  snapToGrid: false,
  snapToObjects: true,
  showGuides: true,
  nudgeSmall: 1,
  nudgeLarge: 10,
  recentColors: ['#3b82f6', '#ec4899', '#10b981', '#f59e0b', '#6366f1', '#111827'],
});

const MAX_RECENT_COLORS = 12;

type NumberField = 'leftSidebarWidth' | 'rightSidebarWidth' | 'gridSpacing' | 'nudgeSmall' | 'nudgeLarge';
const RANGES: Record<NumberField, [number, number]> = {
  leftSidebarWidth: [180, 420],
  rightSidebarWidth: [220, 440],
  gridSpacing: [4, 128],
  nudgeSmall: [0.5, 50],
  nudgeLarge: [1, 100],
};

function clampedNumber(value: unknown, field: NumberField): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_PREFERENCES[field];
  const [min, max] = RANGES[field];
  return Math.min(max, Math.max(min, value));
}

/**
 * The preferences held in a stored value (parsed JSON): the defaults for anything but an object of version 1;
 * otherwise the stored object over the defaults with the load rules applied. Stored keys the editor does not
 * know are kept.
 */
export function preferencesFrom(stored: unknown): EditorPreferences {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return copyOfDefaults();
  const record = stored as Record<string, unknown>;
  if (record.version !== 1) return copyOfDefaults();
  const merged = { ...copyOfDefaults(), ...record } as EditorPreferences & Record<string, unknown>;
  for (const field of Object.keys(RANGES) as NumberField[])
    merged[field] = clampedNumber(record[field], field);
  merged.recentColors = Array.isArray(record.recentColors)
    ? record.recentColors.filter((c): c is string => typeof c === 'string').slice(0, MAX_RECENT_COLORS)
    : [...DEFAULT_PREFERENCES.recentColors];
  return merged;
}

function copyOfDefaults(): EditorPreferences {
  return { ...DEFAULT_PREFERENCES, recentColors: [...DEFAULT_PREFERENCES.recentColors] };
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored preferences; the defaults when nothing can be read. */
export function loadPreferences(store: Storage | null = storage()): EditorPreferences {
  try {
    const text = store?.getItem(PREFERENCES_KEY);
    return text ? preferencesFrom(JSON.parse(text)) : copyOfDefaults();
  } catch {
    return copyOfDefaults();
  }
}

/** Merges `changes` into the stored preferences and writes the whole record; a failed write is ignored. */
export function updatePreferences(
  changes: Partial<Omit<EditorPreferences, 'version'>>,
  store: Storage | null = storage(),
): EditorPreferences {
  const next = { ...loadPreferences(store), ...changes };
  try {
    store?.setItem(PREFERENCES_KEY, JSON.stringify(next));
  } catch {
    // Storage full or refused: the preferences stay for this page only.
  }
  return next;
}
