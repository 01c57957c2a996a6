// Serves test pages to the desktop host's end-to-end tests: the files of the
// folders given (tried in order) at http://127.0.0.1:<port>/, under the
// editor's policy (scripts of the page's own origin and WebAssembly). Prints
// the address on its first line, then serves until its standard input ends,
// so that it never outlives the test that started it.
//
//   node serve_pages.mjs FOLDER...
import { serveStatic } from '../../../tools/browser.mjs';

const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

const server = await serveStatic(process.argv.slice(2), { headers: { 'Content-Security-Policy': POLICY } });
process.stdout.write(`${server.url}\n`);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
