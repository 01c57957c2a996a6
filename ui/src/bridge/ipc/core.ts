// Command invocation over the desktop host's bridge.
import { hostBridge } from '../host';

export async function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  const bridge = hostBridge();
  if (!bridge) throw new Error('The desktop host is not available');
  return bridge.invoke(command, args);
}
