// Event subscription over the desktop host's bridge.
import { hostBridge } from '../host';

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = hostBridge();
  if (!bridge) throw new Error('The desktop host is not available');
  const unlisten = await bridge.listen(event, (delivered) => handler(delivered.payload as T));
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    // Ending a subscription cannot fail in a way the caller could act on.
    unlisten().catch(() => undefined);
  };
}
