// Every hostile file in tests/data/bad, one case each: opened the way the
// program opens it, from a file, it is refused with the right reason and
// message, leaving the record as it was, nothing allocated, nothing open and
// no file written. The few defects that are not errors by design load, and
// their case checks what they load as (tests/data/bad/README.md).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/format.h"
#include "coding/huffman_tree.h"
#include "driver/compressed.h"
#include "driver/failure_messages.h"
#include "imagefile/bmp_layout.h"
#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/fixture_images.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

const std::string kBadFiles = std::string(CORVANE_TEST_DATA) + "/bad/";

// What a file that loads by design loads as.
struct Loaded {
  TestPlatform& platform;
  const BMPIMGINFO& record;
  const Bytes& file;
};
using LoadCheck = std::function<void(const Loaded&)>;

struct BadFile {
  std::string name;
  CodecError codec = CodecError::None;    // compressed files
  DibFault dib = DibFault::None;          // bitmaps
  std::vector<std::string> messages;      // texts the program shows, in order
  LoadCheck loads;                        // set for the files that load
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

bool IsCompressed(const std::string& name) { return name.rfind("wav_", 0) == 0; }

// --- What the files that load must load as ----------------------------------

std::vector<std::uint8_t> GrayOf(const BMPIMGINFO& record) {
  std::vector<std::uint8_t> levels(std::size_t{record.Width} * record.Height);
  EXPECT_TRUE(GrayLevels(record, levels.data()));
  return levels;
}

// The small bitmaps are 5 x 3, levels 10, 20, ... 150 from the top row.
std::vector<std::uint8_t> SmallBitmapLevels() {
  std::vector<std::uint8_t> levels;
  for (int row = 2; row >= 0; --row)
    for (int x = 0; x < 5; ++x) levels.push_back(static_cast<std::uint8_t>(10 * (row * 5 + x + 1)));
  return levels;
}

// Loads as the sound bitmap would, and saves with sizes that describe what is
// written, whatever the file claimed.
void LoadsAsTheSmallBitmap(const Loaded& loaded) {
  EXPECT_EQ(loaded.record.Width, 5);
  EXPECT_EQ(loaded.record.Height, 3);
  EXPECT_EQ(GrayOf(loaded.record), SmallBitmapLevels());
  const auto* header = loaded.record.hInfo.as<const std::uint8_t>();
  EXPECT_EQ(bmp::GetU32(header + bmp::kBiSizeImage), 8u * 3) << "the real padded size";
  EXPECT_EQ(bmp::GetI32(header + bmp::kBiHeight), 3);
  ASSERT_TRUE(SaveDecompBMP(loaded.platform, "", "saved.bmp", loaded.record));
  const Bytes saved = *loaded.platform.fileContents("saved.bmp");
  EXPECT_EQ(bmp::GetU32(saved.data() + bmp::kBfSize), saved.size());
  EXPECT_EQ(saved.size(), 14u + 40 + 1024 + 8 * 3);
}

// Indices 0 and 1 are red and white; every index past them is black.
void ShortPaletteReadsBlackPastItsEnd(const Loaded& loaded) {
  const std::uint8_t red = Luma(255, 0, 0), white = 255;
  // Top row first in the file: 0 1 2 200 255 / 1 0 1 0 1 / 255 254 2 1 0.
  const std::vector<std::uint8_t> expected{0,   0,     0, white, red,  // bottom row
                                           white, red, white, red, white,
                                           red, white, 0,     0,   0};
  EXPECT_EQ(GrayOf(loaded.record), expected);
}

GrayImage ReferenceImage() {
  const GrayImage print =
      testing::LoadFingerprint(std::string(CORVANE_FINGERPRINTS) + "/fvc2002_db3_101_2.bmp");
  TestPlatform platform;
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, testing::Compressed(testing::Crop(print, 130, 130), 15),
                            image),
            CodecError::None);
  return image;
}

int DeepestCode(const HUFFMAN_DATA& table) {
  NodeTable nodes{};
  output_counts(table.count, nodes);
  CodeTable codes{};
  EXPECT_TRUE(convert_tree_to_code(nodes, codes, 0, 0, build_tree(nodes)));
  int deepest = 0;
  for (const CODE& code : codes) deepest = std::max<int>(deepest, code.code_bits);
  return deepest;
}

