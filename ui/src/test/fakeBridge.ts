import type { HostBridge, HostEvent } from '../bridge/host';

/** A stand-in for the desktop host's bridge object, installed on window. */
export interface FakeBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  /** Delivers an event to every current listener of its name. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  /** Holds back the answers to `listen` until `releaseListens` is called. */
  holdListens(): void;
  releaseListens(): void;
  remove(): void;
}

export function installFakeBridge(
  answer: (command: string, args: Record<string, unknown>) => unknown = () => null,
): FakeBridge {
  const listeners = new Map<number, { event: string; handler: (e: HostEvent) => void }>();
  const held: (() => void)[] = [];
  let holding = false;
  let nextId = 1;
  const calls: FakeBridge['calls'] = [];

  const bridge: HostBridge = {
    invoke(command, args) {
      calls.push({ command, args });
      // An answer that throws becomes a rejection, as with the real bridge.
      return new Promise((resolve) => resolve(answer(command, args)));
    },
    listen(event, handler) {
      const id = nextId++;
      const subscribe = () => {
        listeners.set(id, { event, handler });
        return () => {
          listeners.delete(id);
          return Promise.resolve();
        };
      };
      if (!holding) return Promise.resolve(subscribe());
      return new Promise((resolve) => held.push(() => resolve(subscribe())));
    },
  };
  window.__TAVRO_HOST__ = bridge;

  return {
    calls,
    emit(event, payload) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    listenerCount(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
    holdListens() {
      holding = true;
    },
    releaseListens() {
      holding = false;
      held.splice(0).forEach((f) => f());
    },
    remove() {
      delete window.__TAVRO_HOST__;
    },
  };
}
