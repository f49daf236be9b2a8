// Writes the hostile files of tests/data/bad, one defect each, named by the
// defect (tests/data/bad/README.md says what each must do):
//
//   make_bad_files FINGERPRINT_FOLDER OUT_FOLDER
//
// Compressed files start from a 130 x 130 cut of a shared fingerprint at
// factor 15, bitmaps from a small gray bitmap; each is then cut or patched.
// The crafted ones (a deep tree, a missing end symbol) are checked here to be
// what their names say, so a change in the coder cannot quietly make them
// into something else.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/format.h"
#include "coding/bitfile.h"
#include "coding/huffman.h"
#include "coding/huffman_tree.h"
#include "coding/symbols.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/fixture_images.h"

using namespace corvane;
using testing::Bytes;
using testing::PatchU16;
using testing::PatchU32;
using testing::TestPlatform;
namespace fs = std::filesystem;

namespace {

// Set by main before the first Write, which resolves each name against it.
fs::path gOut;
// Stays true once any Require fails, and becomes the exit status at the end of main.
bool gFailed = false;

// Binary mode keeps bytes that look like line ends from being translated. An empty byte list makes
// an empty file.
void Write(const std::string& name, const Bytes& bytes) {
  std::ofstream out(gOut / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Reports and carries on, so one run names each expectation that failed and the files are still
// written for inspection.
void Require(bool holds, const std::string& what) {
  if (holds) return;
  std::cerr << "not made as meant: " << what << '\n';
  gFailed = true;
}

// Iterator arithmetic takes a signed offset, while the positions here are unsigned.
std::ptrdiff_t At(std::size_t offset) { return static_cast<std::ptrdiff_t>(offset); }

// Length must not exceed the size of the file, since the end iterator is formed without a check.
Bytes Cut(const Bytes& file, std::size_t length) {
  return Bytes(file.begin(), file.begin() + At(length));
}

// --- Compressed files -------------------------------------------------------

// Where a group's count section and coded bytes lie, and its symbols.
struct Group {
  // Offsets count from the start of the file. The coded bytes begin right after the count section,
  // and length is how many of them the decoder consumed, end symbol included.
  std::size_t table = 0;
  std::size_t coded = 0;
  std::size_t length = 0;
  HUFFMAN_DATA counts{};
  // The decoder's output as a byte stream, in which a symbol is followed by its extra bytes. This
  // is the form that Encode and EncodeWithoutEnd take back.
  Bytes symbols;
};

// Finds each group by decoding the one before it: the bytes consumed give the place of the next
// count section. The file must therefore be a sound one, as a wrong length in one group would
// misplace those after it.
std::array<Group, kGroupCount> FindGroups(const Bytes& file) {
  TestPlatform platform;
  std::array<Group, kGroupCount> groups{};
  std::size_t at = kSofHeadBytes + kQuantSectionBytes;
  for (Group& group : groups) {
    group.table = at;
    group.coded = at + kCountSectionBytes;
    group.counts = LoadCountSection(file.data() + at);
    // A code takes at least one bit, so the buffer allows three output bytes for each bit of the
    // whole file.
    Bytes symbols(3 * file.size() * 8);
    const DecodeResult decoded = HuffmanDecodeBlk(
        platform, std::span(file).subspan(group.coded), symbols, group.counts.count);
    group.length = decoded.consumed;
    group.symbols.assign(symbols.begin(), symbols.begin() + At(decoded.produced));
    at = group.coded + group.length;
  }
  return groups;
}

// The image is handed back even when decoding fails, so callers compare it only after a true
// result.
bool Decodes(const Bytes& file, GrayImage* image = nullptr) {
  TestPlatform platform;
  GrayImage decoded;
  const bool done = DecompressBytes(platform, file, decoded) == CodecError::None;
  if (image != nullptr) *image = decoded;
  return done;
}

// Changes just the two dimensions. The tables and coded bytes still describe the original picture,
// so header and data disagree on purpose.
Bytes WithHeader(Bytes file, std::uint16_t width, std::uint16_t height) {
  SOFHEAD head = LoadSofHead(file.data());
  head.X = width;
  head.Y = height;
  StoreSofHead(head, file.data());
  return file;
}

// The file with `group`'s count section and coded bytes replaced.
Bytes WithGroup(const Bytes& file, const Group& group, const SymbolCounts& counts,
                const Bytes& coded) {
  // The new coded bytes may be longer or shorter than the old ones. What follows the group is
  // appended after them, so Group offsets found in the old file do not hold for later groups in
  // the result.
  Bytes out(file.begin(), file.begin() + At(group.table));
  // Starting from the group's own section keeps what it holds besides the counts.
  HUFFMAN_DATA table = group.counts;
  table.count = counts;
  std::uint8_t section[kCountSectionBytes];
  StoreCountSection(table, section);
  out.insert(out.end(), section, section + kCountSectionBytes);
  out.insert(out.end(), coded.begin(), coded.end());
  out.insert(out.end(), file.begin() + At(group.coded + group.length), file.end());
  return out;
}

// Builds the codes from the counts alone, through the coder's own tree functions, so a decoder
// given the same counts arrives at the same codes. Deepest receives the length in bits of the
// longest code.
CodeTable CodesOf(const SymbolCounts& counts, int& deepest) {
  NodeTable nodes{};
  output_counts(counts, nodes);
  const int root = build_tree(nodes);
  CodeTable codes{};
  // A root below kSymbolCount would be a leaf and not a joined node. The test comes first so that
  // conversion runs only on a real tree.
  Require(root >= kSymbolCount && convert_tree_to_code(nodes, codes, 0, 0, root),
          "a tree with codes of at most 32 bits");
  deepest = 0;
  for (const CODE& code : codes) deepest = std::max<int>(deepest, code.code_bits);
  return codes;
}

// The stream coded with `codes`, then the end symbol's code.
Bytes Encode(const Bytes& stream, const CodeTable& codes) {
  // A code of at most 32 bits takes four bytes, so eight for each stream byte, and eight over,
  // leave ample room.
  Bytes out(stream.size() * 8 + 8);
  tagBIT_FILE writer = StartBitOutput(out);
  Require(comp_data(stream, writer, codes).status == CoderStatus::Ok, "a coded stream");
  // The writer's buf_len is the length used, so the spare room is dropped here.
  out.resize(writer.buf_len);
  return out;
}

// The same without the end symbol: symbols, extra bits, zero padding.
Bytes EncodeWithoutEnd(const Bytes& stream, const CodeTable& codes) {
  Bytes out(stream.size() * 8 + 8);
  tagBIT_FILE writer = StartBitOutput(out);
  // The position moves inside the body, past a symbol and then past its extra bytes, so the stream
  // must end on a whole symbol.
  for (std::size_t pos = 0; pos < stream.size();) {
    const std::uint8_t symbol = stream[pos++];
    OutputBits(writer, codes[symbol].code, codes[symbol].code_bits);
    const int extra = extra_bytes(symbol);
    std::uint32_t value = 0;
    // Extra bytes are joined low byte first: 0x34 then 0x12 gives 0x1234. A symbol without any
    // writes zero bits below.
    for (int i = 0; i < extra; ++i) value |= std::uint32_t{stream[pos++]} << (8 * i);
    OutputBits(writer, value, static_cast<std::int16_t>(8 * extra));
  }
  // An end code of no bits: the last partial byte is flushed, but nothing marks the end of the
  // group.
  OutputEndBits(writer, 0, 0);
  out.resize(writer.buf_len);
  return out;
}

// Counts that put the group's first symbols on a chain of Fibonacci weights
// (from 1 and 2: with the end symbol's 1, starting from 1 and 1 would pair
// leaves off and halve the depth), so the tree is more than 16 levels deep,
// and still give every symbol that occurs a code of at most 32 bits.
SymbolCounts DeepCounts(const Group& group) {
  // The symbols that occur, in rising order. Those that do not occur, and symbol 0, keep a count
  // of zero.
  std::vector<int> used;
  for (int s = 1; s < kSymbolCount; ++s)
    if (group.counts.count[static_cast<std::size_t>(s)] != 0) used.push_back(s);
  SymbolCounts counts{};
  std::uint32_t a = 1, b = 2;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const auto s = static_cast<std::size_t>(used[i]);
    // The nineteen weights run 1, 2, 3, 5, 8 and so on up to 6765, which fits the 16-bit counts.
    // Each is about as heavy as all lighter ones together, so every join adds a level.
    if (i < 19) {
      counts[s] = static_cast<std::uint16_t>(a);
      const std::uint32_t next = a + b;
      a = b;
      b = next;
    } else {
      // Equal weights pair off among themselves into a bushy subtree instead of lengthening the
      // chain, which helps to keep codes within 32 bits.
      counts[s] = 500;
    }
  }
  return counts;
}

// Defects that show in the first bytes: too few of them, another format, or dimensions the data
// does not match. 65535 is the most a 16-bit dimension can state.
void HeaderFiles(const Bytes& base, const Bytes& bitmap) {
  Write("wav_empty.wav", {});
  Write("wav_cut_in_header.wav", Cut(base, 13));
  Write("wav_bitmap_not_compressed.wav", bitmap);
  Write("wav_width_0.wav", WithHeader(base, 0, 130));
  Write("wav_height_129.wav", WithHeader(base, 130, 129));
  Write("wav_65535x65535.wav", WithHeader(base, 65535, 65535));
}

// Cuts in the middle of each section in file order, so that a reader runs out of bytes at a
// different stage each time.
void CutFiles(const Bytes& base, const std::array<Group, kGroupCount>& groups) {
  Write("wav_header_only.wav", Cut(base, kSofHeadBytes));
  Write("wav_cut_in_quantizer_table.wav", Cut(base, kSofHeadBytes + kQuantSectionBytes / 2));
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // File names count the groups from 1, the array from 0.
    const std::string n = std::to_string(g + 1);
    Write("wav_cut_in_count_table_" + n + ".wav",
          Cut(base, groups[g].table + kCountSectionBytes / 2));
    Write("wav_cut_in_group_" + n + ".wav", Cut(base, groups[g].coded + groups[g].length / 2));
  }
  Write("wav_cut_last_byte.wav", Cut(base, base.size() - 1));
  // If bytes followed the third group, the cut above would take one of those instead of coded
  // data.
  Require(groups[2].coded + groups[2].length == base.size(), "groups that fill the file");
}

void CountTableFiles(const Bytes& base, const std::array<Group, kGroupCount>& groups) {
  Bytes swapped = base;
  // Skips the two bytes ahead of the counts, then swaps each pair. A count of 5 turns into 0x0500,
  // or 1280.
  for (std::size_t at = groups[0].table + 2; at < groups[0].coded; at += 2)
    std::swap(swapped[at], swapped[at + 1]);
  Write("wav_counts_byte_swapped.wav", swapped);
  Require(!Decodes(swapped), "byte-swapped counts are refused");

  Bytes zero = base;
  // The second group keeps its coded bytes but has no symbol left to decode them with.
  std::fill(zero.begin() + At(groups[1].table + 2), zero.begin() + At(groups[1].coded), 0);
  Write("wav_counts_all_zero.wav", zero);

  Bytes exchanged = base;
  // Both sections have the same length, so the exchange moves no coded bytes and each table now
  // stands before the other group's data.
  std::swap_ranges(exchanged.begin() + At(groups[0].table), exchanged.begin() + At(groups[0].coded),
                   exchanged.begin() + At(groups[2].table));
  Write("wav_count_tables_exchanged.wav", exchanged);
  Require(!Decodes(exchanged), "exchanged count tables are refused");
}

// Groups coded anew: the last without its end symbol, the first with a
// deep tree.
void RecodedFiles(const Bytes& base, const std::array<Group, kGroupCount>& groups) {
  int deepest = 0;
  const Group& last = groups[2];
  // The counts stay as they are, so the codes match those a decoder builds, and the absent end
  // symbol is the one defect.
  const CodeTable lastCodes = CodesOf(last.counts.count, deepest);
  const Bytes unended =
      WithGroup(base, last, last.counts.count, EncodeWithoutEnd(last.symbols, lastCodes));
  Write("wav_missing_end_symbol.wav", unended);
  Require(!Decodes(unended), "a group without its end symbol is refused");

  const SymbolCounts deep = DeepCounts(groups[0]);
  // This overwrites deepest, so the depth checked below is that of the crafted tree.
  const CodeTable deepCodes = CodesOf(deep, deepest);
  const Bytes deepFile =
      WithGroup(base, groups[0], deep, Encode(groups[0].symbols, deepCodes));
  Write("wav_tree_deeper_than_16_levels.wav", deepFile);
  GrayImage reference, fromDeep;
  Require(deepest > 16 && deepest <= 32, "codes longer than 16 bits");
  // Equal pixels show that just the coding changed. Without this a mistake in the crafted codes
  // could pass for a property of deep trees.
  Require(Decodes(base, &reference) && Decodes(deepFile, &fromDeep) &&
              fromDeep.pixels == reference.pixels,
          "a deep tree decodes to the same image");
}

void QuantizerFiles(const Bytes& base) {
  Bytes extreme = base;
  QUANTUM_DATA quanta = LoadQuantSection(extreme.data() + kSofHeadBytes);
  for (std::size_t i = 0; i < quanta.quantaQ.size(); ++i) {
    // Periods of two and three bring the limits together in each pairing within the first four
    // entries: high with low, low with high, both high, both low.
    quanta.quantaQ[i] = static_cast<std::int16_t>(i % 2 == 0 ? 32767 : -32768);
    quanta.quantaZ[i] = static_cast<std::int16_t>(i % 3 == 0 ? -32768 : 32767);
  }
  StoreQuantSection(quanta, extreme.data() + kSofHeadBytes);
  Write("wav_extreme_quantizer_steps.wav", extreme);
  Require(Decodes(extreme), "extreme steps decode");
}

void CompressedFiles(const Bytes& base, const Bytes& bitmap) {
  // Located once in the untouched base. The functions below each patch a copy, so these offsets
  // stay right for all of them.
  const auto groups = FindGroups(base);
  Require(Decodes(base), "the base file decodes");
  HeaderFiles(base, bitmap);
  CutFiles(base, groups);
  CountTableFiles(base, groups);
  RecodedFiles(base, groups);
  QuantizerFiles(base);
}

// --- Bitmaps ----------------------------------------------------------------

constexpr std::size_t kInfo = testing::kInfoAt;
// Offsets from the start of the file. Those built on kInfo are fields of the 40-byte info header;
// kOffBitsAt and kFileSizeAt lie in the file header before it.
constexpr std::size_t kWidthAt = kInfo + 4, kHeightAt = kInfo + 8, kBitCountAt = kInfo + 14;
constexpr std::size_t kCompressionAt = kInfo + 16, kSizeImageAt = kInfo + 20;
constexpr std::size_t kClrUsedAt = kInfo + 32, kOffBitsAt = 10, kFileSizeAt = 2;

// 5 x 3 pixels, so rows carry padding; levels 10, 20, ... from the top row.
testing::BmpPlan GrayPlan(std::uint16_t bitCount = 8) {
  testing::BmpPlan plan;
  plan.width = 5;
  plan.rows = 3;
  plan.bitCount = bitCount;
  plan.palette = testing::GrayRamp(std::size_t{1} << bitCount);
  // At 8 bits the levels 10 to 150 stay as they are. At 4 bits they wrap at 16, giving 10, 4, 14
  // and so on, so no index leaves the palette.
  for (std::uint32_t i = 0; i < 15; ++i) plan.pixels.push_back((10 * (i + 1)) % (1u << bitCount));
  return plan;
}

// Takes the file by value, so calls can be nested and the caller's bitmap stays sound.
Bytes Patched(Bytes file, std::size_t at, std::uint32_t value) {
  PatchU32(file, at, value);
  return file;
}

void BitmapHeaderFiles(const Bytes& gray) {
  Write("bmp_empty.bmp", {});
  // Ten bytes end just before the field that says where the pixels start.
  Write("bmp_cut_in_file_header.bmp", Cut(gray, 10));
  Bytes notBm = gray;
  PatchU16(notBm, 0, 0x4D5A);
  Write("bmp_not_bm.bmp", notBm);
  Write("bmp_cut_in_info_header.bmp", Cut(gray, kInfo + 20));
  // 13 and 41 are each one more than a real header size, 12 and 40, so a mere minimum check would
  // let them through.
  for (const std::uint32_t size : {0u, 13u, 41u, 66u})
    Write("bmp_header_size_" + std::to_string(size) + ".bmp", Patched(gray, kInfo, size));
  Bytes depth7 = gray;
  PatchU16(depth7, kBitCountAt, 7);
  Write("bmp_bit_count_7.bmp", depth7);
}

void BitmapSizeFiles(const Bytes& gray) {
  Write("bmp_width_0.bmp", Patched(gray, kWidthAt, 0));
  Write("bmp_height_0.bmp", Patched(gray, kHeightAt, 0));
  // As a signed number this is the lowest 32-bit integer, whose negation does not fit in 32 bits.
  Write("bmp_height_minimum_integer.bmp", Patched(gray, kHeightAt, 0x80000000u));
  // Built and not patched, so that the rows really are stored top first, as a negative height
  // says.
  testing::BmpPlan topDown = GrayPlan();
  topDown.topDown = true;
  Write("bmp_height_negative.bmp", testing::BuildBmp(topDown));
  Write("bmp_65535x65535.bmp", Patched(Patched(gray, kWidthAt, 65535), kHeightAt, 65535));
  // At 8 bits this claims 16384 x 16384 = 268,435,456 bytes of pixels, while the file holds 24.
  Write("bmp_256mb_of_pixels_in_small_file.bmp",
        Patched(Patched(gray, kWidthAt, 16384), kHeightAt, 16384));
  Write("bmp_file_size_2gb.bmp", Patched(gray, kFileSizeAt, 0x80000000u));
  Write("bmp_size_image_2gb.bmp", Patched(gray, kSizeImageAt, 0x80000000u));
  Write("bmp_size_image_too_small.bmp", Patched(gray, kSizeImageAt, 1));
  const auto pastEnd = static_cast<std::uint32_t>(gray.size() + 100);
  Write("bmp_offbits_past_end.bmp", Patched(gray, kOffBitsAt, pastEnd));
  // Room for half an entry: a shorter palette is taken, but not none at all.
  Write("bmp_offbits_inside_palette.bmp", Patched(gray, kOffBitsAt, 54 + 2));
  Write("bmp_cut_in_palette.bmp", Cut(gray, kInfo + 40 + 100));
  // Three bytes are the padding of one 5-pixel row, so the last row falls short of its stored
  // width.
  Write("bmp_cut_in_pixels.bmp", Cut(gray, gray.size() - 3));
}

void BitmapPaletteFiles(const Bytes& gray) {
  // One entry more than the depth can index, here and in the next file: 256 colours at 8 bits, 16
  // at 4 bits.
  Write("bmp_palette_257_at_8_bits.bmp", Patched(gray, kClrUsedAt, 257));
  Write("bmp_palette_17_at_4_bits.bmp", Patched(testing::BuildBmp(GrayPlan(4)), kClrUsedAt, 17));
  testing::BmpPlan shortPalette = GrayPlan();
  shortPalette.palette = {{255, 0, 0}, {255, 255, 255}};  // red, white
  shortPalette.clrUsed = 2;
  // With two palette entries, 0 and 1 are the valid indices; 2, 200, 254 and 255 point past them.
  shortPalette.pixels = {0, 1, 2, 200, 255, 1, 0, 1, 0, 1, 255, 254, 2, 1, 0};
  Write("bmp_index_past_short_palette.bmp", testing::BuildBmp(shortPalette));
}

// Run-length data as such files hold it: runs, an end of line, the end.
Bytes RunLengthFile(std::uint16_t bitCount, std::initializer_list<std::uint8_t> data) {
  // The two run-length forms have their own compression numbers, 1 for 8-bit and 2 for 4-bit
  // pixels.
  const std::uint32_t compression = bitCount == 8 ? 1 : 2;
  Bytes file = Patched(testing::BuildBmp(GrayPlan(bitCount)), kCompressionAt, compression);
  // Cutting at the pixel offset keeps headers and palette and drops the plain rows, which the runs
  // then replace. The image size is patched to match the runs.
  file.resize(testing::ReadU32(file, kOffBitsAt));
  file.insert(file.end(), data);
  PatchU32(file, kSizeImageAt, static_cast<std::uint32_t>(data.size()));
  return file;
}

void BitmapDataFiles() {
  // A pair is a count and a value: five pixels of 10, end of line, five of 20, end of line, then
  // 255 pixels in a row 5 wide. The closing 0, 1 ends the bitmap.
  Write("bmp_run_length_8.bmp", RunLengthFile(8, {5, 10, 0, 0, 5, 20, 0, 0, 255, 30, 0, 1}));
  Write("bmp_run_length_4.bmp", RunLengthFile(4, {5, 0x12, 0, 0, 5, 0x34, 0, 0, 250, 0x56, 0, 1}));
  testing::BmpPlan fields;
  fields.width = 5;
  fields.rows = 3;
  fields.bitCount = 16;
  fields.compression = 3;
  // 0xF800 and 0x0FE0 have bit 0x0800 in common.
  fields.masks = {0xF800, 0x0FE0, 0x001F};  // red and green share bits
  fields.pixels.assign(15, 0x1234);
  Write("bmp_overlapping_bit_fields.bmp", testing::BuildBmp(fields));
}

void BitmapFiles() {
  const Bytes gray = testing::BuildBmp(GrayPlan());
  BitmapHeaderFiles(gray);
  BitmapSizeFiles(gray);
  BitmapPaletteFiles(gray);
  BitmapDataFiles();
}

}  // namespace

// Returns 2 for wrong arguments and 1 when the fingerprint cannot be read or a Require failed. The
// output folder is made before anything is written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_bad_files FINGERPRINT_FOLDER OUT_FOLDER\n";
    return 2;
  }
  gOut = argv[2];
  fs::create_directories(gOut);
  const GrayImage print =
      testing::LoadFingerprint((fs::path(argv[1]) / "fvc2002_db3_101_2.bmp").string());
  if (print.pixels.empty()) {
    std::cerr << "cannot read the fingerprint in " << argv[1] << '\n';
    return 1;
  }
  const Bytes base = testing::Compressed(testing::Crop(print, 130, 130), 15);
  CompressedFiles(base, testing::BuildBmp(GrayPlan()));
  BitmapFiles();
  return gFailed ? 1 : 0;
}