// A tree deeper than the 16 bits a stored code once held decodes like any.
void DeepTreeDecodesToTheImage(const Loaded& loaded) {
  const HUFFMAN_DATA group1 =
      LoadCountSection(loaded.file.data() + kSofHeadBytes + kQuantSectionBytes);
  EXPECT_GT(DeepestCode(group1), 16) << "the file is what its name says";
  const GrayImage reference = ReferenceImage();
  ASSERT_EQ(loaded.record.Width, reference.width);
  EXPECT_EQ(GrayOf(loaded.record), reference.pixels);
}

// Steps at the ends of the 16-bit range restore coefficients that wrap, as
// the format's arithmetic does; decoding twice gives the same image.
void ExtremeStepsDecodeTheSameEveryTime(const Loaded& loaded) {
  EXPECT_EQ(loaded.record.Width, 130);
  EXPECT_EQ(loaded.record.Height, 130);
  TestPlatform platform;
  GrayImage again;
  ASSERT_EQ(DecompressBytes(platform, loaded.file, again), CodecError::None);
  EXPECT_EQ(GrayOf(loaded.record), again.pixels);
}

void TopDownRowsAreTurned(const Loaded& loaded) {
  EXPECT_EQ(GrayOf(loaded.record), SmallBitmapLevels());
  EXPECT_EQ(bmp::GetI32(loaded.record.hInfo.as<const std::uint8_t>() + bmp::kBiHeight), 3);
}

// --- The files ----------------------------------------------------------------

const char* const kDecompressError = "Decompress Error!";
const char* const kCutShort = "Compressed data cut short";
const char* const kTooSmall = "The image must be at least 130 x 130 pixels!";

std::vector<BadFile> BadFiles() {
  using E = CodecError;
  using F = DibFault;
  return {
      {"wav_empty.wav", E::Truncated, {}, {kCutShort}, {}},
      {"wav_cut_in_header.wav", E::Truncated, {}, {kCutShort}, {}},
      {"wav_bitmap_not_compressed.wav", E::NotCompressed, {}, {"Not NDX compressed file"}, {}},
      {"wav_width_0.wav", E::ImageTooSmall, {}, {kTooSmall}, {}},
      {"wav_height_129.wav", E::ImageTooSmall, {}, {kTooSmall}, {}},
      {"wav_65535x65535.wav", E::ImageTooLarge, {}, {"The image is too large!"}, {}},
      {"wav_header_only.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_cut_in_quantizer_table.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_cut_in_count_table_1.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_cut_in_group_1.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_cut_in_count_table_2.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_cut_in_group_2.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_cut_in_count_table_3.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_cut_in_group_3.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_cut_last_byte.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_counts_byte_swapped.wav", E::Truncated, {}, {kDecompressError}, {}},
      {"wav_counts_all_zero.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_count_tables_exchanged.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_missing_end_symbol.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_tree_61_levels_deep.wav", E::Damaged, {}, {kDecompressError}, {}},
      {"wav_tree_deeper_than_16_levels.wav", E::None, {}, {}, DeepTreeDecodesToTheImage},
      {"wav_extreme_quantizer_steps.wav", E::None, {}, {}, ExtremeStepsDecodeTheSameEveryTime},

      {"bmp_empty.bmp", {}, F::FileTooShort, {"File too short for a bitmap"}, {}},
      {"bmp_cut_in_file_header.bmp", {}, F::FileTooShort, {"File too short for a bitmap"}, {}},
      {"bmp_not_bm.bmp", {}, F::NotBmp, {"This is not a BMP File"}, {}},
      {"bmp_cut_in_info_header.bmp", {}, F::HeaderCutShort, {"Bitmap header cut short"}, {}},
      {"bmp_header_size_0.bmp", {}, F::UnsupportedHeaderSize, {"Unsupported header size 0"}, {}},
      {"bmp_header_size_13.bmp", {}, F::UnsupportedHeaderSize, {"Unsupported header size 13"}, {}},
      {"bmp_header_size_41.bmp", {}, F::UnsupportedHeaderSize, {"Unsupported header size 41"}, {}},
      {"bmp_header_size_66.bmp", {}, F::UnsupportedHeaderSize, {"Unsupported header size 66"}, {}},
      {"bmp_width_0.bmp", {}, F::BadWidth, {"Width 0 outside 1 to 65535"}, {}},
      {"bmp_height_0.bmp", {}, F::BadHeight, {"Height 0 outside 1 to 65535 rows"}, {}},
      {"bmp_height_minimum_integer.bmp", {}, F::BadHeight,
       {"Height -2147483648 outside 1 to 65535 rows"}, {}},
      {"bmp_height_negative.bmp", {}, F::None, {}, TopDownRowsAreTurned},
      {"bmp_65535x65535.bmp", {}, F::ImageTooLarge, {"Image too large"}, {}},
      {"bmp_256mb_of_pixels_in_small_file.bmp", {}, F::PixelDataCutShort, {"Pixel data cut short"},
       {}},
      {"bmp_file_size_2gb.bmp", {}, F::None, {}, LoadsAsTheSmallBitmap},
      {"bmp_size_image_2gb.bmp", {}, F::None, {}, LoadsAsTheSmallBitmap},
      {"bmp_size_image_too_small.bmp", {}, F::None, {}, LoadsAsTheSmallBitmap},
      {"bmp_offbits_past_end.bmp", {}, F::PixelOffsetPastEnd, {"Pixel data offset 1202 past the end of the file"}, {}},
      {"bmp_offbits_inside_palette.bmp", {}, F::PixelsInsideHeaders,
       {"Pixel data offset 56 inside the headers or palette"}, {}},
      {"bmp_palette_257_at_8_bits.bmp", {}, F::TooManyColours,
       {"Palette of 257 entries too large for the bit depth"}, {}},
      {"bmp_palette_17_at_4_bits.bmp", {}, F::TooManyColours,
       {"Palette of 17 entries too large for the bit depth"}, {}},
      {"bmp_index_past_short_palette.bmp", {}, F::None, {}, ShortPaletteReadsBlackPastItsEnd},
      {"bmp_run_length_8.bmp", {}, F::UnsupportedCompression,
       {"Unsupported compression 1 (run-length)"}, {}},
      {"bmp_run_length_4.bmp", {}, F::UnsupportedCompression,
       {"Unsupported compression 2 (run-length)"}, {}},
      {"bmp_bit_count_7.bmp", {}, F::UnsupportedBitCount, {"Unsupported bit depth 7"}, {}},
      {"bmp_overlapping_bit_fields.bmp", {}, F::BadBitFields, {"Invalid bit-field masks"}, {}},
      {"bmp_cut_in_palette.bmp", {}, F::PaletteCutShort, {"Palette cut short"}, {}},
      {"bmp_cut_in_pixels.bmp", {}, F::PixelDataCutShort, {"Pixel data cut short"}, {}},
  };
}

