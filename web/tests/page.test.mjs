// The viewer page in a real browser: the system's Chromium, headless,
// driven over its DevTools protocol. The page is served as `make web-serve`
// serves it; what it shows and saves must be what corvane-cli makes of the
// same prints.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import { BAD_DIR, PRINTS, WEB_BUILD, cliOutcome, findChromium, loadCorvane, read, serve } from './support.mjs';

const { corvane } = await loadCorvane();
const print = PRINTS.find((path) => basename(path).startsWith('fvc2004_db1'));  // 640 x 480
const scratch = mkdtempSync(join(tmpdir(), 'corvane-page-'));
const screenshots = join(WEB_BUILD, 'screenshots');

let server;
let browser;
let page;
const requests = [];
const pageErrors = [];  // console errors, and errors the page threw

before(async () => {
  server = await serve(WEB_BUILD);
  browser = await chromium.launch({
    executablePath: findChromium(),
    // The sandbox cannot start for root; anyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('request', (request) => requests.push(request.url()));
  // Refusals of the page's security policy land here too.
  page.on('console', (message) => message.type() === 'error' && pageErrors.push(message.text()));
  page.on('pageerror', (error) => pageErrors.push(`the page threw: ${error.message}`));
  await page.goto(server.url);
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// What the tool writes to standard output for `args` on `path`.
function cliBytes(args, path) {
  const { bytes, reason } = cliOutcome(args, path);
  assert.ok(bytes, reason);
  return bytes;
}

// The same, written to a file of the scratch folder.
function cliFile(args, path, name) {
  const file = join(scratch, name);
  writeFileSync(file, cliBytes(args, path));
  return file;
}

// Opens a file the viewer takes, through the file input, and waits for its tab.
async function open(path) {
  const tabs = await page.locator('.tab').count();
  await page.setInputFiles('#open', path);
  await page.waitForFunction((count) => document.querySelectorAll('.tab').length > count, tabs);
}

// The gray levels on the visible canvas, top row first.
function canvasLevels() {
  return page.evaluate(() => {
    const canvas = document.querySelector('.stage canvas');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const levels = new Uint8Array(canvas.width * canvas.height);
    for (let i = 0; i < levels.length; ++i) {
      if (data[4 * i] !== data[4 * i + 1] || data[4 * i] !== data[4 * i + 2] || data[4 * i + 3] !== 255)
        throw new Error(`pixel ${i} is not opaque gray`);
      levels[i] = data[4 * i];
    }
    return Array.from(levels);
  }).then((levels) => new Uint8Array(levels));
}

async function saved(button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: download.suggestedFilename(), bytes: new Uint8Array(readFileSync(await download.path())) };
}

async function setFactor(rate) {
  await page.locator('#rate').fill(String(rate));
  assert.equal(await page.textContent('#rate-value'), String(rate));
}

describe('a shared print in the viewer', () => {
  let wav;

  test('a .WAV opened through the file input shows the pixels corvane-cli decodes', async () => {
    wav = cliFile(['compress', '--rate', '15', '-o', '-'], print, 'print.WAV');
    await open(wav);
    const expected = corvane.readBmp(cliBytes(['decompress', '-o', '-'], wav));
    assert.ok(Buffer.from(await canvasLevels()).equals(expected.pixels));
    const facts = corvane.info(read(wav));
    assert.equal(await page.textContent('#sizes'),
                 `File Size = ${facts.width * facts.height}, Com File Size = ${facts.codedBytes}, ` +
                 `Comp. Ratio = ${facts.ratio} : 1`);
    assert.match(await page.textContent('#time'), /^Time=\d+\/100 sec$/);
  });

  test('saved as .WAV at the factor set, .BMP and .PNG: the bytes and pixels of corvane-cli', async () => {
    const expected = corvane.readBmp(cliBytes(['decompress', '-o', '-'], wav));
    const decodedBmp = cliFile(['decompress', '-o', '-'], wav, 'decoded.BMP');
    await setFactor(40);
    const asWav = await saved('#save-wav');
    assert.equal(asWav.name, 'print.WAV');
    assert.ok(Buffer.from(asWav.bytes).equals(cliBytes(['compress', '--rate', '40', '-o', '-'], decodedBmp)));
    assert.match(await page.textContent('#sizes'),
                 new RegExp(`^File Size = 307200, Com File Size = ${asWav.bytes.length - 1810}, `));

    const asBmp = await saved('#save-bmp');
    assert.equal(asBmp.name, 'print.BMP');
    assert.ok(Buffer.from(asBmp.bytes).equals(cliBytes(['decompress', '-o', '-'], wav)));

    const asPng = await saved('#save-png');
    assert.equal(asPng.name, 'print.PNG');
    const png = await page.evaluate(async (bytes) => {
      const image = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, image.width, image.height);
      return { width: image.width, height: image.height, red: Array.from(data.filter((_, i) => i % 4 === 0)) };
    }, Array.from(asPng.bytes));
    assert.deepEqual([png.width, png.height], [expected.width, expected.height]);
    assert.ok(Buffer.from(png.red).equals(expected.pixels));
    assert.deepEqual([asPng.bytes[24], asPng.bytes[25]], [8, 0], 'an 8-bit gray PNG');
    await setFactor(15);
  });

  test('a .BMP saved as .WAV at factor 15, plain and optimized, is what corvane-cli compress writes', async () => {
    await open(print);
    assert.equal(await page.textContent('#sizes'), `${basename(print)}: 640 x 480 pixels`);
    const asWav = await saved('#save-wav');
    assert.equal(asWav.name, basename(print).replace(/\.bmp$/, '.WAV'));
    assert.ok(Buffer.from(asWav.bytes).equals(cliBytes(['compress', '--rate', '15', '-o', '-'], print)));
    await page.check('#optimize');
    const optimized = await saved('#save-wav');
    await page.uncheck('#optimize');
    assert.ok(Buffer.from(optimized.bytes).equals(cliBytes(['compress', '--optimize', '-o', '-'], print)));
  });

  test('zoom from 25 % to 800 %, crisp when enlarged, and panning by dragging', async () => {
    const canvas = page.locator('.stage canvas');
    const cssWidth = () => canvas.evaluate((element) => element.getBoundingClientRect().width);
    await page.selectOption('#zoom', '8');
    assert.equal(await cssWidth(), 640 * 8);
    assert.ok(await page.isDisabled('#zoom-in'));
    assert.equal(await canvas.evaluate((element) => getComputedStyle(element).imageRendering), 'pixelated');

    const scroll = () => page.$eval('#viewport', (element) => [element.scrollLeft, element.scrollTop]);
    const [left, top] = await scroll();
    const box = await page.locator('#viewport').boundingBox();
    await page.mouse.move(box.x + 400, box.y + 300);
    await page.mouse.down();
    await page.mouse.move(box.x + 300, box.y + 250, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await scroll(), [left + 100, top + 50]);

    for (let step = 0; step < 6; ++step) await page.click('#zoom-out', { force: true });
    assert.equal(await cssWidth(), 640 / 4);
    assert.equal(await page.inputValue('#zoom'), '0.25');
    await page.click('#zoom-fit');
    assert.equal(await cssWidth(), 640);
  });

  test('a screenshot of the viewer', async () => {
    await page.click('.tab .name >> nth=0');
    await page.selectOption('#zoom', '2');
    mkdirSync(screenshots, { recursive: true });
    const shot = await page.screenshot({ path: join(screenshots, 'viewer.png') });
    assert.ok(shot.length > 10_000);
  });
});

describe('files dropped on the viewer', () => {
  test('are opened whatever the letter case of .wav and .bmp', async () => {
    const tabs = await page.locator('.tab').count();
    await drop([['PRINT.wav', read(cliFile(['compress', '-o', '-'], print, 'x.WAV'))], ['print.Bmp', read(print)]]);
    await page.waitForFunction((count) => document.querySelectorAll('.tab').length === count + 2, tabs);
    assert.deepEqual((await page.locator('.tab .name').allTextContents()).slice(-2), ['PRINT.wav', 'print.Bmp']);
  });

  test('hostile or foreign ones are refused in the status line, and the viewer goes on', async () => {
    const tabs = await page.locator('.tab').count();
    await drop([['notes.txt', new Uint8Array([1, 2, 3])]]);
    await page.waitForSelector('#sizes.error');
    assert.equal(await page.textContent('#sizes'), 'notes.txt: not a .WAV or .BMP file');
    const damaged = join(BAD_DIR, 'wav_cut_last_byte.wav');
    await drop([['damaged.WAV', read(damaged)]]);
    await page.waitForFunction(() => document.querySelector('#sizes').textContent.startsWith('damaged'));
    assert.equal(await page.textContent('#sizes'), `damaged.WAV: ${cliOutcome(['decompress', '-o', '-'], damaged).reason}`);
    assert.equal(await page.locator('.tab').count(), tabs);
    await open(print);
    assert.equal(await page.locator('.tab').count(), tabs + 1);
  });
});

test('closing every image leaves the empty viewer, nothing to save or zoom', async () => {
  while (await page.locator('.tab').count() > 0) await page.click('.tab .close >> nth=0');
  assert.ok(await page.isVisible('#empty'));
  assert.equal(await page.locator('.stage canvas').count(), 0);
  for (const control of ['#save-wav', '#save-bmp', '#save-png', '#zoom', '#zoom-in', '#zoom-out', '#zoom-fit'])
    assert.ok(await page.isDisabled(control), control);
});

async function drop(files) {
  const transfer = await page.evaluateHandle((entries) => {
    const data = new DataTransfer();
    for (const [name, bytes] of entries) data.items.add(new File([new Uint8Array(bytes)], name));
    return data;
  }, files.map(([name, bytes]) => [name, Array.from(bytes)]));
  await page.dispatchEvent('#viewport', 'drop', { dataTransfer: transfer });
}

test('the page asked for nothing but its own files, and reported no error', () => {
  assert.deepEqual(pageErrors, []);
  const own = new Set(['', 'viewer.css', 'viewer.mjs', 'worker.mjs', 'corvane.mjs', 'corvane.wasm',
                       'corvane-plain.wasm', 'png.mjs']);
  const foreign = requests.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:') &&
                                           !(url.startsWith(server.url) && own.has(url.slice(server.url.length))));
  assert.deepEqual(foreign, []);
  assert.ok(requests.some((url) => url.endsWith('/corvane.wasm')));
});
