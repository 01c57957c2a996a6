// The right sidebar until the inspector arrives: what is selected, where it
// is and how large, read from the selection's properties.
import type { SelectedNodeProps } from '../../bridge/readouts';
import './SelectionSummary.css';

const round = (value: unknown) => (typeof value === 'number' ? String(Math.round(value * 100) / 100) : '–');

export function SelectionSummary({ props }: { props: SelectedNodeProps }) {
  if (!props) return <p className="tavro-sidebar-empty">Select a layer to see its position and size.</p>;
  const mixed = (props.mixed ?? {}) as Record<string, boolean>;
  const value = (field: string) => (mixed[field] ? 'Mixed' : round(props[field]));
  const count = typeof props.selectedCount === 'number' ? props.selectedCount : 1;
  const rows: [string, string][] = [
    ['X', value('x')],
    ['Y', value('y')],
    ['W', value('width')],
    ['H', value('height')],
    ['Rotation', mixed.rotation ? 'Mixed' : `${round(props.rotation)}°`],
    ['Opacity', mixed.opacity ? 'Mixed' : `${Math.round(Number(props.opacity) * 100)}%`],
  ];
  return (
    <div className="tavro-selection-summary">
      <p className="tavro-selection-name">
        {count > 1
          ? `${count} layers selected`
          : mixed.name
            ? 'Mixed'
            : typeof props.name === 'string'
              ? props.name
              : ''}
      </p>
      <dl>
        {rows.map(([label, text]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{text}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
