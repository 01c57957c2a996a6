// The rename preview: old → new name for every item. Up to ten thousand rows,
// so only the rows in view (plus a margin) are in the document; the list
// keeps its scroll position while the preview changes under it.
import { useState } from 'react';
import type { RenameRow } from './renameLayers';

/** Row height in pixels; RenameLayersDialog.css gives rows the same height. */
export const PREVIEW_ROW_HEIGHT = 22;
/** Height of the scroll area in pixels; the stylesheet caps the list at this height. */
export const PREVIEW_VIEW_HEIGHT = 220;
/** Rows rendered beyond each edge of the view. */
const MARGIN_ROWS = 6;

export interface RenamePreviewListProps {
  rows: readonly RenameRow[];
  labelledBy: string;
}

/** The first row to render and how many, for a list scrolled to `scrollTop`. */
export function previewWindow(scrollTop: number, total: number): { first: number; count: number } {
  const first = Math.max(0, Math.floor(scrollTop / PREVIEW_ROW_HEIGHT) - MARGIN_ROWS);
  const count = Math.ceil(PREVIEW_VIEW_HEIGHT / PREVIEW_ROW_HEIGHT) + 2 * MARGIN_ROWS;
  return { first, count: Math.max(0, Math.min(count, total - first)) };
}

export function RenamePreviewList({ rows, labelledBy }: RenamePreviewListProps) {
  const [scrollTop, setScrollTop] = useState(0);
  const { first, count } = previewWindow(scrollTop, rows.length);
  const shown = rows.slice(first, first + count);

  return (
    <div
      className="tavro-rename-preview"
      // A scroll area reached by keyboard, so that the arrow keys can scroll it.
      tabIndex={0}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div
        role="list"
        aria-labelledby={labelledBy}
        className="tavro-rename-rows"
        style={{ height: rows.length * PREVIEW_ROW_HEIGHT }}
      >
        {shown.map((row, offset) => (
          <div
            key={row.id}
            role="listitem"
            aria-setsize={rows.length}
            aria-posinset={first + offset + 1}
            className="tavro-rename-row"
            data-changed={row.changed}
            style={{ top: (first + offset) * PREVIEW_ROW_HEIGHT }}
          >
            <span className="tavro-rename-old" title={row.oldName}>
              {row.oldName}
            </span>
            <span className="tavro-rename-arrow">→</span>
            <span className="tavro-rename-new" title={row.newName}>
              {row.newName}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
