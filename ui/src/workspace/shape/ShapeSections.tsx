// The design panel's shape sections: boolean operations on two or more
// selected layers, the shape's own parameters, its image fill, its stroke,
// and a path's points. Read from the selection's vector and image-fill
// read-outs, again after every change of the selection or the document and
// after each of the sections' own changes.
import { useMemo, useState, type ReactNode } from 'react';
import { SquaresExclude, SquaresIntersect, SquaresSubtract, SquaresUnite } from 'lucide-react';
import type { EngineBridge } from '../../bridge/engineBridge';
import { FieldError, useAttempt } from './fields';
import { ImageSection, type ImageBridge } from './ImageSection';
import { ShapeParameters, type ParametersBridge } from './ShapeParameters';
import { StrokeSection, type StrokeBridge } from './StrokeSection';
import { VectorSection, type VectorBridge } from './VectorSection';
import './ShapeSections.css';

const BOOLEAN_OPERATIONS: readonly { label: string; operation: number; icon: ReactNode }[] = [
  { label: 'Union Selection', operation: 0, icon: <SquaresUnite size={16} aria-hidden /> },
  { label: 'Subtract Selection', operation: 1, icon: <SquaresSubtract size={16} aria-hidden /> },
  { label: 'Intersect Selection', operation: 2, icon: <SquaresIntersect size={16} aria-hidden /> },
  { label: 'Exclude / XOR Selection', operation: 3, icon: <SquaresExclude size={16} aria-hidden /> },
];

export type ShapeBridge = Pick<
  EngineBridge,
  'getSelectedVectorProps' | 'getSelectedImageFills' | 'booleanSelected'
> &
  ParametersBridge &
  ImageBridge &
  StrokeBridge &
  VectorBridge;

export function ShapeSections({
  bridge,
  layerVersion,
  diagnostics,
  selectedCount,
  kind,
}: {
  bridge: ShapeBridge;
  /** Grows with every change of the layers or the selection. */
  layerVersion: number;
  /** The latest diagnostics snapshot: a new one also follows changes of the view's modes (editing a path's points). */
  diagnostics: unknown;
  selectedCount: number;
  /** The first selected layer's node kind (1 rectangle, 2 ellipse, 4 frame, 6 vector, 7 line, 8 polygon, 9 star, 10 boolean group). */
  kind: number;
}) {
  const [ownChanges, setOwnChanges] = useState(0);
  const { error, attempt } = useAttempt();
  const { props, imageFills } = useMemo(() => {
    // The read-outs are the engine's: read again when the layers, the view or these sections changed something.
    void [layerVersion, diagnostics, ownChanges];
    return { props: bridge.getSelectedVectorProps(), imageFills: bridge.getSelectedImageFills() };
  }, [bridge, layerVersion, diagnostics, ownChanges]);
  if (!props) return null;
  const changed = () => setOwnChanges((n) => n + 1);
  return (
    <>
      {selectedCount >= 2 && (
        <section className="tavro-shape-section" aria-label="Boolean Operations">
          <h3>Boolean Operations</h3>
          <div className="tavro-shape-buttons">
            {BOOLEAN_OPERATIONS.map(({ label, operation, icon }) => (
              <button
                key={label}
                type="button"
                className="tavro-shape-icon-button"
                title={label}
                aria-label={label}
                onClick={() => {
                  if (attempt(() => void bridge.booleanSelected(operation))) changed();
                }}
              >
                {icon}
              </button>
            ))}
          </div>
          <FieldError message={error} />
        </section>
      )}
      <ShapeParameters bridge={bridge} props={props} kind={kind} onChanged={changed} />
      {imageFills.length > 0 && (
        <ImageSection bridge={bridge} fill={imageFills[imageFills.length - 1]} onChanged={changed} />
      )}
      <StrokeSection bridge={bridge} props={props} onChanged={changed} />
      <VectorSection
        bridge={bridge}
        props={props}
        kind={kind}
        selectedCount={selectedCount}
        onChanged={changed}
      />
    </>
  );
}
