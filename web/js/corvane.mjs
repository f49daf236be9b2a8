// The Corvane codec for browsers and Node.js: compressed (.WAV) and bitmap
// (.BMP) files to 8-bit gray pixels and back, with the very bytes the
// desktop program and corvane-cli write. Everything runs in this process,
// in the WebAssembly module beside this file (corvane.wasm, or
// corvane-plain.wasm where WebAssembly has no SIMD); nothing is sent
// anywhere.
//
//   import createCorvane from './corvane.mjs';
//   const corvane = await createCorvane();
//   const { width, height, pixels } = corvane.decompress(wavBytes);
//   const wav = corvane.compress(pixels, width, height, { rate: 15 });
//
// Images are { width, height, pixels }: pixels a Uint8Array of width x height
// gray levels, top row first, each row exactly width bytes. What the codec or
// the file readers refuse throws a CorvaneError with the reason in the
// command-line tool's words; arguments of the wrong type or range throw
// TypeError or RangeError before any work starts.

export const MIN_RATE = 1;
export const MAX_RATE = 100;
export const DEFAULT_RATE = 15;
// Images of more pixels are refused by their headers, before memory is taken.
export const DEFAULT_MAX_PIXELS = 2 ** 28;
// Header and tables of every compressed file; the rest is coded data.
export const FILE_OVERHEAD_BYTES = 1810;

const INTERNAL_FAULT = 'internal fault in the codec; it has been restarted';

export class CorvaneError extends Error {
  constructor(reason, options) {
    super(reason, options);
    this.name = 'CorvaneError';
    this.reason = reason;
  }
}

// The record of 32-bit words every call of the module leaves its outcome in
// (web/src/exports.cpp).
const Word = {
  reason: 0,
  data: 1,
  dataSize: 2,
  kind: 3,
  width: 4,
  height: 5,
  codedBytes: 6,
  group1Bytes: 7,
  group2Bytes: 8,
  group3Bytes: 9,
  ratio: 10,
  quantizer: 11,
  bitCount: 12,
  headerSize: 13,
  paletteEntries: 14,
  uncodable: 15,
  count: 16,
};
const KIND_NAMES = ['other', 'bmp', 'wav'];

// A function returning a 128-bit vector: valid only where WebAssembly's
// SIMD128 is.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10,
                                   1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

/**
 * Loads the module. `wasm` may name the module elsewhere (a URL or path
 * string) or give it as bytes or as a compiled WebAssembly.Module. By default
 * it is corvane.wasm beside this file, built with vector kernels, or
 * corvane-plain.wasm where the engine has no SIMD128.
 */
export default async function createCorvane({ wasm } = {}) {
  const file = WebAssembly.validate(SIMD_PROBE) ? './corvane.wasm' : './corvane-plain.wasm';
  const module = await compileModule(wasm ?? new URL(file, import.meta.url));
  let instance;
  instance = await WebAssembly.instantiate(module, moduleImports(() => instance.exports.memory));
  return new Corvane(module, instance);
}

async function compileModule(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const url = new URL(source, import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new CorvaneError(`cannot load ${url}: ${response.status} ${response.statusText}`);
  // Compiled while it downloads when the server names the type; some do not.
  if (response.headers.get('content-type')?.startsWith('application/wasm'))
    return WebAssembly.compileStreaming(response);
  return WebAssembly.compile(await response.arrayBuffer());
}

// What the module asks of its host. `memory` gives the instance's memory once
// it exists: the clock writes its reading there.
function moduleImports(memory) {
  return {
    // Views of the memory are made afresh after every call, so growth needs no notice.
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new WebAssembly.RuntimeError(`the codec stopped with status ${code}`);
      },
      // Nanoseconds of one monotonic clock for every clock asked for: the
      // core only measures spans with it (worker waits, its own timings).
      clock_time_get(clock, precision, at) {
        const nanoseconds = BigInt(Math.round(performance.now() * 1e6));
        new DataView(memory().buffer).setBigUint64(at >>> 0, nanoseconds, true);
        return 0;
      },
    },
  };
}

