// The Stroke section: the selection's primary stroke (colour, opacity, width,
// alignment and, behind "Advanced", caps, joins and dashes). Every change
// sends the whole stroke: the read-out with the edited value replaced.
import { useEffect, useId, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, Minus, Plus } from 'lucide-react';
import type { EngineBridge } from '../../bridge/engineBridge';
import type { SelectedVectorProps, StrokeSettings } from '../../bridge/readouts';
import { FieldError, NumberField, SelectField, TextField, useAttempt } from './fields';

export type StrokeBridge = Pick<EngineBridge, 'setSelectedStroke'>;
type ReadOut = NonNullable<SelectedVectorProps>;

const ALIGNS = ['Center', 'Inside', 'Outside'] as const;
const CAPS = ['Butt', 'Round', 'Square'] as const;
const JOINS = ['Miter', 'Round', 'Bevel'] as const;

export function strokeOf(p: ReadOut): StrokeSettings {
  return {
    enabled: p.strokeEnabled,
    r: p.strokeR / 255,
    g: p.strokeG / 255,
    b: p.strokeB / 255,
    alpha: p.strokeAlpha,
    width: p.strokeWidth,
    align: p.strokeAlign,
    cap: p.strokeCap,
    join: p.strokeJoin,
    miterLimit: p.miterLimit,
    dashes: p.dashPattern,
    dashOffset: p.dashOffset,
  };
}

const hexByte = (v: number) => Math.round(v).toString(16).padStart(2, '0').toUpperCase();
const hexOf = (p: ReadOut) => hexByte(p.strokeR) + hexByte(p.strokeG) + hexByte(p.strokeB);

/** "1E90FF", "#1e90ff" or "#19f" as 0..1 channels; throws on anything else. */
export function parseHex(text: string): { r: number; g: number; b: number } {
  let t = text.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(t)) t = [...t].map((c) => c + c).join('');
  if (!/^[0-9a-f]{6}$/i.test(t)) throw new Error('Enter a hex colour such as 1E90FF');
  const channel = (i: number) => parseInt(t.slice(i, i + 2), 16) / 255;
  return { r: channel(0), g: channel(2), b: channel(4) };
}

/** The native colour picker; applies the colour once the picker settles on it, not on every move. */
function ColorSwatch({ hex, onCommit }: { hex: string; onCommit: (hex: string) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const commit = useRef(onCommit);
  useEffect(() => {
    commit.current = onCommit;
  });
  useEffect(() => {
    const input = ref.current;
    if (!input) return;
    input.value = `#${hex.toLowerCase()}`;
    const onChange = () => commit.current(input.value);
    input.addEventListener('change', onChange);
    return () => input.removeEventListener('change', onChange);
  }, [hex]);
  return (
    <input
      ref={ref}
      type="color"
      className="tavro-shape-swatch"
      aria-label="Stroke colour"
      title="Stroke colour"
      defaultValue={`#${hex.toLowerCase()}`}
    />
  );
}

export function StrokeSection({
  bridge,
  props,
  onChanged,
}: {
  bridge: StrokeBridge;
  props: ReadOut;
  /** After each change this section made: the read-out is read again. */
  onChanged: () => void;
}) {
  const [advanced, setAdvanced] = useState(false);
  const advancedId = useId();
  const { error, attempt } = useAttempt();
  const current = strokeOf(props);
  const set = (change: Partial<StrokeSettings>) => {
    bridge.setSelectedStroke({ ...current, ...change });
    onChanged();
  };
  const setColour = (hex: string) => {
    const c = parseHex(hex);
    if (hexByte(c.r * 255) + hexByte(c.g * 255) + hexByte(c.b * 255) !== hexOf(props)) set(c);
  };
  // Adding a stroke starts it as 1 px of black; removing it keeps its settings for next time.
  const adding = !props.strokeEnabled;
  const toggleLabel = adding ? 'Add stroke' : 'Remove stroke';
  const toggle = () =>
    attempt(() => set(adding ? { enabled: true, r: 0, g: 0, b: 0, alpha: 1, width: 1 } : { enabled: false }));

  return (
    <section className="tavro-shape-section" aria-label="Stroke">
      <div className="tavro-shape-heading">
        <h3>Stroke</h3>
        <button
          type="button"
          className="tavro-shape-small-button"
          aria-label={toggleLabel}
          title={toggleLabel}
          onClick={toggle}
        >
          {adding ? <Plus size={14} aria-hidden /> : <Minus size={14} aria-hidden />}
        </button>
      </div>
      <FieldError message={error} />
      {props.strokeEnabled && (
        <>
          <div className="tavro-shape-grid">
            <div className="tavro-shape-colour">
              <ColorSwatch hex={hexOf(props)} onCommit={(hex) => attempt(() => setColour(hex))} />
              <TextField label="#" title="Stroke hex colour" value={hexOf(props)} onCommit={setColour} />
            </div>
            <NumberField
              label="Opacity"
              title="Stroke opacity"
              suffix="%"
              value={Math.round(props.strokeAlpha * 1000) / 10}
              min={0}
              max={100}
              onCommit={(v) => set({ alpha: v / 100 })}
            />
            <NumberField
              label="Width"
              title="Stroke width"
              value={props.strokeWidth}
              min={0}
              onCommit={(width) => set({ width })}
            />
            <SelectField
              label="Align"
              title="Stroke align"
              value={props.strokeAlign}
              options={ALIGNS}
              onChange={(align) => set({ align })}
            />
          </div>
          <button
            type="button"
            className="tavro-shape-disclosure"
            aria-expanded={advanced}
            aria-controls={advancedId}
            onClick={() => setAdvanced((open) => !open)}
          >
            {advanced ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
            Advanced
          </button>
          {advanced && (
            <div id={advancedId} className="tavro-shape-grid">
              <SelectField
                label="Cap"
                value={props.strokeCap}
                options={CAPS}
                onChange={(cap) => set({ cap })}
              />
              <SelectField
                label="Join"
                value={props.strokeJoin}
                options={JOINS}
                onChange={(join) => set({ join })}
              />
              <NumberField
                label="Miter limit"
                title={props.strokeJoin === 0 ? 'Miter limit' : 'Miter limit (for Miter joins)'}
                value={props.miterLimit}
                min={1}
                max={100}
                disabled={props.strokeJoin !== 0}
                onCommit={(miterLimit) => set({ miterLimit })}
              />
              <NumberField
                label="Offset"
                title="Dash offset"
                value={props.dashOffset}
                onCommit={(dashOffset) => set({ dashOffset })}
              />
              <TextField
                label="Dashes"
                value={props.dashPattern}
                placeholder="e.g. 4, 2"
                wide
                onCommit={(dashes) => set({ dashes: dashes.trim() })}
              />
            </div>
          )}
        </>
      )}
    </section>
  );
}
