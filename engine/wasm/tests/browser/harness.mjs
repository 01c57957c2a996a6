// Serves the wasm build and this folder's pages under the editor's content
// security policy to a headless Chromium, for the tests of one file.
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveStatic } from '../../../../tools/browser.mjs';

const wasmDir = fileURLToPath(new URL('../../../../build/wasm/', import.meta.url));
const pageDir = fileURLToPath(new URL('./', import.meta.url));

// What the editor's pages allow: scripts of their own origin and WebAssembly
// compilation, no eval.
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

// Returns { server, browser }, filled before the file's tests run.
export function servePages() {
  const ctx = {};
  before(async () => {
    ctx.server = await serveStatic([wasmDir, pageDir], { headers: { 'Content-Security-Policy': POLICY } });
    ctx.browser = await launchChromium();
  });
  after(async () => {
    await ctx.browser?.close();
    await ctx.server?.close();
  });
  return ctx;
}
