import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { SelectedVectorProps } from '../../bridge/readouts';
import { ShapeSections, type ShapeBridge } from './ShapeSections';

afterEach(cleanup);

const props = (over: Partial<NonNullable<SelectedVectorProps>>): SelectedVectorProps => ({
  strokeEnabled: false,
  strokeR: 0,
  strokeG: 0,
  strokeB: 0,
  strokeAlpha: 1,
  strokeWidth: 1,
  strokeAlign: 0,
  strokeCap: 0,
  strokeJoin: 0,
  miterLimit: 4,
  dashPattern: '',
  dashOffset: 0,
  cornerTL: 0,
  cornerTR: 0,
  cornerBR: 0,
  cornerBL: 0,
  fillRule: 0,
  polySides: null,
  starPoints: null,
  starInner: null,
  startArrow: null,
  endArrow: null,
  boolOp: null,
  isVector: false,
  isEditingVector: false,
  selectedVertexCount: 0,
  selectedHandleType: null,
  ...over,
});

/** A bridge whose read-out is `current`, which the test may change between renders. */
function fakeBridge(current: SelectedVectorProps) {
  const bridge = {
    read: current,
    getSelectedVectorProps: vi.fn(() => bridge.read),
    booleanSelected: vi.fn(() => true),
    flattenSelected: vi.fn(() => true),
    enterVectorEditMode: vi.fn(() => {
      bridge.read = { ...bridge.read!, isEditingVector: true };
      return true;
    }),
    exitVectorEditMode: vi.fn(),
    vectorSetSelectedHandleType: vi.fn(() => true),
  };
  return bridge;
}

const mount = (bridge: ReturnType<typeof fakeBridge>, selectedCount: number) =>
  render(
    <ShapeSections
      bridge={bridge as unknown as ShapeBridge}
      layerVersion={1}
      diagnostics={null}
      selectedCount={selectedCount}
    />,
  );

describe('shape sections', () => {
  test.each([
    ['Union Selection', 0],
    ['Subtract Selection', 1],
    ['Intersect Selection', 2],
    ['Exclude / XOR Selection', 3],
  ])('%s combines two or more layers', (label, operation) => {
    const bridge = fakeBridge(props({}));
    mount(bridge, 2);
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(bridge.booleanSelected).toHaveBeenCalledWith(operation);
  });

  test('one layer has no boolean operations; a shape that is not a path has no Vector section yet', () => {
    mount(fakeBridge(props({ polySides: 5 })), 1);
    expect(screen.queryByRole('region', { name: 'Boolean Operations' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Vector' })).toBeNull();
  });

  test('a path: Edit Points turns into Done, and anchor types apply to the selected points', () => {
    const bridge = fakeBridge(props({ isVector: true }));
    const view = mount(bridge, 1);
    fireEvent.click(screen.getByRole('button', { name: 'Edit Points' }));
    expect(bridge.enterVectorEditMode).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Done' })).toBeTruthy();
    expect(screen.queryByRole('group', { name: 'Anchor Type' })).toBeNull();

    bridge.read = { ...bridge.read!, selectedVertexCount: 2, selectedHandleType: 1 };
    view.rerender(<ShapeSections bridge={bridge} layerVersion={2} diagnostics={null} selectedCount={1} />);
    expect(screen.getByText('Anchor Type (2 selected)')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Smooth' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Symmetric' }));
    expect(bridge.vectorSetSelectedHandleType).toHaveBeenCalledWith(2);
  });

  test('a boolean group flattens', () => {
    const bridge = fakeBridge(props({ boolOp: 1 }));
    mount(bridge, 1);
    expect(screen.queryByRole('button', { name: 'Edit Points' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Flatten' }));
    expect(bridge.flattenSelected).toHaveBeenCalled();
  });
});
