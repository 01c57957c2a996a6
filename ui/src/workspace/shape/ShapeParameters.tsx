// The Shape section: a polygon's sides, a star's points and inner radius, a
// line's arrowheads, and the corner radius of rectangles, frames, polygons
// and stars (per corner for rectangles and frames).
import { useState } from 'react';
import { Scan } from 'lucide-react';
import type { EngineBridge } from '../../bridge/engineBridge';
import type { SelectedVectorProps } from '../../bridge/readouts';
import { NumberField, SelectField } from './fields';

export type ParametersBridge = Pick<
  EngineBridge,
  'setSelectedPolygonSides' | 'setSelectedStarParams' | 'setSelectedLineArrows' | 'setSelectedCornerRadii'
>;
type ReadOut = NonNullable<SelectedVectorProps>;
type Radii = [number, number, number, number];

/** Node kinds whose every corner has its own radius. */
const PER_CORNER_KINDS: ReadonlySet<number> = new Set([1, 4]);
const ARROWHEADS = ['None', 'Triangle', 'Open arrow', 'Circle', 'Diamond'] as const;
const CORNERS = [
  { label: 'TL', title: 'Top left radius' },
  { label: 'TR', title: 'Top right radius' },
  { label: 'BR', title: 'Bottom right radius' },
  { label: 'BL', title: 'Bottom left radius' },
] as const;

function CornerRadius({
  radii,
  perCorner,
  apply,
}: {
  radii: Radii;
  perCorner: boolean;
  apply: (next: Radii) => void;
}) {
  const [independent, setIndependent] = useState(false);
  const same = radii.every((r) => r === radii[0]);
  return (
    <>
      <div className="tavro-shape-corner-row">
        <NumberField
          label="Radius"
          title="Corner radius"
          value={same ? radii[0] : null}
          min={0}
          onCommit={(v) => apply([v, v, v, v])}
        />
        {perCorner && (
          <button
            type="button"
            className="tavro-shape-small-button"
            aria-label="Independent corners"
            title="Independent corners"
            aria-pressed={independent}
            onClick={() => setIndependent((on) => !on)}
          >
            <Scan size={14} aria-hidden />
          </button>
        )}
      </div>
      {perCorner && independent && (
        <div className="tavro-shape-grid" role="group" aria-label="Corner radii">
          {CORNERS.map(({ label, title }, corner) => (
            <NumberField
              key={label}
              label={label}
              title={title}
              value={radii[corner]}
              min={0}
              onCommit={(v) => apply(radii.map((r, i) => (i === corner ? v : r)) as Radii)}
            />
          ))}
        </div>
      )}
    </>
  );
}

export function ShapeParameters({
  bridge,
  props,
  kind,
  onChanged,
}: {
  bridge: ParametersBridge;
  props: ReadOut;
  kind: number;
  /** After each change this section made: the read-out is read again. */
  onChanged: () => void;
}) {
  const { polySides, starPoints, starInner, startArrow, endArrow } = props;
  const perCorner = PER_CORNER_KINDS.has(kind);
  const rounded = perCorner || polySides !== null || starPoints !== null;
  if (!rounded && startArrow === null) return null;
  // A thrown Error stops here, before the read-out is read again: the field shows it.
  const apply = (change: () => void) => {
    change();
    onChanged();
  };
  const radii: Radii = [props.cornerTL, props.cornerTR, props.cornerBR, props.cornerBL];
  return (
    <section className="tavro-shape-section" aria-label="Shape">
      <h3>Shape</h3>
      <div className="tavro-shape-grid">
        {polySides !== null && (
          <NumberField
            label="Sides"
            value={polySides}
            integer
            min={3}
            max={256}
            onCommit={(v) => apply(() => bridge.setSelectedPolygonSides(v))}
          />
        )}
        {starPoints !== null && starInner !== null && (
          <>
            <NumberField
              label="Points"
              value={starPoints}
              integer
              min={3}
              max={256}
              onCommit={(v) => apply(() => bridge.setSelectedStarParams(v, starInner))}
            />
            <NumberField
              label="Ratio"
              title="Inner radius ratio"
              suffix="%"
              value={Math.round(starInner * 1000) / 10}
              min={5}
              max={95}
              onCommit={(v) => apply(() => bridge.setSelectedStarParams(starPoints, v / 100))}
            />
          </>
        )}
        {startArrow !== null && endArrow !== null && (
          <>
            <SelectField
              label="Start"
              title="Start arrowhead"
              value={startArrow}
              options={ARROWHEADS}
              onChange={(v) => apply(() => bridge.setSelectedLineArrows(v, endArrow))}
            />
            <SelectField
              label="End"
              title="End arrowhead"
              value={endArrow}
              options={ARROWHEADS}
              onChange={(v) => apply(() => bridge.setSelectedLineArrows(startArrow, v))}
            />
          </>
        )}
      </div>
      {rounded && (
        <CornerRadius
          radii={radii}
          perCorner={perCorner}
          apply={(next) => apply(() => bridge.setSelectedCornerRadii(...next))}
        />
      )}
    </section>
  );
}
