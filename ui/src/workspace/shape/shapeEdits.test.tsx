import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, test } from 'vitest';
import type { StrokeSettings } from '../../bridge/readouts';
import { fakeBridge, mount, readOut, type FakeBridge, type ReadOut } from './shapeTestKit';

afterEach(cleanup);

/** A red-ish, dashed, inside stroke: every edit must send all of it back with one value replaced. */
const STROKED: Partial<ReadOut> = {
  strokeEnabled: true,
  strokeR: 255,
  strokeG: 0,
  strokeB: 51,
  strokeAlpha: 0.8,
  strokeWidth: 2,
  strokeAlign: 1,
  strokeCap: 1,
  strokeJoin: 0,
  miterLimit: 4,
  dashPattern: '1, 1',
  dashOffset: 0.5,
};
const stroke = (over: Partial<StrokeSettings>): StrokeSettings => ({
  enabled: true,
  r: 1,
  g: 0,
  b: 0.2,
  alpha: 0.8,
  width: 2,
  align: 1,
  cap: 1,
  join: 0,
  miterLimit: 4,
  dashes: '1, 1',
  dashOffset: 0.5,
  ...over,
});

const input = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
function type(label: string, text: string, commit: 'Enter' | 'blur') {
  const field = input(label);
  field.focus();
  fireEvent.change(field, { target: { value: text } });
  if (commit === 'Enter') fireEvent.keyDown(field, { key: 'Enter' });
  else fireEvent.blur(field);
}

/** Typing into a field, committed with Enter or by leaving it, or choosing an option by its text. */
type Action = [label: string, value: string, how?: 'Enter' | 'blur' | 'select'];
function act([label, value, how = 'Enter']: Action) {
  if (how !== 'select') return type(label, value, how);
  const select = screen.getByLabelText<HTMLSelectElement>(label);
  const option = [...select.options].find((o) => o.text === value)!;
  fireEvent.change(select, { target: { value: option.value } });
}

const POLYGON = { polySides: 5 };
const STAR = { starPoints: 5, starInner: 0.5 };
const CORNERS = { cornerTL: 1, cornerTR: 2, cornerBR: 3, cornerBL: 4 };
const LINE = { startArrow: 0, endArrow: 3 };

