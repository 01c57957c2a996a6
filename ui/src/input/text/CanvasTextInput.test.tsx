import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test } from 'vitest';
import { disposeBenchmarkBridges, benchmarkBridge } from '../../test/benchmarkBridge';
import { fakeEngine } from '../../test/fakeEngine';
import { CanvasTextInput, caretFieldPosition } from './CanvasTextInput';
import { TEXT_INPUT_LABEL } from './TextInputAdapter';

afterEach(() => {
  cleanup();
  disposeBenchmarkBridges();
});

describe('caretFieldPosition', () => {
  test.each([
    { caret: { x: 10, y: 20, height: 16 }, box: { left: 240, top: 48 }, at: { left: 250, top: 83 } },
    { caret: { x: 0, y: 0, height: 0.5 }, box: { left: 0, top: 0 }, at: { left: 0, top: 0 } },
  ])('puts the field at the foot of the caret $caret', ({ caret, box, at }) => {
    const state = { node: '1', anchor: 0, focus: 0, composing: false, caret };
    expect(caretFieldPosition(state, box)).toEqual(at);
  });

  test('has no place without an edited text', () => {
    expect(caretFieldPosition(null, { left: 5, top: 5 })).toBeNull();
  });
});

describe('CanvasTextInput', () => {
  test('focuses the field at the caret while the engine edits text, with the style at the caret', async () => {
    const text = { editing: false, weight: 700 };
    const fake = fakeEngine({
      is_editing_text: () => text.editing,
      get_text_editing_state_json: () =>
        JSON.stringify({
          node: '3',
          anchor: 0,
          focus: 0,
          composing: false,
          caret: { x: 40, y: 30, height: 20 },
        }),
      get_selected_text_props_json: () => JSON.stringify({ weight: text.weight, style: 0, underline: false }),
    });
    const { bridge } = await benchmarkBridge(fake);
    const canvas = bridge.getCanvas()!;
    render(<CanvasTextInput bridge={bridge} canvas={canvas} />);
    const field = screen.getByLabelText<HTMLTextAreaElement>(TEXT_INPUT_LABEL);
    expect(document.activeElement).not.toBe(field);
    expect(parseFloat(field.style.left)).toBeLessThan(-1000);

    text.editing = true;
    act(() => {
      bridge.flushEvents();
    });
    expect(document.activeElement).toBe(field);
    // The test DOM lays nothing out: the canvas's corner is at the origin.
    expect([field.style.left, field.style.top]).toEqual(['40px', '49px']);

    // Cmd+B at a bold caret asks for regular.
    act(() => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', ctrlKey: true, bubbles: true }));
    });
    expect(fake.calls.filter((c) => c.method === 'set_selected_text_font_weight').map((c) => c.args)).toEqual(
      [[400]],
    );

    text.editing = false;
    act(() => {
      bridge.exitTextEditing();
    });
    expect(document.activeElement).not.toBe(field);
    expect(parseFloat(field.style.left)).toBeLessThan(-1000);
  });
});
