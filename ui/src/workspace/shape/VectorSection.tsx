// The Vector section: a path's points (edit them, their anchor type), its fill
// rule, flattening a boolean group, turning a shape into a path and a stroke
// into a filled outline.
import type { EngineBridge } from '../../bridge/engineBridge';
import type { SelectedVectorProps } from '../../bridge/readouts';
import { FieldError, SelectField, useAttempt } from './fields';

export type VectorBridge = Pick<
  EngineBridge,
  | 'flattenSelected'
  | 'enterVectorEditMode'
  | 'exitVectorEditMode'
  | 'vectorSetSelectedHandleType'
  | 'setSelectedFillRule'
  | 'convertSelectedToVector'
  | 'outlineSelectedStroke'
>;

const ANCHOR_TYPES = ['Corner', 'Smooth', 'Symmetric', 'Asymmetric'] as const;
const FILL_RULES = ['Non-zero', 'Even-odd'] as const;
/** Rectangle, ellipse, line, polygon, star and boolean group: the kinds that become a path. */
const CONVERTIBLE_KINDS: ReadonlySet<number> = new Set([1, 2, 7, 8, 9, 10]);

export function VectorSection({
  bridge,
  props,
  kind,
  selectedCount,
  onChanged,
}: {
  bridge: VectorBridge;
  props: NonNullable<SelectedVectorProps>;
  kind: number;
  selectedCount: number;
  /** After each change this section made: the read-out is read again. */
  onChanged: () => void;
}) {
  const { error, attempt } = useAttempt();
  const one = selectedCount === 1;
  const editPoints = one && props.isVector;
  const flatten = one && props.boolOp !== null;
  const convert = !props.isVector && CONVERTIBLE_KINDS.has(kind);
  const fillRule = props.isVector || props.boolOp !== null;
  if (!editPoints && !flatten && !convert && !fillRule && !props.strokeEnabled) return null;
  const run = (action: () => unknown) => () => {
    if (attempt(() => void action())) onChanged();
  };
  return (
    <section className="tavro-shape-section" aria-label="Vector">
      <h3>Vector</h3>
      <div className="tavro-shape-buttons">
        {editPoints &&
          (props.isEditingVector ? (
            <button type="button" onClick={run(() => bridge.exitVectorEditMode())}>
              Done
            </button>
          ) : (
            <button type="button" onClick={run(() => bridge.enterVectorEditMode())}>
              Edit Points
            </button>
          ))}
        {flatten && (
          <button type="button" onClick={run(() => bridge.flattenSelected())}>
            Flatten
          </button>
        )}
        {convert && (
          <button type="button" onClick={run(() => bridge.convertSelectedToVector())}>
            Convert to Vector
          </button>
        )}
        {props.strokeEnabled && (
          <button type="button" onClick={run(() => bridge.outlineSelectedStroke())}>
            Outline Stroke
          </button>
        )}
      </div>
      <FieldError message={error} />
      {fillRule && (
        <div className="tavro-shape-grid">
          <SelectField
            label="Fill rule"
            value={props.fillRule}
            options={FILL_RULES}
            onChange={(rule) => {
              bridge.setSelectedFillRule(rule);
              onChanged();
            }}
          />
        </div>
      )}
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
  );
}
