import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The WebAssembly engine's loader, glue and module, as `make wasm` builds them.
const ENGINE_DIR = resolve(import.meta.dirname, '../build/wasm');
const ENGINE_FILES = ['tavro-engine.mjs', 'tavro-engine-module.mjs', 'tavro-engine-module.wasm'];

/**
 * The engine beside the UI's own assets, under engine/: copied into the build (the desktop host embeds it with
 * the rest of dist/) and served from build/wasm by the dev server. The page loads it at run time
 * (src/engine/engineModule.ts), so the bundler never parses the Emscripten glue.
 */
function tavroEngine(): Plugin {
  return {
    name: 'tavro-engine',
    generateBundle() {
      for (const file of ENGINE_FILES) {
        let source: Buffer;
        try {
          source = readFileSync(join(ENGINE_DIR, file));
        } catch {
          this.error(`${join(ENGINE_DIR, file)} is missing: build the engine first (make wasm)`);
        }
        this.emitFile({ type: 'asset', fileName: `engine/${file}`, source });
      }
    },
    configureServer(server) {
      server.middlewares.use('/engine', (request, response, next) => {
        const file = (request.url ?? '').replace(/^\//, '').split('?')[0];
        if (!ENGINE_FILES.includes(file)) return next();
        readFile(join(ENGINE_DIR, file)).then(
          (body) => {
            response.setHeader(
              'Content-Type',
              file.endsWith('.wasm') ? 'application/wasm' : 'text/javascript',
            );
            response.end(body);
          },
          () => next(),
        );
      });
    },
  };
}

// The desktop host embeds dist/ (packed at build time) and serves it under its
// own scheme; in development it loads the dev server on port 5173 instead.
export default defineConfig({
  plugins: [react(), tavroEngine()],
  server: { port: 5173, strictPort: true, host: '127.0.0.1' },
  // The persistence worker imports the engine loader at run time: a module worker.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Source maps would be packed into the host as well; keep the table small.
    sourcemap: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
