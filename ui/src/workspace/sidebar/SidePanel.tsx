// A sidebar of the workspace: its width is dragged on its inner edge (kept
// within the preference's bounds) and it collapses to a narrow strip with
// one button that opens it again.
import { PanelLeftOpen, PanelRightOpen } from 'lucide-react';
import { useRef, type ReactNode } from 'react';
import './SidePanel.css';

export interface SidePanelProps {
  side: 'left' | 'right';
  width: number;
  minWidth: number;
  maxWidth: number;
  collapsed: boolean;
  /** The label of the button that opens a collapsed panel. */
  expandLabel: string;
  onResize: (width: number) => void;
  onExpand: () => void;
  children: ReactNode;
}

/** The width after dragging the edge by dx pixels (positive: to the right), within the bounds. */
export function resizedWidth(
  side: 'left' | 'right',
  start: number,
  dx: number,
  min: number,
  max: number,
): number {
  const width = side === 'left' ? start + dx : start - dx;
  return Math.round(Math.min(max, Math.max(min, width)));
}

export function SidePanel(props: SidePanelProps) {
  const { side, width, minWidth, maxWidth, collapsed, expandLabel, onResize, onExpand, children } = props;
  const drag = useRef<{ pointer: number; startX: number; startWidth: number } | null>(null);

  if (collapsed) {
    const Icon = side === 'left' ? PanelLeftOpen : PanelRightOpen;
    return (
      <aside className="tavro-sidepanel tavro-sidepanel-collapsed" data-side={side}>
        <button
          type="button"
          className="tavro-icon-button"
          title={expandLabel}
          aria-label={expandLabel}
          onClick={onExpand}
        >
          <Icon size={16} />
        </button>
      </aside>
    );
  }

  return (
    <aside className="tavro-sidepanel" data-side={side} style={{ width }}>
      {children}
      <div
        className="tavro-sidepanel-resizer"
        role="separator"
        aria-orientation="vertical"
        aria-valuemin={minWidth}
        aria-valuemax={maxWidth}
        aria-valuenow={width}
        onPointerDown={(event) => {
          event.currentTarget.setPointerCapture(event.pointerId);
          drag.current = { pointer: event.pointerId, startX: event.clientX, startWidth: width };
        }}
        onPointerMove={(event) => {
          const d = drag.current;
          if (!d || d.pointer !== event.pointerId) return;
          onResize(resizedWidth(side, d.startWidth, event.clientX - d.startX, minWidth, maxWidth));
        }}
        onPointerUp={() => {
          drag.current = null;
        }}
        onPointerCancel={() => {
          drag.current = null;
        }}
      />
    </aside>
  );
}
