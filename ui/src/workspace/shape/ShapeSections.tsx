// The design panel's shape sections: boolean operations on two or more
// selected layers, and a path's points (edit them, their anchor type, flatten
// a boolean group into a path). Read from the selection's vector read-out,
// again after every change of the selection or the document and after each
// of the section's own commands.
import { useMemo, useState, type ReactNode } from 'react';
import { SquaresExclude, SquaresIntersect, SquaresSubtract, SquaresUnite } from 'lucide-react';
import type { EngineBridge } from '../../bridge/engineBridge';
import './ShapeSections.css';

const BOOLEAN_OPERATIONS: readonly { label: string; operation: number; icon: ReactNode }[] = [
  { label: 'Union Selection', operation: 0, icon: <SquaresUnite size={16} aria-hidden /> },
  { label: 'Subtract Selection', operation: 1, icon: <SquaresSubtract size={16} aria-hidden /> },
  { label: 'Intersect Selection', operation: 2, icon: <SquaresIntersect size={16} aria-hidden /> },
  { label: 'Exclude / XOR Selection', operation: 3, icon: <SquaresExclude size={16} aria-hidden /> },
];
const ANCHOR_TYPES = ['Corner', 'Smooth', 'Symmetric', 'Asymmetric'] as const;

export type ShapeBridge = Pick<
  EngineBridge,
  | 'getSelectedVectorProps'
  | 'booleanSelected'
  | 'flattenSelected'
  | 'enterVectorEditMode'
  | 'exitVectorEditMode'
  | 'vectorSetSelectedHandleType'
>;

export function ShapeSections({
  bridge,
  layerVersion,
  diagnostics,
  selectedCount,
}: {
  bridge: ShapeBridge;
  /** Grows with every change of the layers or the selection. */
  layerVersion: number;
  /** The latest diagnostics snapshot: a new one also follows changes of the view's modes (editing a path's points). */
  diagnostics: unknown;
  selectedCount: number;
}) {
  const [ownChanges, setOwnChanges] = useState(0);
  const props = useMemo(() => {
    // The read-out is the engine's: read again when the layers, the view or this section changed something.
    void [layerVersion, diagnostics, ownChanges];
    return bridge.getSelectedVectorProps();
  }, [bridge, layerVersion, diagnostics, ownChanges]);
  if (!props) return null;
  const run = (action: () => unknown) => () => {
    action();
    setOwnChanges((n) => n + 1);
  };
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
                onClick={run(() => bridge.booleanSelected(operation))}
              >
                {icon}
              </button>
            ))}
          </div>
        </section>
      )}
      {selectedCount === 1 && (props.isVector || props.boolOp !== null) && (
        <section className="tavro-shape-section" aria-label="Vector">
          <h3>Vector</h3>
          <div className="tavro-shape-buttons">
            {props.isVector &&
              (props.isEditingVector ? (
                <button type="button" onClick={run(() => bridge.exitVectorEditMode())}>
                  Done
                </button>
              ) : (
                <button type="button" onClick={run(() => bridge.enterVectorEditMode())}>
                  Edit Points
                </button>
              ))}
            {props.boolOp !== null && (
              <button type="button" onClick={run(() => bridge.flattenSelected())}>
                Flatten
              </button>
            )}
          </div>
          {props.isEditingVector && props.selectedVertexCount > 0 && (
            <div className="tavro-shape-anchors" role="group" aria-label="Anchor Type">
              <span>{`Anchor Type (${props.selectedVertexCount} selected)`}</span>
              <div className="tavro-shape-buttons">
                {ANCHOR_TYPES.map((label, type) => (
                  <button
                    key={label}
                    type="button"
                    aria-pressed={props.selectedHandleType === type}
                    onClick={run(() => bridge.vectorSetSelectedHandleType(type))}
                  >
                    {label}
                  </button>
                ))}
              </div>
            </div>
          )}
        </section>
      )}
    </>
  );
}
