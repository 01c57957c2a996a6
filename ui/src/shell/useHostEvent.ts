import { useEffect, useEffectEvent, useState } from 'react';
import { isDesktop, listenHost } from '../bridge/host';

/**
 * Subscribes to a host event while the calling component is mounted (desktop
 * only). A subscription that completes after the component has gone is
 * removed at once. Answers whether the subscription is in place.
 */
export function useHostEvent<T>(event: string, handler: (payload: T) => void, enabled = true): boolean {
  // The subscription calls the latest handler without being made again when
  // the handler changes.
  const deliver = useEffectEvent((payload: T) => handler(payload));
  const [subscribed, setSubscribed] = useState(false);

  useEffect(() => {
    if (!enabled || !isDesktop()) return undefined;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenHost<T>(event, (payload) => deliver(payload))
      .then((stop) => {
        if (gone) {
          stop();
        } else {
          unlisten = stop;
          setSubscribed(true);
        }
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      unlisten?.();
      setSubscribed(false);
    };
  }, [event, enabled]);

  return subscribed;
}
