// The UI's only way to the desktop host. The host installs its bridge object
// in every page before the page's scripts run; its presence is what makes the
// UI a desktop UI. The test is made at each use and never cached.
import type { HostArgsParameter, HostCommand, HostResult } from './hostCommands';

/** One event as the host's bridge delivers it. */
export interface HostEvent {
  event: string;
  id: number;
  payload: unknown;
}

/** The object the desktop host installs as `window.__TAVRO_HOST__`. */
export interface HostBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => Promise<void>>;
}

declare global {
  interface Window {
    __TAVRO_HOST__?: HostBridge;
  }
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TAVRO_HOST__;
}

/** True exactly when the page runs inside the desktop host. */
export function isDesktop(): boolean {
  return hostBridge() !== undefined;
}

// The IPC modules are loaded on first use and cached; a browser build never
// loads them.
let coreModule: Promise<typeof import('./ipc/core')> | undefined;
let eventModule: Promise<typeof import('./ipc/event')> | undefined;

/**
 * Calls a host command of the map in hostCommands.ts with its named
 * arguments; rejects with the host's error text.
 */
export async function invokeHost<C extends HostCommand>(
  command: C,
  ...[args]: HostArgsParameter<C>
): Promise<HostResult<C>> {
  coreModule ??= import('./ipc/core');
  const core = await coreModule;
  return (await core.invoke(command, args ?? {})) as HostResult<C>;
}

/**
 * Subscribes to a host event. The handler receives the payload only; the
 * promise resolves to the function that ends the subscription.
 */
export async function listenHost<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => void> {
  eventModule ??= import('./ipc/event');
  const events = await eventModule;
  return events.listen<T>(event, handler);
}
