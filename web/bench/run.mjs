// Decoding one shared print in headless Chromium (bench.html, each module
// as the viewer runs it) against the native plain engine
// (corvane-decode-timer), side by side: all pinned to the same core, their
// runs alternating, each run the median of many decodes; then the median of
// those medians and the ratios.
//
//   node web/bench/run.mjs [--print FILE.bmp] [--cpu N] [--repeats R] [--rounds K]
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { parseArgs } from 'node:util';

import { chromium } from 'playwright-core';

import { PRINTS_DIR, ROOT, WEB_BUILD, cliOutcome, findChromium, serve } from '../tests/support.mjs';

const { values: options } = parseArgs({
  options: {
    print: { type: 'string', default: join(PRINTS_DIR, 'fvc2004_db1_101_2.bmp') },
    cpu: { type: 'string', default: '2' },
    repeats: { type: 'string', default: '7' },
    rounds: { type: 'string', default: '50' },
  },
});
const repeats = Number(options.repeats);
const rounds = Number(options.rounds);
const timer = join(ROOT, 'build/bin/corvane-decode-timer');

const scratch = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
const wav = join(scratch, `${basename(options.print, '.bmp')}.WAV`);
const compressed = cliOutcome(['compress', '--rate', '15', '-o', '-'], options.print);
if (!compressed.bytes) throw new Error(`${options.print}: ${compressed.reason}`);
writeFileSync(wav, compressed.bytes);

// Chromium and every process it starts stay on the one core.
const pinned = join(scratch, 'chromium');
writeFileSync(pinned, `#!/bin/sh\nexec taskset -c ${options.cpu} ${findChromium()} "$@"\n`);
chmodSync(pinned, 0o755);

const server = await serve(WEB_BUILD);
const browser = await chromium.launch({
  executablePath: pinned,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();

function native() {
  const run = spawnSync('taskset', ['-c', options.cpu, timer, wav, String(rounds)], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${timer}: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

async function inBrowser(wasm) {
  await page.goto(`${server.url}bench.html?rounds=${rounds}&wasm=${wasm}`);
  await page.setInputFiles('#print', wav);
  await page.waitForSelector('body[data-done]');
  return JSON.parse(await page.textContent('#result'));
}

const modules = ['corvane.wasm', 'corvane-plain.wasm'];
const runs = { native: [], ...Object.fromEntries(modules.map((wasm) => [wasm, []])) };
try {
  for (let repeat = 0; repeat < repeats; ++repeat) {
    runs.native.push(native().median_ms);
    for (const wasm of modules) runs[wasm].push((await inBrowser(wasm)).median_ms);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (name, times) =>
  `  ${name.padEnd(40)} median ${median(times).toFixed(2)} ms  (runs: ${times.map((t) => t.toFixed(2)).join(' ')})`;
const { stdout: version } = spawnSync(findChromium(), ['--version'], { encoding: 'utf8' });
console.log(`${basename(options.print)} at factor 15, decoded ${rounds} times per run, ${repeats} runs ` +
            `each, alternating, on core ${options.cpu}; ${version.trim()}`);
console.log(line('native plain engine', runs.native));
for (const wasm of modules) {
  console.log(line(`${wasm} in Chromium`, runs[wasm]) +
              `  ${(median(runs[wasm]) / median(runs.native)).toFixed(2)} x native`);
}
