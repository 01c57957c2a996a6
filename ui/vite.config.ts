import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { BUNDLED_FONTS, bundledFontFileName, FONTS_FOLDER } from './src/fonts/bundledFonts.ts';

/** A file from outside ui/ that the build copies under `folder` and the dev server serves from where it is. */
interface OutsideFile {
  name: string;
  path: string;
  /** The build's message when the file is not there. */
  missing: string;
}

/** What a file is served as, by its extension. */
const CONTENT_TYPES: Readonly<Record<string, string>> = {
  mjs: 'text/javascript',
  wasm: 'application/wasm',
  otf: 'font/otf',
  ttf: 'font/ttf',
  ttc: 'font/collection',
};

/** A plugin that copies `files` into the build under `folder` (failing on a missing one) and serves them in dev. */
function outsideFiles(pluginName: string, folder: string, files: readonly OutsideFile[]): Plugin {
  const byName = new Map(files.map((file) => [file.name, file]));
  return {
    name: pluginName,
    generateBundle() {
      for (const file of files) {
        let source: Buffer;
        try {
          source = readFileSync(file.path);
        } catch {
          this.error(`${file.path} is missing: ${file.missing}`);
        }
        this.emitFile({ type: 'asset', fileName: `${folder}/${file.name}`, source });
      }
    },
    configureServer(server) {
      server.middlewares.use(`/${folder}`, (request, response, next) => {
        const file = byName.get((request.url ?? '').replace(/^\//, '').split('?')[0]);
        if (!file) return next();
        readFile(file.path).then(
          (body) => {
            response.setHeader(
              'Content-Type',
              CONTENT_TYPES[file.name.slice(file.name.lastIndexOf('.') + 1)],
            );
            response.end(body);
          },
          () => next(),
        );
      });
    },
  };
}

// The WebAssembly engine's loader, glue and module, as `make wasm` builds them.
const ENGINE_DIR = resolve(import.meta.dirname, '../build/wasm');
const ENGINE_FILES = ['tavro-engine.mjs', 'tavro-engine-module.mjs', 'tavro-engine-module.wasm'];

/**
 * The engine beside the UI's own assets, under engine/: copied into the build (the desktop host embeds it with
 * the rest of dist/) and served from build/wasm by the dev server. The page loads it at run time
 * (src/engine/engineModule.ts), so the bundler never parses the Emscripten glue.
 */
const tavroEngine = () =>
  outsideFiles(
    'tavro-engine',
    'engine',
    ENGINE_FILES.map((name) => ({
      name,
      path: join(ENGINE_DIR, name),
      missing: 'build the engine first (make wasm)',
    })),
  );

/**
 * The bundled fonts (src/fonts/bundledFonts.ts) under fonts/: copied into the build from the Debian packages
 * that install them (never committed), and served from there by the dev server.
 */
const tavroFonts = () =>
  outsideFiles(
    'tavro-fonts',
    FONTS_FOLDER,
    BUNDLED_FONTS.map((font) => ({
      name: bundledFontFileName(font),
      path: font.path,
      missing: `install the Debian package ${font.debianPackage}`,
    })),
  );

// The desktop host embeds dist/ (packed at build time) and serves it under its
// own scheme; in development it loads the dev server on port 5173 instead.
export default defineConfig({
  plugins: [react(), tavroEngine(), tavroFonts()],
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
