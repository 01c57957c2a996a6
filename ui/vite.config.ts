import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The desktop host embeds dist/ (packed at build time) and serves it under its
// own scheme; in development it loads the dev server on port 5173 instead.
export default defineConfig({
  plugins: [react()],
  server: { port: 5173, strictPort: true, host: '127.0.0.1' },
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
