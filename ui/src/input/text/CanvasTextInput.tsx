// The canvas's text input: the hidden text field, focused while the engine
// edits text, fed with the style at the caret for the style toggles, and
// placed at the caret so that an input method opens its windows beside the
// text being typed.
import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { NOT_EDITING_TEXT, type EngineBridge, type TextEditingSnapshot } from '../../bridge/engineBridge';
import type { TextEditingState } from '../../bridge/readouts';
import { TextInputAdapter } from './TextInputAdapter';
import type { TextStyleProps } from './textKeys';

/** The bridge's text editing state, rendering again whenever it changes. */
export function useTextEditing(bridge: EngineBridge | null): TextEditingSnapshot {
  const subscribe = useCallback(
    (listener: () => void) => bridge?.subscribeTextEditing(listener) ?? (() => undefined),
    [bridge],
  );
  return useSyncExternalStore(subscribe, () => bridge?.textEditingSnapshot ?? NOT_EDITING_TEXT);
}

/**
 * The field's place in viewport pixels: its one pixel at the foot of the caret (canvas pixels from the canvas's
 * corner), so that a candidate window opens below the line being typed rather than over it.
 */
export function caretFieldPosition(
  state: TextEditingState,
  canvasBox: { left: number; top: number },
): { left: number; top: number } | null {
  if (!state) return null;
  const { x, y, height } = state.caret;
  return { left: canvasBox.left + x, top: canvasBox.top + y + Math.max(0, height - 1) };
}

export interface CanvasTextInputProps {
  bridge: EngineBridge;
  canvas: HTMLCanvasElement | null;
}

export function CanvasTextInput({ bridge, canvas }: CanvasTextInputProps) {
  const { editing, state, props } = useTextEditing(bridge);
  const textProps = useMemo<TextStyleProps | null>(
    () => props && { fontWeight: props.weight, fontStyle: props.style, underline: props.underline },
    [props],
  );
  // Read at each change of the editing state, which is when the caret moves.
  const position = canvas && state ? caretFieldPosition(state, canvas.getBoundingClientRect()) : null;
  return <TextInputAdapter editor={bridge} active={editing} textProps={textProps} position={position} />;
}
