// The Layers tab: a search field over the layer tree. A non-blank search
// lists the matching layers (the engine's first 200) in place of the tree.
import { Search, X } from 'lucide-react';
import { useState } from 'react';
import { LayerTree, type LayerTreeProps } from './LayerTree';
import './LayerTree.css';

export type LayersPanelProps = Omit<LayerTreeProps, 'query'>;

export function LayersPanel(props: LayersPanelProps) {
  const [query, setQuery] = useState('');
  return (
    <div className="tavro-layers-panel">
      <label className="tavro-layer-search">
        <Search size={13} aria-hidden />
        <input
          type="text"
          placeholder="Search layers…"
          aria-label="Search layers"
          value={query}
          onChange={(event) => setQuery(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Escape' && query !== '') {
              setQuery('');
              event.preventDefault();
            }
            event.stopPropagation();
          }}
        />
        {query !== '' && (
          <button type="button" aria-label="Clear search" title="Clear search" onClick={() => setQuery('')}>
            <X size={12} />
          </button>
        )}
      </label>
      <LayerTree {...props} query={query} />
    </div>
  );
}
