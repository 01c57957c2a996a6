// A page that runs the engine with autosave, the persistence worker and the
// recovery store as the editor will, for the crash tests of the recovery
// copy (headless Chromium and the desktop window). It is built only for the
// tests (vite.harness.config.ts) and never shipped.
//
// window.tavroHarness, once ready:
//   edit(n)            n edits of different kinds, each followed by the
//                      autosave's scheduling; resolves to the layer read-out
//   settle()           waits until autosave is idle, saved or in error
//   offer()            the start-up check's result
//   restore()          restores the copy; resolves to the layer read-out
//   state()            status, layer read-out, document name
//   bench(nodes, n)    a generated page of `nodes` nodes, then n edits of
//                      one property, each followed by an autosave round;
//                      the rounds' times (ui/e2e/autosave-bench.mjs)
// The engine loader is served beside the page (./tavro-engine.mjs).
import type { TavroEngine, TavroEngineModule } from '../src/engine/engineApi';
import { PersistenceClient } from '../src/engine/persistenceClient';
import workerUrl from '../src/engine/persistence.worker.ts?worker&url';
import { AutosaveController } from '../src/persistence/autosave';
import { openRecoveryStore } from '../src/persistence/recoveryStore';
import { TabSync } from '../src/persistence/tabSync';

interface Loader {
  loadTavroEngine: () => Promise<TavroEngineModule>;
}

const status = document.getElementById('status')!;

async function start() {
  const loaderUrl = new URL('./tavro-engine.mjs', location.href).href;
  const { loadTavroEngine } = (await import(/* @vite-ignore */ loaderUrl)) as Loader;
  const api = await loadTavroEngine();
  const engine: TavroEngine = await api.TavroEngine.create(null, 1200, 800, 1);
  const packager = new PersistenceClient({
    createWorker: () =>
      new Worker(`${new URL(workerUrl, location.href).href}?engine=${encodeURIComponent(loaderUrl)}`, {
        type: 'module',
      }),
    packageHere: (raw, compressed) => api.worker_package_tavro(raw, compressed ? 1 : 0),
  });
  const tabs = new TabSync();
  const autosave = new AutosaveController({
    engine: () => engine,
    store: openRecoveryStore(),
    packager,
    tabs,
  });
  const offer = await autosave.checkForRecovery().catch((error: Error) => ({ error: error.message }));
  const layers = () => engine.get_layer_range_json(0, 100000);
  let workerRounds = 0;
  autosave.subscribe(() => {
    status.textContent = autosave.status;
    if (autosave.status === 'saved' && autosave.lastWorkerDurationMs > 0) workerRounds += 1;
  });

  const changed = () => {
    if (engine.drain_events() & 1) autosave.schedule();
  };
  let made = 0;
  const edits: ((n: number) => void)[] = [
    (n) => engine.create_rectangle(n * 12, n * 7, 40, 30, 0.2, 0.4, 0.9, 1),
    (n) => engine.create_ellipse(n * 9, 300 + n * 3, 30, 30, 0.9, 0.3, 0.2, 1),
    (n) => {
      const rows = JSON.parse(layers()) as { id: string }[];
      engine.rename_node(rows[rows.length - 1].id, `Edited ${n}`);
    },
    () => {
      engine.undo();
      engine.redo();
    },
  ];

  window.tavroHarness = {
    offer: () => offer,
    edit: (count: number) => {
      for (let i = 0; i < count; i++) {
        edits[made % edits.length](made);
        made += 1;
        changed();
      }
      return layers();
    },
    settle: () =>
      new Promise<string>((resolve) => {
        const check = () => {
          const done = ['idle', 'saved', 'error'].includes(autosave.status);
          if (done) resolve(autosave.status);
          else setTimeout(check, 20);
        };
        setTimeout(check, 20);
      }),
    restore: async () => {
      await autosave.restore();
      return layers();
    },
    bench: async (nodes: number, count: number) => {
      engine.generate_benchmark(0, nodes, 7);
      changed();
      let start = performance.now();
      await autosave.run();
      const checkpointMs = performance.now() - start;
      const rows = JSON.parse(engine.get_layer_range_json(0, 1000)) as { id: string }[];
      const ui: number[] = [];
      const total: number[] = [];
      let checkpoints = 0;
      for (let i = 0; i < count; i++) {
        engine.set_node_opacity_by_id(rows[i % rows.length].id, 0.3 + (i % 7) / 10);
        changed();
        start = performance.now();
        await autosave.run();
        total.push(performance.now() - start);
        ui.push(autosave.lastUiThreadMs);
        if (!autosave.lastRoundAppended) checkpoints += 1;
      }
      const stats = (values: number[]) => {
        const sorted = [...values].sort((a, b) => a - b);
        const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
        return { p50: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
      };
      return { checkpointMs, ui: stats(ui), total: stats(total), checkpoints, status: autosave.status };
    },
    state: () => ({
      status: autosave.status,
      layers: layers(),
      name: engine.get_document_name(),
      appended: autosave.lastRoundAppended,
      usingWorker: packager.usingWorker,
      workerRounds,
    }),
  };
  status.textContent = 'ready';
}

declare global {
  interface Window {
    tavroHarness: Record<string, (...args: never[]) => unknown>;
  }
}

start().catch((error: Error) => {
  status.textContent = `failed: ${error.message}`;
});