describe('editing a field calls the engine with the whole setting', () => {
  test.each<[string, Action, Partial<StrokeSettings>]>([
    ['width', ['Stroke width', '3'], { width: 3 }],
    ['width, on leaving the field', ['Stroke width', '0.5px', 'blur'], { width: 0.5 }],
    ['align', ['Stroke align', 'Outside', 'select'], { align: 2 }],
    ['hex colour', ['Stroke hex colour', '#3366cc'], { r: 0.2, g: 0.4, b: 0.8 }],
    ['short hex colour', ['Stroke hex colour', 'fff'], { r: 1, g: 1, b: 1 }],
    ['opacity %', ['Stroke opacity', '50'], { alpha: 0.5 }],
    ['dashes', ['Dashes', ' 4, 2 '], { dashes: '4, 2' }],
    ['dash offset', ['Dash offset', '-2', 'blur'], { dashOffset: -2 }],
    ['join', ['Join', 'Bevel', 'select'], { join: 2 }],
    ['miter limit', ['Miter limit', '10'], { miterLimit: 10 }],
  ])('stroke %s', (_name, action, change) => {
    const bridge = fakeBridge(readOut(STROKED));
    mount(bridge, { kind: 1 });
    fireEvent.click(screen.getByRole('button', { name: 'Advanced' }));
    act(action);
    expect(bridge.setSelectedStroke).toHaveBeenCalledExactlyOnceWith(stroke(change));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test.each<[string, number, Partial<ReadOut>, Action, keyof FakeBridge, unknown[]]>([
    ['polygon sides', 8, POLYGON, ['Sides', '7'], 'setSelectedPolygonSides', [7]],
    ['polygon sides, rounded', 8, POLYGON, ['Sides', '6.4'], 'setSelectedPolygonSides', [6]],
    ['star points', 9, STAR, ['Points', '8'], 'setSelectedStarParams', [8, 0.5]],
    ['star ratio % as a fraction', 9, STAR, ['Inner radius ratio', '40%'], 'setSelectedStarParams', [5, 0.4]],
    ['star corner radius', 9, STAR, ['Corner radius', '3'], 'setSelectedCornerRadii', [3, 3, 3, 3]],
    ['rectangle, all corners', 1, CORNERS, ['Corner radius', '8'], 'setSelectedCornerRadii', [8, 8, 8, 8]],
    ['frame, one corner', 4, CORNERS, ['Top right radius', '12'], 'setSelectedCornerRadii', [1, 12, 3, 4]],
    [
      'start arrowhead',
      7,
      LINE,
      ['Start arrowhead', 'Open arrow', 'select'],
      'setSelectedLineArrows',
      [2, 3],
    ],
    ['end arrowhead', 7, LINE, ['End arrowhead', 'Diamond', 'select'], 'setSelectedLineArrows', [0, 4]],
    ['fill rule', 6, { isVector: true }, ['Fill rule', 'Even-odd', 'select'], 'setSelectedFillRule', [1]],
  ])('%s', (_name, kind, over, action, call, args) => {
    const bridge = fakeBridge(readOut(over));
    mount(bridge, { kind });
    const independent = screen.queryByRole('button', { name: 'Independent corners' });
    if (independent) fireEvent.click(independent);
    act(action);
    expect(bridge[call]).toHaveBeenCalledExactlyOnceWith(...args);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('number fields', () => {
  test('the four corners differing show Mixed in the single field', () => {
    mount(fakeBridge(readOut(CORNERS)), { kind: 1 });
    expect(input('Corner radius').value).toBe('');
    expect(input('Corner radius').placeholder).toBe('Mixed');
    expect(screen.queryByLabelText('Top left radius')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Independent corners' }));
    expect(
      ['Top left radius', 'Top right radius', 'Bottom right radius', 'Bottom left radius'].map(
        (l) => input(l).value,
      ),
    ).toEqual(['1', '2', '3', '4']);
  });

  test.each([
    ['the same number', '5.0', 'Enter'],
    ['the same number', '5', 'blur'],
    ['nothing typed', '', 'blur'],
  ] as const)('%s (%j, %s) changes nothing', (_what, text, commit) => {
    const bridge = fakeBridge(readOut(POLYGON));
    mount(bridge, { kind: 8 });
    type('Sides', text, commit);
    expect(bridge.setSelectedPolygonSides).not.toHaveBeenCalled();
    expect(input('Sides').value).toBe('5');
  });

  test('Escape puts back the read-out and leaves the field without a change', () => {
    const bridge = fakeBridge(readOut(STROKED));
    mount(bridge, { kind: 1 });
    const width = input('Stroke width');
    width.focus();
    fireEvent.change(width, { target: { value: '9' } });
    fireEvent.keyDown(width, { key: 'Escape' });
    expect(width.value).toBe('2');
    expect(document.activeElement).not.toBe(width);
    expect(bridge.setSelectedStroke).not.toHaveBeenCalled();
  });

  test.each([
    [{ key: 'ArrowUp' }, 6],
    [{ key: 'ArrowDown' }, 4],
    [{ key: 'ArrowUp', shiftKey: true }, 15],
    [{ key: 'ArrowDown', shiftKey: true }, 3],
  ])('%j steps and commits', (key, sides) => {
    const bridge = fakeBridge(readOut(POLYGON));
    mount(bridge, { kind: 8 });
    fireEvent.keyDown(input('Sides'), key);
    expect(bridge.setSelectedPolygonSides).toHaveBeenCalledExactlyOnceWith(sides);
    expect(input('Sides').value).toBe(String(sides));
  });

  test('after a change the field shows what the engine made of it', () => {
    const bridge = fakeBridge(readOut(STAR));
    mount(bridge, { kind: 9 });
    type('Inner radius ratio', '99', 'Enter');
    expect(bridge.setSelectedStarParams).toHaveBeenCalledWith(5, 0.99);
    expect(input('Inner radius ratio').value).toBe('95');
  });

  test('a value the engine turns down stays as typed, with its message, until fixed or reverted', () => {
    const bridge = fakeBridge(readOut(POLYGON));
    bridge.setSelectedPolygonSides.mockImplementationOnce(() => {
      throw new Error('validation failed: invalid polygon parameters');
    });
    mount(bridge, { kind: 8 });
    type('Sides', '2', 'Enter');
    expect(screen.getByRole('alert').textContent).toBe('validation failed: invalid polygon parameters');
    expect(input('Sides').value).toBe('2');
    expect(input('Sides').getAttribute('aria-invalid')).toBe('true');

    fireEvent.keyDown(input('Sides'), { key: 'Escape' });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(input('Sides').value).toBe('5');

    type('Sides', '6', 'Enter');
    expect(bridge.setSelectedPolygonSides).toHaveBeenLastCalledWith(6);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test.each([
    ['Sides', 'abc', 'Enter a number'],
    ['Stroke hex colour', 'red', 'Enter a hex colour such as 1E90FF'],
  ])('%s does not take %j', (label, text, message) => {
    const bridge = fakeBridge(readOut({ ...POLYGON, ...STROKED }));
    mount(bridge, { kind: 8 });
    type(label, text, 'Enter');
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(input(label).value).toBe(text);
    expect(bridge.setSelectedPolygonSides).not.toHaveBeenCalled();
    expect(bridge.setSelectedStroke).not.toHaveBeenCalled();
  });
});

describe('stroke', () => {
  test('+ adds a 1 px black stroke, keeping the other settings; − removes it', () => {
    const bridge = fakeBridge(readOut({ ...STROKED, strokeEnabled: false, strokeWidth: 0 }));
    mount(bridge, { kind: 2 });
    expect(screen.queryByLabelText('Stroke width')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Add stroke' }));
    expect(bridge.setSelectedStroke).toHaveBeenLastCalledWith(
      stroke({ r: 0, g: 0, b: 0, alpha: 1, width: 1 }),
    );
    expect(input('Stroke width').value).toBe('1');
    expect(input('Stroke hex colour').value).toBe('000000');

    fireEvent.click(screen.getByRole('button', { name: 'Remove stroke' }));
    expect(bridge.setSelectedStroke).toHaveBeenLastCalledWith(
      stroke({ enabled: false, r: 0, g: 0, b: 0, alpha: 1, width: 1 }),
    );
    expect(screen.getByRole('button', { name: 'Add stroke' })).toBeTruthy();
  });

  test('the colour picker applies the colour it settles on', () => {
    const bridge = fakeBridge(readOut(STROKED));
    mount(bridge, { kind: 1 });
    fireEvent.change(screen.getByLabelText('Stroke colour'), { target: { value: '#ff8000' } });
    expect(bridge.setSelectedStroke).toHaveBeenCalledExactlyOnceWith(stroke({ r: 1, g: 128 / 255, b: 0 }));
    expect(input('Stroke hex colour').value).toBe('FF8000');
  });

  test('Advanced is a disclosure; the miter limit only applies to Miter joins', () => {
    mount(fakeBridge(readOut({ ...STROKED, strokeJoin: 1 })), { kind: 1 });
    const advanced = screen.getByRole('button', { name: 'Advanced' });
    expect(advanced.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByLabelText('Dashes')).toBeNull();
    fireEvent.click(advanced);
    expect(advanced.getAttribute('aria-expanded')).toBe('true');
    expect(input('Dashes').value).toBe('1, 1');
    expect(input('Dashes').placeholder).toBe('e.g. 4, 2');
    expect(input('Miter limit').disabled).toBe(true);
  });
});
