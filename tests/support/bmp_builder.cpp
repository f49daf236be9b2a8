/*
 * Turns a BmpPlan into the bytes of a bitmap file and lets tests patch and reread numbers in it.
 * BuildBmp collects header, masks, palette and gap in one buffer and the pixel rows in another,
 * because the file header that precedes them holds an offset and a size known only once both are
 * done. Numbers go out low byte first, whatever the machine's own order. The plan's fields are
 * written without checking that they agree, but a pixel list shorter than width x rows throws.
 */
#include "tests/support/bmp_builder.h"

#include <fstream>
#include <iterator>

namespace corvane::testing {
namespace {

void PutU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutU32(Bytes& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Three 4-byte masks trail a 40-byte header under compression 3; headers of 52 bytes and more hold
// them inside their own size.
std::uint32_t MaskBytesAfterHeader(const BmpPlan& plan) {
  return plan.headerSize == 40 && plan.compression == 3 ? 12 : 0;
}

// Rounds up to whole 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so
// 16 bytes for 15 of pixels.
std::uint32_t RowBytes(const BmpPlan& plan) {
  return ((static_cast<std::uint32_t>(plan.width) * plan.bitCount + 31) / 32) * 4;
}

void WriteInfoHeader(const BmpPlan& plan, Bytes& out) {
  const std::int32_t height = plan.topDown ? -plan.rows : plan.rows;
  const std::size_t start = out.size();
  // This header has 16-bit dimensions and no place for compression, masks or clrUsed, so those
  // plan fields are dropped. A height of -2 goes out as 0xFFFE.
  if (plan.headerSize == 12) {
    PutU32(out, 12);
    PutU16(out, static_cast<std::uint32_t>(plan.width) & 0xFFFF);
    PutU16(out, static_cast<std::uint32_t>(height) & 0xFFFF);
    PutU16(out, 1);
    PutU16(out, plan.bitCount);
    return;
  }
  PutU32(out, plan.headerSize);
  PutU32(out, static_cast<std::uint32_t>(plan.width));
  PutU32(out, static_cast<std::uint32_t>(height));
  PutU16(out, 1);
  PutU16(out, plan.bitCount);
  PutU32(out, plan.compression);
  PutU32(out, RowBytes(plan) * static_cast<std::uint32_t>(plan.rows));
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, plan.clrUsed);
  PutU32(out, 0);
  if (plan.headerSize >= 52 || MaskBytesAfterHeader(plan) != 0)
    for (std::uint32_t mask : plan.masks) PutU32(out, mask);
  if (plan.headerSize >= 108) {
    PutU32(out, 0xFF000000u);  // alpha mask
    PutU32(out, 0x73524742u);  // 'sRGB'
  }
  // Zero-fills what the header size still promises; at 56 bytes that is the fourth mask.
  out.resize(start + plan.headerSize + MaskBytesAfterHeader(plan), 0);
}

void WritePixel(const BmpPlan& plan, std::uint32_t x, std::uint32_t value, std::uint8_t* row) {
  switch (plan.bitCount) {
    case 1: case 4: {
      const std::uint32_t perByte = 8u / plan.bitCount;
      // The leftmost pixel takes the highest bits: at 1 bit, x = 10 lands in byte 1 with shift 8 -
      // 3 = 5. Values must fit bitCount, since extra bits would be ORed into the neighbours.
      const std::uint32_t shift = 8 - plan.bitCount * (x % perByte + 1);
      row[x / perByte] = static_cast<std::uint8_t>(row[x / perByte] | (value << shift));
      break;
    }
    default: {
      const std::uint32_t bytes = plan.bitCount / 8u;
      for (std::uint32_t i = 0; i < bytes; ++i)
        row[x * bytes + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
  }
}

void WritePixels(const BmpPlan& plan, Bytes& out) {
  const std::uint32_t rowBytes = RowBytes(plan);
  const auto width = static_cast<std::uint32_t>(plan.width);
  const auto rows = static_cast<std::uint32_t>(plan.rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    const std::uint32_t y = plan.topDown ? i : rows - 1 - i;  // picture row
    Bytes row(rowBytes, 0);
    for (std::uint32_t x = 0; x < width; ++x)
      WritePixel(plan, x, plan.pixels.at(std::size_t{y} * width + x), row.data());
    out.insert(out.end(), row.begin(), row.end());
  }
}

}  // namespace

Bytes BuildBmp(const BmpPlan& plan) {
  Bytes info;
  WriteInfoHeader(plan, info);
  for (const Rgb& entry : plan.palette) {
    info.insert(info.end(), {entry.b, entry.g, entry.r});
    if (plan.headerSize != 12) info.push_back(0);
  }
  info.resize(info.size() + plan.gapBeforePixels, 0xEE);
  // With a 40-byte header, 256 palette entries and no gap this is 14 + 40 + 1024 = 1078.
  const auto offBits = static_cast<std::uint32_t>(14 + info.size());
  Bytes pixels;
  WritePixels(plan, pixels);

  Bytes file;
  PutU16(file, 0x4D42);
  PutU32(file, static_cast<std::uint32_t>(offBits + pixels.size()));
  PutU32(file, 0);
  PutU32(file, offBits);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

void PatchU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PatchU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  PatchU16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  PatchU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t ReadU32(const Bytes& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
  return v;
}

// Levels wrap past 255, so entry 256 would be black again.
std::vector<Rgb> GrayRamp(std::size_t entries) {
  std::vector<Rgb> ramp(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    ramp[i] = {level, level, level};
  }
  return ramp;
}

Bytes ReadDiskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace corvane::testing
