// The viewer's codec thread: it decodes, encodes and keeps the opened
// images, so that the page stays responsive however large they are.
//
// Requests are { id, op, ...arguments }; every one is answered with
// { id, result } or { id, error: { name, message } }, in order. Times are
// those of the codec call alone, in milliseconds.
import createCorvane, { FILE_OVERHEAD_BYTES } from './corvane.mjs';
import { encodeGrayPng } from './png.mjs';

const corvane = createCorvane();
const images = new Map();  // image id -> { width, height, pixels }, top row first
let nextImageId = 1;

const operations = {
  // A file by its extension: .WAV files are decompressed, .BMP files read.
  open({ name, bytes }, c) {
    const compressed = /\.wav$/i.test(name);
    const start = performance.now();
    const image = compressed ? c.decompress(bytes) : c.readBmp(bytes);
    const ms = performance.now() - start;
    const imageId = nextImageId++;
    images.set(imageId, { width: image.width, height: image.height, pixels: image.pixels });
    const rgba = grayToRgba(image.pixels);
    return {
      result: {
        imageId, width: image.width, height: image.height, kind: compressed ? 'wav' : 'bmp', ms,
        codedBytes: image.codedBytes, ratio: image.ratio, rgba,
      },
      transfer: [rgba],
    };
  },

  compress({ imageId, rate, optimize }, c) {
    const image = imageOf(imageId);
    const start = performance.now();
    const bytes = c.compress(image.pixels, image.width, image.height, { rate, optimize });
    const ms = performance.now() - start;
    const codedBytes = bytes.length - FILE_OVERHEAD_BYTES;
    const ratio = c.compressionRatio(image.width * image.height, codedBytes);
    return { result: { bytes, ms, codedBytes, ratio }, transfer: [bytes.buffer] };
  },

  bmp({ imageId }, c) {
    const image = imageOf(imageId);
    const start = performance.now();
    const bytes = c.writeBmp(image.pixels, image.width, image.height);
    return { result: { bytes, ms: performance.now() - start }, transfer: [bytes.buffer] };
  },

  async png({ imageId }) {
    const image = imageOf(imageId);
    const start = performance.now();
    const bytes = await encodeGrayPng(image.pixels, image.width, image.height);
    return { result: { bytes, ms: performance.now() - start }, transfer: [bytes.buffer] };
  },

  close({ imageId }) {
    images.delete(imageId);
    return { result: {} };
  },
};

function imageOf(imageId) {
  const image = images.get(imageId);
  if (!image) throw new Error(`no open image ${imageId}`);
  return image;
}

// Opaque gray: red, green and blue all the level.
function grayToRgba(pixels) {
  const rgba = new Uint32Array(pixels.length);
  for (let i = 0; i < pixels.length; ++i) rgba[i] = 0xff000000 | (pixels[i] * 0x010101);
  return rgba.buffer;
}

// One request at a time, in the order they came.
let queue = Promise.resolve();
self.onmessage = ({ data: { id, op, ...args } }) => {
  queue = queue.then(async () => {
    try {
      const { result, transfer = [] } = await operations[op](args, await corvane);
      self.postMessage({ id, result }, transfer);
    } catch (error) {
      self.postMessage({ id, error: { name: error.name, message: error.message } });
    }
  });
};
