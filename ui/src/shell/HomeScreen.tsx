import { useState } from 'react';
import { isDesktop } from '../bridge/host';
import { MENU_ACTION_EVENT } from '../bridge/events';
import { useHostEvent } from './useHostEvent';

/** The first screen: the product, where it runs, and the last menu choice. */
export function HomeScreen() {
  const desktop = isDesktop();
  const [menuActions, setMenuActions] = useState<string[]>([]);

  const listening = useHostEvent<string>(MENU_ACTION_EVENT, (id) => {
    if (typeof id === 'string') setMenuActions((seen) => [...seen, id]);
  });

  const last = menuActions.at(-1);
  return (
    <main className="tavro-shell tavro-home">
      <h1 className="tavro-brand">Tavro</h1>
      <p className="tavro-home-runtime" data-testid="runtime">
        {desktop ? 'Desktop host connected' : 'Running in a browser'}
      </p>
      {desktop && (
        <p
          className="tavro-home-menu"
          data-testid="last-menu-action"
          data-count={menuActions.length}
          data-listening={listening}
        >
          {last ? `Menu: ${last}` : 'No menu action yet'}
        </p>
      )}
    </main>
  );
}
