import { defineConfig } from 'vite';

// The test pages in harness/, built into build/ui-harness for the browser and
// desktop crash tests (npm run build:harness). Not part of the application.
export default defineConfig({
  root: 'harness',
  base: './',
  build: {
    outDir: '../../build/ui-harness',
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: { input: { persistence: 'harness/persistence.html' } },
  },
  worker: { format: 'es' },
});