// --- The cases ------------------------------------------------------------------

// The compressed-file reader's own refusals are titled as its boxes are; the
// codec's (size, decompression) as the program's.
std::string TitleFor(const BadFile& bad, const std::string& text) {
  if (!IsCompressed(bad.name)) return "IMAGE";
  return text == "Not NDX compressed file" || text == kCutShort ? "Error" : "WAV Image Waring";
}

class BadFileTest : public ::testing::TestWithParam<BadFile> {
 protected:
  void SetUp() override {
    file = testing::ReadDiskFile(kBadFiles + GetParam().name);
    ASSERT_TRUE(std::filesystem::exists(kBadFiles + GetParam().name));
    platform.putFile(kInput, file);
    // The images here are small, whatever their headers claim: a request
    // for more would be memory taken on a claim before checking it, and
    // fails, so the case sees NoMemory instead of its reason.
    platform.maxAllocationSize = 1 << 20;
  }

  void ExpectMessages() {
    std::vector<std::string> texts;
    for (const auto& message : platform.messages) {
      texts.push_back(message.text);
      EXPECT_EQ(message.title, TitleFor(GetParam(), message.text));
    }
    EXPECT_EQ(texts, GetParam().messages);
  }

  // Nothing taken, nothing open, nothing written, the record untouched.
  void ExpectRefusedCleanly(const BMPIMGINFO& record) {
    EXPECT_FALSE(record.hInfo);
    EXPECT_FALSE(record.hFileHeader);
    EXPECT_EQ(platform.liveBlocks(), 0u);
    EXPECT_EQ(platform.openFiles(), 0u);
    EXPECT_EQ(platform.fileNames(), std::vector<std::string>{kInput});
    EXPECT_TRUE(platform.panels.empty());
  }

  static constexpr const char* kInput = "input";
  TestPlatform platform;
  Bytes file;
};

