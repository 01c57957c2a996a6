// Loads the WebAssembly engine once per page: every caller shares the one
// load, and a load that failed is forgotten so that the next caller tries
// again. The build places the engine under engine/ beside the UI's assets
// (vite.config.ts); it is imported at run time from there.
import type { TavroEngineLoadOptions, TavroEngineModule } from './engineApi';

interface EngineLoader {
  loadTavroEngine: (options?: TavroEngineLoadOptions) => Promise<TavroEngineModule>;
}

/** Where the page finds the engine's loader. */
export function pageEngineLoaderUrl(): string {
  return new URL(`${import.meta.env.BASE_URL}engine/tavro-engine.mjs`, location.origin).href;
}

async function loadFromBuild(): Promise<TavroEngineModule> {
  const loader = (await import(/* @vite-ignore */ pageEngineLoaderUrl())) as Partial<EngineLoader>;
  if (typeof loader.loadTavroEngine !== 'function')
    throw new Error('The engine loader has no loadTavroEngine');
  return loader.loadTavroEngine();
}

let shared: Promise<TavroEngineModule> | null = null;

/** The engine module, loaded on first use. `load` replaces the loading itself (tests). */
export function loadEngineModule(
  load: () => Promise<TavroEngineModule> = loadFromBuild,
): Promise<TavroEngineModule> {
  if (shared) return shared;
  const attempt = load();
  shared = attempt;
  attempt.catch(() => {
    if (shared === attempt) shared = null;
  });
  return attempt;
}

/** Forgets the loaded module (tests). */
export function forgetEngineModule(): void {
  shared = null;
}
