// The WebAssembly module against the native command-line tool: the same
// files, the same pixels, the same reasons; and hostile input of every kind
// refused without harm to the module.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { basename, join } from 'node:path';
import { after, describe, test } from 'node:test';

import {
  BAD_DIR, PRINTS, ROOT, WEB_BUILD, cliOutcome, filesIn, foldersIn, loadCorvane, moduleOutcome, read,
} from './support.mjs';

const { corvane, module } = await loadCorvane();
const { CorvaneError } = module;
const scratch = mkdtempSync(join(tmpdir(), 'corvane-web-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// Each command of the tool and what the module does for it.
const commands = {
  compress: (rate = 15, optimize = false) => ({
    cli: ['compress', '--rate', String(rate), ...(optimize ? ['--optimize'] : []), '-o', '-'],
    module: (bytes) => {
      const { width, height, pixels } = corvane.readBmp(bytes);
      return corvane.compress(pixels, width, height, { rate, optimize });
    },
  }),
  decompress: () => ({
    cli: ['decompress', '-o', '-'],
    module: (bytes) => {
      const { width, height, pixels } = corvane.decompress(bytes);
      return corvane.writeBmp(pixels, width, height);
    },
  }),
  info: () => ({
    cli: ['info', '--json'],
    module: (bytes) => infoAsTheToolPrintsIt(corvane.info(bytes)),
  }),
};

function infoAsTheToolPrintsIt(facts) {
  const common = { format: facts.kind, width: facts.width, height: facts.height, bytes: facts.bytes };
  if (facts.kind === 'wav') {
    return { ...common, group_bytes: facts.groupBytes, coded_bytes: facts.codedBytes, ratio: facts.ratio,
             bpp: facts.bpp, quant_q: facts.quantQ, quant_z: facts.quantZ };
  }
  return { ...common, bits: facts.bitCount, header_size: facts.headerSize,
           palette_entries: facts.paletteEntries, compressible: facts.compressible };
}

function assertSameOutcome(command, path) {
  const expected = cliOutcome(command.cli, path);
  const actual = moduleOutcome(CorvaneError, () => command.module(read(path)));
  if (command.cli[0] === 'info' && expected.bytes) {
    const printed = JSON.parse(Buffer.from(expected.bytes).toString());
    delete printed.file;
    assert.ok(actual.bytes, `${basename(path)}: refused with "${actual.reason}"`);
    if ('bpp' in printed) {
      assert.ok(Math.abs(actual.bytes.bpp - printed.bpp) < 1e-3, `bpp ${actual.bytes.bpp} vs ${printed.bpp}`);
      actual.bytes.bpp = printed.bpp;
    }
    assert.deepEqual(actual.bytes, printed);
    return;
  }
  assert.deepEqual(actual, expected, basename(path));
}

// A decode whose result is known, to show the module still works.
const reference = (() => {
  const { width, height, pixels } = corvane.readBmp(read(PRINTS[0]));
  const wav = corvane.compress(pixels, width, height);
  return { wav, pixels: corvane.decompress(wav).pixels };
})();

// The heap is compared with what it was before `what`. (The optimiser keeps
// a small table per image size it has seen, so only calls that do not
// optimise leave it exactly as it was.)
function assertStillSound(what, heapBefore) {
  assert.equal(corvane.heapInUse(), heapBefore, `${what} left memory behind`);
  assert.ok(Buffer.from(corvane.decompress(reference.wav).pixels).equals(reference.pixels),
            `the module decodes differently after ${what}`);
}

describe('the shared prints give the bytes corvane-cli gives', () => {
  for (const print of PRINTS) {
    test(basename(print), () => {
      for (const rate of [1, 15, 100]) {
        assertSameOutcome(commands.compress(rate), print);
        const wav = join(scratch, `${basename(print)}.${rate}.wav`);
        writeFileSync(wav, commands.compress(rate).module(read(print)));
        assertSameOutcome(commands.decompress(), wav);
        assertSameOutcome(commands.info(), wav);
      }
      assertSameOutcome(commands.info(), print);
    });
  }

  test('optimized, at factor 15', () => {
    for (const print of PRINTS) assertSameOutcome(commands.compress(15, true), print);
  });

  test('round trip: the decoded print is the one compressed, within the codec loss', () => {
    const { width, height, pixels } = corvane.readBmp(read(PRINTS[0]));
    const decoded = corvane.decompress(corvane.compress(pixels, width, height, { rate: 1 }));
    assert.deepEqual([decoded.width, decoded.height], [width, height]);
    let squares = 0;
    for (let i = 0; i < pixels.length; ++i) squares += (pixels[i] - decoded.pixels[i]) ** 2;
    const psnr = 10 * Math.log10((255 * 255 * pixels.length) / squares);
    assert.ok(psnr > 35, `PSNR ${psnr.toFixed(1)} dB at factor 1`);
    // Top row first: the first row decoded is the first row read.
    assert.ok(Math.abs(decoded.pixels[0] - pixels[0]) < 16);
  });
});

describe('hostile files: refused for the reasons corvane-cli gives, the module unharmed', () => {
  for (const file of filesIn(BAD_DIR)) {
    test(basename(file), () => {
      for (const command of [commands.compress(), commands.decompress(), commands.info()]) {
        const heap = corvane.heapInUse();
        assertSameOutcome(command, file);
        assertStillSound(`${command.cli[0]} of ${basename(file)}`, heap);
      }
    });
  }
});

describe('the fuzz corpora replayed: every input decoded or refused, nothing kept', () => {
  const limit = { maxPixels: 2 ** 18 };  // as the fuzz targets decode them
  const corpora = ['corpus', 'regressions'].flatMap((kind) => foldersIn(join(ROOT, 'fuzz', kind)));
  for (const corpus of corpora) {
    test(corpus.slice(ROOT.length + 1), () => {
      const heap = corvane.heapInUse();
      let refused = 0;
      for (const file of filesIn(corpus)) {
        const bytes = read(file);
        for (const call of [() => corvane.decompress(bytes, limit), () => corvane.readBmp(bytes, limit),
                            () => corvane.info(bytes, limit)]) {
          const outcome = moduleOutcome(CorvaneError, call);
          assert.notEqual(outcome.reason, 'internal fault in the codec; it has been restarted', basename(file));
          if (outcome.reason) ++refused;
        }
        assert.equal(corvane.heapInUse(), heap, `${basename(file)} left memory behind`);
      }
      assert.ok(refused > 0);
      assertStillSound(corpus, heap);
    });
  }
});

test('maxPixels refuses larger images by their headers, and no smaller ones', () => {
  const { width, height, pixels } = corvane.readBmp(read(PRINTS[0]));
  const files = { wav: reference.wav, bmp: corvane.writeBmp(pixels, width, height) };
  for (const [call, file] of [['decompress', files.wav], ['info', files.wav], ['readBmp', files.bmp],
                              ['info', files.bmp]]) {
    assert.equal(corvane[call](file, { maxPixels: width * height }).width, width, call);
    assert.throws(() => corvane[call](file, { maxPixels: width * height - 1 }),
                  { name: 'CorvaneError', reason: 'image too large' }, call);
  }
});

test('compress refuses what the codec cannot code, in the tool\'s words', () => {
  const heap = corvane.heapInUse();
  const small = new Uint8Array(129 * 200);
  assert.throws(() => corvane.compress(small, 129, 200), { name: 'CorvaneError',
                                                             message: 'image smaller than 130 x 130 pixels' });
  // What is refused as a compressed file is still a bitmap.
  assert.equal(corvane.readBmp(corvane.writeBmp(small, 129, 200)).width, 129);
  assertStillSound('a refused compression', heap);
});

test('arguments of the wrong type or range are refused before any work', () => {
  const heap = corvane.heapInUse();
  const pixels = new Uint8Array(130 * 130);
  const cases = [
    [() => corvane.decompress('a string'), TypeError],
    [() => corvane.readBmp([66, 77]), TypeError],
    [() => corvane.info(null), TypeError],
    [() => corvane.compress(Array.from(pixels), 130, 130), TypeError],
    [() => corvane.compress(pixels, 130, 131), RangeError],
    [() => corvane.compress(pixels, 0, 0), RangeError],
    [() => corvane.compress(pixels, 130.5, 130), RangeError],
    [() => corvane.compress(pixels, 130, 130, { rate: 0 }), RangeError],
    [() => corvane.compress(pixels, 130, 130, { rate: 101 }), RangeError],
    [() => corvane.compress(pixels, 130, 130, { rate: 15.5 }), RangeError],
    [() => corvane.writeBmp(pixels, 65536, 1), RangeError],
    [() => corvane.decompress(reference.wav, { maxPixels: 0 }), RangeError],
  ];
  for (const [call, type] of cases) assert.throws(call, type, call.toString());
  assertStillSound('refused arguments', heap);
});

test('inputs are taken as any view of bytes', () => {
  const { buffer, byteOffset, byteLength } = reference.wav;
  const padded = new Uint8Array(byteLength + 8);
  padded.set(reference.wav, 3);
  for (const bytes of [buffer.slice(byteOffset, byteOffset + byteLength), new DataView(padded.buffer, 3, byteLength)])
    assert.ok(Buffer.from(corvane.decompress(bytes).pixels).equals(reference.pixels));
});

test('each module, gzipped with its loader, is under 200 KB', () => {
  const gzipped = (name) => gzipSync(read(join(WEB_BUILD, name)), { level: 9 }).length;
  for (const wasm of ['corvane.wasm', 'corvane-plain.wasm']) {
    const bytes = gzipped(wasm) + gzipped('corvane.mjs');
    assert.ok(bytes < 200 * 1024, `${wasm}: ${bytes} bytes`);
  }
});
