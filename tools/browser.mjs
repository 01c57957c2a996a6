// Browser test helpers: Debian's Chromium driven by Playwright, and a small
// static file server on the loopback interface.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, resolve, sep } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = process.env.TAVRO_CHROMIUM ?? '/usr/bin/chromium';

// Headless Chromium with WebGL 2 on SwiftShader and nothing that reaches
// the network. Playwright gives every launch a fresh profile folder.
export const CHROMIUM_ARGS = [
  '--headless=new',
  '--no-sandbox',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

export function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
}

// Starts Chromium as a process of its own on the profile folder `profile`
// and connects to it, so that a test can kill it outright (as a crash
// would) and start it again on the same profile. Resolves to
// { browser, page, kill() }; kill() sends SIGKILL to the browser's process
// group and waits for the browser's exit.
export async function startChromiumProcess(profile) {
  const child = spawn(
    CHROMIUM_PATH,
    [...CHROMIUM_ARGS, `--user-data-dir=${profile}`, '--remote-debugging-port=0'],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
      detached: true,
    },
  );
  const exited = new Promise((done) => child.once('exit', done));
  const endpoint = await new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`Chromium did not start: ${text}`)), 30000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const found = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (found) {
        clearTimeout(timer);
        done(found[1]);
      }
    });
    child.once('exit', (code) => fail(new Error(`Chromium exited (${code}): ${text}`)));
  });
  child.stderr.resume();
  const browser = await chromium.connectOverCDP(endpoint);
  const context = browser.contexts()[0];
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    browser,
    page,
    kill: async () => {
      // The whole process group: the browser and its helper processes die
      // at once, as in a crash of the machine's session, and none is left
      // writing into the profile.
      process.kill(-child.pid, 'SIGKILL');
      await exited;
    },
  };
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Serves the files of `roots` (folders, tried in order) at
// http://127.0.0.1:<port>/ (a free port unless one is given). `headers` are
// added to every response. With `spa`, a path that names no file and has no
// extension gets the first root's index.html, as a single-page
// application's host answers its routes. Resolves to { url, close() }.
export async function serveStatic(roots, { headers = {}, port = 0, spa = false } = {}) {
  const folders = roots.map((root) => resolve(root));
  const server = createServer(async (request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (spa && extname(path) === '') path = '/index.html';
    for (const folder of folders) {
      const file = resolve(folder, `.${path}`);
      if (file !== folder && !file.startsWith(folder + sep)) continue;
      try {
        const body = await readFile(file);
        const type = CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';
        response.writeHead(200, { ...headers, 'Content-Type': type, 'Cache-Control': 'no-store' });
        response.end(body);
        return;
      } catch {
        // not in this folder: try the next one
      }
    }
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not found');
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', done);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((done) => server.close(done)),
  };
}
