// The persistence worker, started as a module worker by PersistenceClient's
// owner. Its URL names the engine loader in the search parameter "engine"
// (a module exporting loadTavroEngine, as engine/wasm/js/tavro-engine.mjs
// does); the loader is imported on the first job and the engine module it
// makes serves every later one. Message handling is persistenceJobs.ts.
import type { TavroEngineLoadOptions, TavroEngineModule } from './engineApi';
import {
  createJobHandler,
  engineLoaderUrl,
  type PackagingModule,
  type PersistenceFailure,
} from './persistenceJobs';

/** What this worker uses of its global scope (the page's DOM typings describe a window). */
interface WorkerScope {
  location: { href: string };
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

interface EngineLoader {
  loadTavroEngine(options?: TavroEngineLoadOptions): Promise<TavroEngineModule>;
}

const scope = self as unknown as WorkerScope;

async function loadModule(): Promise<PackagingModule> {
  const url = engineLoaderUrl(scope.location.href);
  const loader = (await import(/* @vite-ignore */ url.href)) as Partial<EngineLoader>;
  if (typeof loader.loadTavroEngine !== 'function') {
    throw new Error(`The engine loader has no loadTavroEngine: ${url.href}`);
  }
  const engine = await loader.loadTavroEngine();
  return {
    worker_package_tavro: (payload, compress) => engine.worker_package_tavro(payload, compress),
  };
}

const handle = createJobHandler(loadModule);

scope.onmessage = (event) => {
  void handle(event.data).then(({ reply, transfer }) => {
    try {
      scope.postMessage(reply, transfer);
    } catch (error) {
      // The job must still be answered, or its caller waits for ever.
      const text = error instanceof Error && error.message ? error.message : 'The reply could not be sent';
      const failure: PersistenceFailure = {
        jobId: reply.jobId,
        ok: false,
        revision: reply.revision,
        error: text,
        durationMs: reply.durationMs,
      };
      scope.postMessage(failure, []);
    }
  });
};
