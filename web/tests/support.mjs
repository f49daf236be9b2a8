// What the web tests share: where things are, the module, and the native
// command-line tool whose outcomes the module's must equal.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const ROOT = resolve(fileURLToPath(new URL('../..', import.meta.url)));
// The web build and the native tool, overridable for builds elsewhere.
export const WEB_BUILD = resolve(process.env.CORVANE_WEB_BUILD ?? join(ROOT, 'build-web'));
export const CLI = resolve(process.env.CORVANE_CLI ?? join(ROOT, 'build/bin/corvane-cli'));
export const PRINTS_DIR = join(ROOT, 'tests/data/fingerprints');
export const BAD_DIR = join(ROOT, 'tests/data/bad');

export const PRINTS = filesIn(PRINTS_DIR).filter((path) => /\.bmp$/i.test(path));

// The files of a folder but its README, in sorted order.
export function filesIn(folder) {
  return entriesOf(folder).filter((path) => statSync(path).isFile() && !path.endsWith('.md'));
}

export function foldersIn(folder) {
  return entriesOf(folder).filter((path) => statSync(path).isDirectory());
}

function entriesOf(folder) {
  return readdirSync(folder).sort().map((name) => join(folder, name));
}

// The system's Chromium: CORVANE_CHROMIUM, or the first of its usual names
// on PATH. Tests never use a browser of their own.
export function findChromium() {
  if (process.env.CORVANE_CHROMIUM) return process.env.CORVANE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const folder of (process.env.PATH ?? '').split(delimiter)) {
      const path = join(folder, name);
      if (existsSync(path)) return path;
    }
  }
  throw new Error('no Chromium found: install Debian\'s chromium or set CORVANE_CHROMIUM');
}

// The module as a page loads it, or the one CORVANE_WASM names
// (corvane-plain.wasm, say).
export async function loadCorvane() {
  const module = await import(pathToFileURL(join(WEB_BUILD, 'corvane.mjs')));
  const wasm = process.env.CORVANE_WASM ? pathToFileURL(join(WEB_BUILD, process.env.CORVANE_WASM)) : undefined;
  return { corvane: await module.default({ wasm }), module };
}

// The tool's verdict on `path`: { bytes } of what it wrote to standard
// output, or { reason } as it printed it. Its own check of the pixel limit
// says what the module's readers say in their words.
export function cliOutcome(args, path) {
  const run = spawnSync(CLI, [...args, path], { maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  if (run.status === 0) return { bytes: new Uint8Array(run.stdout) };
  const line = run.stderr.toString().trimEnd();
  const prefix = `corvane-cli: ${path}: `;
  if (run.status !== 1 || !line.startsWith(prefix)) throw new Error(`corvane-cli ${args.join(' ')} ${path}: ${line}`);
  const reason = line.slice(prefix.length);
  return { reason: /^image of \d+ x \d+ pixels is over the limit of \d+ \(--max-pixels\)$/.test(reason)
    ? 'image too large' : reason };
}

// The module's verdict in the same form. Errors other than CorvaneError
// (a TypeError, a trap) are thrown on.
export function moduleOutcome(CorvaneError, call) {
  try {
    return { bytes: call() };
  } catch (error) {
    if (!(error instanceof CorvaneError)) throw error;
    return { reason: error.reason };
  }
}

export function read(path) {
  return new Uint8Array(readFileSync(path));
}

// Serves `folder` on 127.0.0.1 with Python's http.server, as `make web-serve`
// does; resolves to { url, close }.
export function serve(folder) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', folder, '0'],
                       { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolvePromise, reject) => {
    server.on('error', reject);
    server.stdout.on('data', (chunk) => {
      const port = /port (\d+)/.exec(chunk.toString())?.[1];
      if (port) resolvePromise({ url: `http://127.0.0.1:${port}/`, close: () => server.kill() });
    });
  });
}
