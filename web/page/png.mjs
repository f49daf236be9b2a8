// 8-bit gray PNG files, deflated by the browser's own CompressionStream.
// Each row takes the filter that makes its bytes smallest in sum of
// absolute values, the usual heuristic.

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** Gray pixels, top row first, to the bytes of a PNG file. */
export async function encodeGrayPng(pixels, width, height) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 0, 0, 0, 0], 8);  // 8 bits, gray, deflate, adaptive filters, no interlace
  const data = await zlib(filteredRows(pixels, width, height));
  return concat([new Uint8Array(SIGNATURE), chunk('IHDR', header), chunk('IDAT', data),
                 chunk('IEND', new Uint8Array(0))]);
}

function filteredRows(pixels, width, height) {
  const out = new Uint8Array(height * (width + 1));
  const candidates = Array.from({ length: 5 }, () => new Uint8Array(width));
  const zero = new Uint8Array(width);
  for (let y = 0; y < height; ++y) {
    const row = pixels.subarray(y * width, (y + 1) * width);
    const above = y > 0 ? pixels.subarray((y - 1) * width, y * width) : zero;
    let best = 0;
    let bestCost = Infinity;
    for (let type = 0; type < 5; ++type) {
      const cost = filterRow(type, row, above, candidates[type]);
      if (cost < bestCost) [best, bestCost] = [type, cost];
    }
    out[y * (width + 1)] = best;
    out.set(candidates[best], y * (width + 1) + 1);
  }
  return out;
}

// Writes the row filtered by `type` and returns the sum of its bytes taken as signed.
function filterRow(type, row, above, out) {
  let cost = 0;
  for (let x = 0; x < row.length; ++x) {
    const left = x > 0 ? row[x - 1] : 0;
    const up = above[x];
    const upLeft = x > 0 ? above[x - 1] : 0;
    const predicted = type === 0 ? 0 : type === 1 ? left : type === 2 ? up
      : type === 3 ? (left + up) >> 1 : paeth(left, up, upLeft);
    const value = (row[x] - predicted) & 0xff;
    out[x] = value;
    cost += value < 128 ? value : 256 - value;
  }
  return cost;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

async function zlib(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function chunk(type, data) {
  const bytes = new Uint8Array(12 + data.length);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) bytes[4 + i] = type.charCodeAt(i);
  bytes.set(data, 8);
  view.setUint32(8 + data.length, crc32(bytes.subarray(4, 8 + data.length)));
  return bytes;
}

const CRC_TABLE = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