TEST_P(BadFileTest, IsRefusedCleanlyOrLoadsAsDocumented) {
  const BadFile& bad = GetParam();
  BMPIMGINFO record;
  DibLoadState state;
  const FileHandle fh = platform.openFile(kInput, FileMode::Read);
  bool loaded = false;
  // As the program opens it: the reader, which shows nothing, then the
  // message for its reason.
  if (IsCompressed(bad.name)) {
    CodecState codec;
    const CompressedReadResult read = ReadCompressedInfo(platform, fh, record, state, codec);
    EXPECT_EQ(read.error, bad.codec) << CodecErrorText(read.error);
    loaded = static_cast<bool>(read);
    EXPECT_TRUE(platform.messages.empty());
    ShowCompressedReadFailure(platform, read);
    // The in-memory decoder gives the same verdict.
    TestPlatform memory;
    memory.maxAllocationSize = platform.maxAllocationSize;
    GrayImage image;
    EXPECT_EQ(DecompressBytes(memory, file, image), bad.codec);
  } else {
    const DibReadResult read = ReadDibBitmapInfo(platform, fh, record, state);
    EXPECT_EQ(read.fault, bad.dib) << read.text();
    loaded = static_cast<bool>(read);
    EXPECT_TRUE(platform.messages.empty());
    ShowBitmapReadFailure(platform, read);
  }
  ExpectMessages();
  ASSERT_EQ(loaded, static_cast<bool>(bad.loads)) << "a file that loads needs its check";
  if (loaded) {
    EXPECT_EQ(platform.openFiles(), 0u);
    bad.loads(Loaded{platform, record, file});
  } else {
    ExpectRefusedCleanly(record);
  }
}

#ifdef CORVANE_CLI
// A folder of its own for one run of the tool, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bad.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      found.insert(entry.path().filename().string());
    return found;
  }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs the tool in `folder` and returns its exit status; what it printed on
// standard error goes to err.txt there.
int RunTool(const ScratchFolder& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.path().string() + "' && '" CORVANE_CLI "' " +
                              arguments + " >/dev/null 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the program could open the file as either kind, as info does by
// looking at its contents.
bool OpensAsEither(const Bytes& file) {
  TestPlatform platform;
  platform.putFile("file", file);
  BMPIMGINFO record;
  DibLoadState state;
  if (ReadDibBitmapInfo(platform, platform.openFile("file", FileMode::Read), record, state))
    return true;
  CodecState codec;
  return static_cast<bool>(
      ReadCompressedInfo(platform, platform.openFile("file", FileMode::Read), record, state, codec));
}

// The command-line tool refuses what the program refuses, with exit status 1
// and a reason naming the file, and leaves an existing output untouched even
// when told to replace it. What loads converts (compressed files) or is
// described (bitmaps; these are too small to compress, so compressing must
// fail just as cleanly). info describes whatever the program could open.
TEST_P(BadFileTest, CommandLineToolRefusesItTheSameWay) {
  const BadFile& bad = GetParam();
  const bool compressed = IsCompressed(bad.name);
  const std::string input = compressed ? "in.wav" : "in.bmp";
  const std::string output = compressed ? "out.bmp" : "out.wav";
  const Bytes precious{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  ScratchFolder folder;
  WriteFile(folder.path() / input, file);
  WriteFile(folder.path() / output, precious);

  const std::string command = compressed ? "decompress" : "compress";
  const int converted = RunTool(folder, command + " --force -o " + output + " " + input);
  const Bytes written = testing::ReadDiskFile((folder.path() / output).string());
  if (compressed && bad.loads) {
    EXPECT_EQ(converted, 0);
    ASSERT_GT(written.size(), 2u);
    EXPECT_EQ(written[0], 'B');
  } else {
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(written, precious) << "an existing output stays as it was";
    const Bytes err = testing::ReadDiskFile((folder.path() / "err.txt").string());
    EXPECT_NE(std::string(err.begin(), err.end()).find(input + ": "), std::string::npos)
        << "the reason names the file";
  }
  EXPECT_EQ(RunTool(folder, "info " + input), OpensAsEither(file) ? 0 : 1);
  EXPECT_EQ(folder.names(), (std::set<std::string>{input, output, "err.txt"}))
      << "no temporary or partial file left";
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The folder and the table list the same files, so no file goes untested.
TEST(BadFiles, EveryFileInTheFolderHasItsCase) {
  std::set<std::string> inFolder, inTable;
  for (const auto& entry : std::filesystem::directory_iterator(kBadFiles))
    if (entry.path().filename() != "README.md") inFolder.insert(entry.path().filename().string());
  for (const BadFile& bad : BadFiles()) inTable.insert(bad.name);
  EXPECT_EQ(inFolder, inTable);
}

}  // namespace
}  // namespace corvane
