// Types of corvane.mjs: the Corvane codec for browsers and Node.js.

/** Compression factors run from MIN_RATE to MAX_RATE; DEFAULT_RATE is the desktop program's start. */
export const MIN_RATE: 1;
export const MAX_RATE: 100;
export const DEFAULT_RATE: 15;
/** Images of more pixels are refused by their headers, before any memory is taken. */
export const DEFAULT_MAX_PIXELS: number;
/** Bytes of header and tables in every compressed file; the rest is coded data. */
export const FILE_OVERHEAD_BYTES: 1810;

/**
 * What the codec or the file readers refuse: `reason` (also the message) in
 * the words of `corvane-cli`, such as "compressed data cut short" or
 * "not a BMP file".
 */
export class CorvaneError extends Error {
  readonly name: 'CorvaneError';
  readonly reason: string;
  constructor(reason: string, options?: { cause?: unknown });
}

/** An 8-bit gray image: width x height levels, top row first, rows exactly width bytes. */
export interface GrayImage {
  width: number;
  height: number;
  pixels: Uint8Array;
}

export interface DecompressedImage extends GrayImage {
  /** Coded data of the three block groups, without the header and tables. */
  codedBytes: number;
  /** Pixels over coded bytes, rounded, as the desktop program's status panel shows it. */
  ratio: number;
}

export interface ReadOptions {
  /** Refuse images of more pixels than this, by their headers. Default DEFAULT_MAX_PIXELS. */
  maxPixels?: number;
}

export interface CompressOptions {
  /** The compression factor, a whole number from 1 to 100; larger is smaller and coarser. Default 15. */
  rate?: number;
  /**
   * Choose every block's quantizer and every coefficient's bin for the least
   * error in no more bytes than the factor gives (slower). The file is a plain
   * one that every decoder reads.
   */
  optimize?: boolean;
}

interface FileFacts {
  width: number;
  height: number;
  /** Length of the file. */
  bytes: number;
  /** Bits of the whole file per pixel. */
  bpp: number;
}

export interface CompressedFileInfo extends FileFacts {
  kind: 'wav';
  /** Coded bytes of the groups of blocks 0-18, 19-51 and 52-59. */
  groupBytes: [number, number, number];
  codedBytes: number;
  /** As the desktop program's status panel shows it. */
  ratio: number;
  /** Bin widths of the 64 blocks (blocks 60-63 carry no data). */
  quantQ: number[];
  /** Zero zones of the 64 blocks. */
  quantZ: number[];
}

export interface BitmapFileInfo extends FileFacts {
  kind: 'bmp';
  /** Bits per pixel of the stored image: 1, 4, 8, 16, 24 or 32. */
  bitCount: number;
  /** Size of the info header in the file: 12, 40, 52, 56, 108 or 124. */
  headerSize: number;
  paletteEntries: number;
  /** Whether compress() takes the image (at least 130 x 130 pixels). */
  compressible: boolean;
  /** Why it does not, when it does not. */
  notCompressible?: string;
}

export interface Corvane {
  /** A whole compressed (.WAV) file to its image. */
  decompress(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: ReadOptions): DecompressedImage;
  /**
   * Gray pixels to the bytes of a compressed file: exactly what
   * `corvane-cli compress --rate N [--optimize]` writes for the same gray
   * levels. The image must be at least 130 x 130 pixels.
   */
  compress(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number,
           options?: CompressOptions): Uint8Array;
  /**
   * A bitmap (.BMP) file of any depth the program reads (1 to 32 bits,
   * palettes, bit fields, top-down rows) to the gray levels compression
   * codes, (299 R + 587 G + 114 B + 500) / 1000.
   */
  readBmp(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: ReadOptions): GrayImage;
  /** Gray pixels to an 8-bit bitmap file with a 256-level gray palette, as the desktop program saves one. */
  writeBmp(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number): Uint8Array;
  /** What a bitmap or compressed file holds, after reading it whole (a compressed file is decoded). */
  info(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: ReadOptions): CompressedFileInfo | BitmapFileInfo;
  /** (pixelCount + codedBytes / 2) / codedBytes in whole numbers (0 for no coded bytes): the status panel's ratio. */
  compressionRatio(pixelCount: number, codedBytes: number): number;
  /** Bytes of the module's heap in use; a call leaves it as it found it. */
  heapInUse(): number;
}

export interface CreateOptions {
  /**
   * The module: a URL or path (resolved against corvane.mjs), its bytes, or
   * a compiled WebAssembly.Module. Default: corvane.wasm beside corvane.mjs,
   * or corvane-plain.wasm where WebAssembly has no SIMD.
   */
  wasm?: string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

/** Loads the module; calls on the object it gives run synchronously. */
export default function createCorvane(options?: CreateOptions): Promise<Corvane>;