// The same, at once, for a restart after a fault.
function instantiate(module) {
  let instance;
  instance = new WebAssembly.Instance(module, moduleImports(() => instance.exports.memory));
  return instance;
}

class Corvane {
  #module;
  #exports;

  constructor(module, instance) {
    this.#module = module;
    this.#start(instance);
  }

  /** A whole compressed file to { width, height, pixels, codedBytes, ratio }. */
  decompress(bytes, { maxPixels = DEFAULT_MAX_PIXELS } = {}) {
    const file = byteArray(bytes, 'bytes');
    const limit = pixelLimit(maxPixels);
    return this.#call((ex, at) => ex.corvane_decompress(at, file.length, limit), file, (out) => ({
      ...this.#image(out),
      codedBytes: out[Word.codedBytes],
      ratio: out[Word.ratio],
    }));
  }

  /** Gray pixels, top row first, to the bytes of a compressed file. */
  compress(pixels, width, height, { rate = DEFAULT_RATE, optimize = false } = {}) {
    const image = pixelArray(pixels, width, height);
    if (!Number.isInteger(rate) || rate < MIN_RATE || rate > MAX_RATE)
      throw new RangeError(`rate must be a whole number from ${MIN_RATE} to ${MAX_RATE}, not ${rate}`);
    return this.#callWithImage(
      (ex, at) => ex.corvane_compress(at, width, height, rate, optimize ? 1 : 0),
      image, width, height, (out) => this.#bytes(out));
  }

  /** A bitmap file of any depth the program reads to its gray levels. */
  readBmp(bytes, { maxPixels = DEFAULT_MAX_PIXELS } = {}) {
    const file = byteArray(bytes, 'bytes');
    const limit = pixelLimit(maxPixels);
    return this.#call((ex, at) => ex.corvane_read_bmp(at, file.length, limit), file,
      (out) => this.#image(out));
  }

  /** Gray pixels, top row first, to an 8-bit gray bitmap file. */
  writeBmp(pixels, width, height) {
    const image = pixelArray(pixels, width, height);
    return this.#callWithImage((ex, at) => ex.corvane_write_bmp(at, width, height),
      image, width, height, (out) => this.#bytes(out));
  }

  /** What a bitmap or compressed file holds, after reading it whole. */
  info(bytes, { maxPixels = DEFAULT_MAX_PIXELS } = {}) {
    const file = byteArray(bytes, 'bytes');
    const limit = pixelLimit(maxPixels);
    return this.#call((ex, at) => ex.corvane_info(at, file.length, limit), file,
      (out) => this.#facts(out, file.length));
  }

  /** The status panel's ratio: pixels over coded bytes, rounded to a whole number. */
  compressionRatio(pixelCount, codedBytes) {
    return this.#exports.corvane_ratio(pixelCount >>> 0, codedBytes >>> 0) >>> 0;
  }

  /** Bytes of the module's heap in use: the same before and after any call. */
  heapInUse() {
    return this.#exports.corvane_heap_in_use() >>> 0;
  }

  #start(instance) {
    this.#exports = instance.exports;
    this.#exports._initialize();
  }

  // Copies `input` into the module, runs `run` on it and turns the outcome
  // into a result with `take`. The module's memory for the call is given
  // back whatever happens; should the module itself fail, which no input is
  // meant to make it do, it is started afresh so that later calls work.
  #call(run, input, take, copyIn = (view) => view.set(input)) {
    const ex = this.#exports;
    const at = ex.corvane_alloc(input.length) >>> 0;
    if (at === 0) throw new CorvaneError('not enough memory');
    copyIn(new Uint8Array(ex.memory.buffer, at, input.length));
    let words;
    try {
      words = run(ex, at) >>> 0;
    } catch (error) {
      this.#start(instantiate(this.#module));
      throw new CorvaneError(INTERNAL_FAULT, { cause: error });
    }
    try {
      const out = new Uint32Array(ex.memory.buffer, words, Word.count);
      if (out[Word.reason] !== 0) throw new CorvaneError(this.#text(out[Word.reason]));
      return take(out);
    } finally {
      ex.corvane_free(at);
      ex.corvane_release();
    }
  }

  #callWithImage(run, pixels, width, height, take) {
    return this.#call(run, pixels, take, (view) => copyRowsTurned(pixels, view, width, height));
  }

  // The words are read before the data they point to: both live in the
  // module's memory, whose buffer is current only until the next call.
  #image(out) {
    const width = out[Word.width];
    const height = out[Word.height];
    const rows = new Uint8Array(this.#exports.memory.buffer, out[Word.data], out[Word.dataSize]);
    const pixels = new Uint8Array(width * height);
    copyRowsTurned(rows, pixels, width, height);
    return { width, height, pixels };
  }

  #bytes(out) {
    return new Uint8Array(this.#exports.memory.buffer, out[Word.data], out[Word.dataSize]).slice();
  }

  #facts(out, fileBytes) {
    const width = out[Word.width];
    const height = out[Word.height];
    const facts = { kind: KIND_NAMES[out[Word.kind]], width, height, bytes: fileBytes,
                    bpp: (8 * fileBytes) / (width * height) };
    if (facts.kind === 'wav') {
      const table = new Int16Array(this.#exports.memory.buffer, out[Word.quantizer], 128);
      return { ...facts,
               groupBytes: [out[Word.group1Bytes], out[Word.group2Bytes], out[Word.group3Bytes]],
               codedBytes: out[Word.codedBytes],
               ratio: out[Word.ratio],
               quantQ: Array.from(table.subarray(0, 64)),
               quantZ: Array.from(table.subarray(64)) };
    }
    const uncodable = out[Word.uncodable];
    return { ...facts,
             bitCount: out[Word.bitCount],
             headerSize: out[Word.headerSize],
             paletteEntries: out[Word.paletteEntries],
             compressible: uncodable === 0,
             ...(uncodable !== 0 && { notCompressible: this.#text(uncodable) }) };
  }

  #text(at) {
    const memory = new Uint8Array(this.#exports.memory.buffer);
    return new TextDecoder().decode(memory.subarray(at, memory.indexOf(0, at)));
  }
}

// The codec keeps rows bottom first, as bitmaps store them; callers see them
// top first. Either way round, row r of one is row height - 1 - r of the other.
function copyRowsTurned(from, to, width, height) {
  for (let row = 0; row < height; ++row) {
    const start = (height - 1 - row) * width;
    to.set(from.subarray(start, start + width), row * width);
  }
}

function byteArray(bytes, name) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError(`${name} must be a Uint8Array, an ArrayBuffer or a view of one, not ${describe(bytes)}`);
}

function pixelArray(pixels, width, height) {
  if (!(pixels instanceof Uint8Array || pixels instanceof Uint8ClampedArray))
    throw new TypeError(`pixels must be a Uint8Array of gray levels, not ${describe(pixels)}`);
  for (const [name, value] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(value) || value < 1 || value > 65535)
      throw new RangeError(`${name} must be a whole number from 1 to 65535, not ${value}`);
  }
  if (pixels.length !== width * height)
    throw new RangeError(`pixels holds ${pixels.length} values, not width x height = ${width * height}`);
  return pixels;
}

function pixelLimit(maxPixels) {
  if (!(Number.isInteger(maxPixels) || maxPixels === Infinity) || maxPixels < 1)
    throw new RangeError(`maxPixels must be a whole number of at least 1, not ${maxPixels}`);
  return maxPixels;
}

function describe(value) {
  if (value === null) return 'null';
  return typeof value === 'object' ? value.constructor?.name ?? 'an object' : typeof value;
}
