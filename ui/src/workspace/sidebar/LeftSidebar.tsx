// The left sidebar: pages above, the Layers and Assets tabs below.
import { useState, type ReactNode } from 'react';
import type { PageInfo } from '../../bridge/readouts';
import { PagesSection, type PagesBridge } from './PagesSection';
import './LeftSidebar.css';

export interface LeftSidebarProps {
  pages: PageInfo[];
  bridge: PagesBridge;
  readOnly: boolean;
  totalNodes: number;
  componentCount: number;
  layers: ReactNode;
  assets: ReactNode;
  onError: (message: string) => void;
  onCollapse: () => void;
}

export function LeftSidebar(props: LeftSidebarProps) {
  const { pages, bridge, readOnly, totalNodes, componentCount, layers, assets, onError, onCollapse } = props;
  const [tab, setTab] = useState<'layers' | 'assets'>('layers');
  const shown = readOnly ? 'layers' : tab;
  return (
    <>
      <PagesSection
        pages={pages}
        bridge={bridge}
        readOnly={readOnly}
        onError={onError}
        onCollapseSidebar={onCollapse}
      />
      <div className="tavro-sidebar-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={shown === 'layers'}
          className="tavro-sidebar-tab"
          onClick={() => setTab('layers')}
        >
          {`Layers (${totalNodes.toLocaleString('en')})`}
        </button>
        {!readOnly && (
          <button
            type="button"
            role="tab"
            aria-selected={shown === 'assets'}
            className="tavro-sidebar-tab"
            onClick={() => setTab('assets')}
          >
            {` Assets (${componentCount.toLocaleString('en')})`}
          </button>
        )}
      </div>
      <div className="tavro-sidebar-tab-body" role="tabpanel">
        {shown === 'layers' ? layers : assets}
      </div>
    </>
  );
}
