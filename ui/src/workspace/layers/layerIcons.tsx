// The icon and name of each node kind in the layer tree.
import {
  Circle,
  Component,
  Diamond,
  Frame,
  Group,
  Minus,
  PenTool,
  Pentagon,
  Square,
  SquaresUnite,
  Star,
  Type,
  type LucideIcon,
} from 'lucide-react';
import type { LayerRow } from '../../bridge/readouts';

const KINDS: readonly { icon: LucideIcon; label: string }[] = [
  { icon: Square, label: 'Page' },
  { icon: Square, label: 'Rectangle' },
  { icon: Circle, label: 'Ellipse' },
  { icon: Group, label: 'Group' },
  { icon: Frame, label: 'Frame' },
  { icon: Type, label: 'Text' },
  { icon: PenTool, label: 'Vector' },
  { icon: Minus, label: 'Line' },
  { icon: Pentagon, label: 'Polygon' },
  { icon: Star, label: 'Star' },
  { icon: SquaresUnite, label: 'Boolean' },
  { icon: Diamond, label: 'Instance' },
];

/** The kind's icon; a main component shows the component mark whatever its kind. */
export function LayerKindIcon({ row }: { row: Pick<LayerRow, 'kind' | 'isComponent'> }) {
  const kind = KINDS[row.kind] ?? KINDS[1];
  const Icon = row.isComponent ? Component : kind.icon;
  return (
    <Icon
      className="tavro-layer-kind"
      size={14}
      strokeWidth={1.75}
      aria-label={row.isComponent ? 'Component' : kind.label}
      role="img"
    />
  );
}
