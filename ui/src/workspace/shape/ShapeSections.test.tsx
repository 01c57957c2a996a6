import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, test } from 'vitest';
import { fakeBridge, mount, readOut, type ReadOut } from './shapeTestKit';

afterEach(cleanup);

/** Every control the sections may show, by accessible name. */
const CONTROLS = [
  'Sides',
  'Points',
  'Inner radius ratio',
  'Start arrowhead',
  'End arrowhead',
  'Corner radius',
  'Independent corners',
  'Add stroke',
  'Stroke width',
  'Edit Points',
  'Flatten',
  'Convert to Vector',
  'Outline Stroke',
  'Fill rule',
] as const;

const shown = () =>
  CONTROLS.filter((name) => screen.queryByLabelText(name) ?? screen.queryByRole('button', { name }));

describe('which controls show for which layer', () => {
  const stroked: Partial<ReadOut> = { strokeEnabled: true };
  test.each<[string, number, Partial<ReadOut>, string[]]>([
    ['rectangle', 1, {}, ['Corner radius', 'Independent corners', 'Add stroke', 'Convert to Vector']],
    ['ellipse with a stroke', 2, stroked, ['Stroke width', 'Convert to Vector', 'Outline Stroke']],
    ['frame', 4, {}, ['Corner radius', 'Independent corners', 'Add stroke']],
    ['vector', 6, { isVector: true }, ['Add stroke', 'Edit Points', 'Fill rule']],
    [
      'line',
      7,
      { startArrow: 0, endArrow: 1, ...stroked },
      ['Start arrowhead', 'End arrowhead', 'Stroke width', 'Convert to Vector', 'Outline Stroke'],
    ],
    ['polygon', 8, { polySides: 5 }, ['Sides', 'Corner radius', 'Add stroke', 'Convert to Vector']],
    [
      'star',
      9,
      { starPoints: 5, starInner: 0.5 },
      ['Points', 'Inner radius ratio', 'Corner radius', 'Add stroke', 'Convert to Vector'],
    ],
    ['boolean group', 10, { boolOp: 0 }, ['Add stroke', 'Flatten', 'Convert to Vector', 'Fill rule']],
  ])('%s', (_name, kind, over, expected) => {
    mount(fakeBridge(readOut(over)), { kind });
    expect(shown()).toEqual(CONTROLS.filter((name) => expected.includes(name)));
  });

  test('nothing without a shape or frame read-out', () => {
    const bridge = fakeBridge(readOut());
    bridge.read = null;
    const { container } = mount(bridge, { kind: 1, selectedCount: 2 });
    expect(container.innerHTML).toBe('');
  });

  test('points and groups are edited one layer at a time; the rest applies to all selected', () => {
    mount(fakeBridge(readOut({ boolOp: 0, strokeEnabled: true })), { kind: 10, selectedCount: 2 });
    expect(shown()).toEqual(['Stroke width', 'Convert to Vector', 'Outline Stroke', 'Fill rule']);
  });
});

describe('boolean operations and paths', () => {
  test.each([
    ['Union Selection', 0],
    ['Subtract Selection', 1],
    ['Intersect Selection', 2],
    ['Exclude / XOR Selection', 3],
  ])('%s combines two or more layers', (label, operation) => {
    const bridge = fakeBridge(readOut());
    mount(bridge, { kind: 1, selectedCount: 2 });
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(bridge.booleanSelected).toHaveBeenCalledWith(operation);
  });

  test('one layer has no boolean operations', () => {
    mount(fakeBridge(readOut({ polySides: 5 })), { kind: 8 });
    expect(screen.queryByRole('region', { name: 'Boolean Operations' })).toBeNull();
  });

  test('a path: Edit Points turns into Done, and anchor types apply to the selected points', () => {
    const bridge = fakeBridge(readOut({ isVector: true }));
    const view = mount(bridge, { kind: 6 });
    fireEvent.click(screen.getByRole('button', { name: 'Edit Points' }));
    expect(bridge.enterVectorEditMode).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Done' })).toBeTruthy();
    expect(screen.queryByRole('group', { name: 'Anchor Type' })).toBeNull();

    bridge.read = { ...bridge.read!, selectedVertexCount: 2, selectedHandleType: 1 };
    view.documentChanged(2);
    expect(screen.getByText('Anchor Type (2 selected)')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Smooth' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Symmetric' }));
    expect(bridge.vectorSetSelectedHandleType).toHaveBeenCalledWith(2);
  });

  test.each([
    ['Flatten', 'flattenSelected', { boolOp: 1 }, 10],
    ['Convert to Vector', 'convertSelectedToVector', {}, 2],
    ['Outline Stroke', 'outlineSelectedStroke', { strokeEnabled: true }, 4],
  ] as const)('%s', (label, method, over, kind) => {
    const bridge = fakeBridge(readOut(over));
    mount(bridge, { kind });
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(bridge[method]).toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('a command the engine turns down says why, in the section', () => {
    const bridge = fakeBridge(readOut({ strokeEnabled: true }));
    bridge.outlineSelectedStroke.mockImplementation(() => {
      throw new Error('no stroke to outline');
    });
    mount(bridge, { kind: 1 });
    fireEvent.click(screen.getByRole('button', { name: 'Outline Stroke' }));
    const vector = screen.getByRole('region', { name: 'Vector' });
    expect(vector.querySelector('[role="alert"]')?.textContent).toBe('no stroke to outline');
  });
});
