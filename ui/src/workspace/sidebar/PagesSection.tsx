// The left sidebar's pages: the list with the active page highlighted, add,
// rename inline, duplicate and delete.
import { ChevronDown, ChevronRight, Copy, PanelLeftClose, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import type { EngineBridge } from '../../bridge/engineBridge';
import type { PageInfo } from '../../bridge/readouts';
import { InlineName } from './InlineName';
import './PagesSection.css';
import { errorMessage } from '../../shell/errorMessage';

export type PagesBridge = Pick<
  EngineBridge,
  'createPage' | 'setActivePage' | 'renamePage' | 'duplicatePage' | 'deletePage'
>;

export interface PagesSectionProps {
  pages: PageInfo[];
  bridge: PagesBridge;
  readOnly: boolean;
  onError: (message: string) => void;
  onCollapseSidebar: () => void;
}

export function PagesSection({ pages, bridge, readOnly, onError, onCollapseSidebar }: PagesSectionProps) {
  const [open, setOpen] = useState(true);
  const [renaming, setRenaming] = useState<string | null>(null);

  // Engine refusals (a name too long, the last page) reach the notice line.
  const attempt = (action: () => void) => {
    try {
      action();
    } catch (error) {
      onError(errorMessage(error));
    }
  };

  return (
    <section className="tavro-pages" aria-label="Pages">
      <header className="tavro-sidebar-heading">
        <button
          type="button"
          className="tavro-sidebar-disclosure"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
          {` Pages (${pages.length})`}
        </button>
        <span className="tavro-heading-actions">
          {!readOnly && (
            <button
              type="button"
              className="tavro-icon-button"
              title="Add Page"
              aria-label="Add Page"
              onClick={() => attempt(() => bridge.createPage(`Page ${pages.length + 1}`))}
            >
              <Plus size={14} />
            </button>
          )}
          <button
            type="button"
            className="tavro-icon-button"
            title="Collapse Sidebar"
            aria-label="Collapse Sidebar"
            onClick={onCollapseSidebar}
          >
            <PanelLeftClose size={14} />
          </button>
        </span>
      </header>
      {open && (
        <ul className="tavro-page-list">
          {pages.map((page) => (
            <li
              key={page.id}
              className="tavro-page-row"
              data-active={page.active}
              onClick={() => !page.active && attempt(() => bridge.setActivePage(page.id))}
              onDoubleClick={() => !readOnly && setRenaming(page.id)}
            >
              {renaming === page.id ? (
                <InlineName
                  value={page.name}
                  label="Page name"
                  onCommit={(name) => {
                    setRenaming(null);
                    attempt(() => bridge.renamePage(page.id, name));
                  }}
                  onCancel={() => setRenaming(null)}
                />
              ) : (
                <span className="tavro-page-name">{page.name}</span>
              )}
              <span className="tavro-page-count">{page.nodeCount.toLocaleString('en')}</span>
              {!readOnly && (
                <span className="tavro-row-actions">
                  <button
                    type="button"
                    className="tavro-icon-button"
                    title="Duplicate page"
                    aria-label="Duplicate page"
                    onClick={(event) => {
                      event.stopPropagation();
                      attempt(() => bridge.duplicatePage(page.id));
                    }}
                  >
                    <Copy size={12} />
                  </button>
                  {pages.length > 1 && (
                    <button
                      type="button"
                      className="tavro-icon-button"
                      title="Delete page"
                      aria-label="Delete page"
                      onClick={(event) => {
                        event.stopPropagation();
                        attempt(() => bridge.deletePage(page.id));
                      }}
                    >
                      <Trash2 size={12} />
                    </button>
                  )}
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
