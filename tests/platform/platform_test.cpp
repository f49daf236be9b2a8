/*
 * Checks the pieces that the rest of the program does its input and output with: transfers in
 * chunks, the message table, zeroed memory blocks and files. Most cases run on TestPlatform, which
 * counts calls and fails a chosen one, so that an error can be placed at an exact read, write,
 * open or allocation. Transfers go through lread and lwrite, which return the full size or 0 and
 * never a partial count. The PosixFiles and PosixClock cases repeat the basics on the real system.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

#include "platform/chunked_io.h"
#include "platform/file.h"
#include "platform/memory_block.h"
#include "platform/messages.h"
#include "platform/posix_platform.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

// Multiplying by 7 alone repeats after 256 bytes, and so looks the same in every piece of 32768.
// The i / 251 term breaks that: byte 0 is 0 but byte 32768 is 130, so a piece read or written at
// the wrong place fails the comparison.
Bytes sequence(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(ChunkedIo, MovesLargeBuffersInPiecesOf32768) {
  TestPlatform platform;
  // 70000 bytes make two full pieces and a last one of 4464.
  const Bytes data = sequence(2 * 32768 + 4464);

  File out(platform, platform.openFile("big", FileMode::CreateWrite));
  ASSERT_EQ(lwrite(platform, out.handle(), data.data(), static_cast<std::uint32_t>(data.size())),
            data.size());
  out.close();
  EXPECT_EQ(platform.writeSizes, (std::vector<std::uint32_t>{32768, 32768, 4464}));
  EXPECT_EQ(platform.fileContents("big"), data);

  Bytes back(data.size());
  File in(platform, platform.openFile("big", FileMode::Read));
  ASSERT_EQ(lread(platform, in.handle(), back.data(), static_cast<std::uint32_t>(back.size())),
            back.size());
  EXPECT_EQ(platform.readSizes, (std::vector<std::uint32_t>{32768, 32768, 4464}));
  EXPECT_EQ(back, data);
}

TEST(ChunkedIo, AnyShortPieceFailsTheWholeTransfer) {
  const Bytes data = sequence(2 * 32768 + 10);
  // The pieces are 32768, 32768 and 10 bytes long, so k places the short one first, in the middle
  // and last.
  for (std::uint64_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    TestPlatform platform;
    platform.shortWriteAt = k;
    File out(platform, platform.openFile("f", FileMode::CreateWrite));
    EXPECT_EQ(lwrite(platform, out.handle(), data.data(), static_cast<std::uint32_t>(data.size())), 0u);
    EXPECT_EQ(platform.writes, k) << "no piece is written after a short one";

    platform.putFile("g", data);
    // The platform counts reads over its whole life, so k is added to those already made.
    platform.shortReadAt = platform.reads + k;
    File in(platform, platform.openFile("g", FileMode::Read));
    Bytes back(data.size());
    EXPECT_EQ(lread(platform, in.handle(), back.data(), static_cast<std::uint32_t>(back.size())), 0u);
  }
}

TEST(ChunkedIo, ReadingPastTheEndFails) {
  TestPlatform platform;
  platform.putFile("short", sequence(100));
  File in(platform, platform.openFile("short", FileMode::Read));
  Bytes back(101);
  // The file has 100 bytes to give, yet the answer is 0 and not 100: a caller cannot learn from it
  // how much arrived.
  EXPECT_EQ(lread(platform, in.handle(), back.data(), 101), 0u);
}

TEST(ChunkedIo, ZeroBytesIsZero) {
  TestPlatform platform;
  File out(platform, platform.openFile("empty", FileMode::CreateWrite));
  // Zero is also the failure value, so a caller that may pass no bytes has to tell the two apart
  // by the length it asked for. The null pointer is allowed because no write is made.
  EXPECT_EQ(lwrite(platform, out.handle(), nullptr, 0), 0u);
  EXPECT_EQ(platform.writes, 0u);
}

TEST(Messages, StringTableHoldsTheProgramsTexts) {
  const std::vector<std::pair<int, std::string_view>> table = {
      {0, "Memory Error!"},
      {1, "HeadRead Error!"},
      {2, "Can not open sourcefile!"},
      {3, "Can not open targetfile!"},
      {4, " Compress error!"},
      {5, "Compress Done!"},
      {6, "Please input compress file name!"},
      {7, "Please input file name!"},
      {8, "Decompress Error!"},
      {9, "Decompress Done!"},
      {10, "Please input decompress file name!"},
      {11, "Can not Create the Window!"},
      {12, "Improper file style!"},
      {13, "File has not been changed."},
      {14, "File Style Error."},
  };
  for (const auto& [id, text] : table) EXPECT_EQ(StringTableText(id), text) << id;
  // One number below the table and one above it give an empty text, which ErrorMessage relies on
  // to stay silent.
  EXPECT_TRUE(StringTableText(-1).empty());
  EXPECT_TRUE(StringTableText(15).empty());
}

TEST(Messages, ErrorMessageShowsAStopBoxAndNothingForUnknownNumbers) {
  TestPlatform platform;
  ErrorMessage(platform, kCannotOpenTarget);
  ErrorMessage(platform, 15);
  ErrorMessage(platform, -3);
  // Of the three calls just the first has a text, so one box is expected and the unknown numbers
  // show no empty ones.
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Can not open targetfile!");
  EXPECT_EQ(platform.messages[0].title, "WAV Image Waring");
  EXPECT_EQ(platform.messages[0].style.icon, MessageIcon::Stop);
}

TEST(MemoryBlock, ZeroFilledGrowsKeepingContentsAndIsReleased) {
  TestPlatform platform;
  {
    MemoryBlock block(platform, 16);
    ASSERT_TRUE(block);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(block.data()[i], std::byte{0});
    block.data()[3] = std::byte{42};
    ASSERT_TRUE(block.grow(4096));
    EXPECT_EQ(block.size(), 4096u);
    EXPECT_EQ(block.data()[3], std::byte{42});
    // The bytes added by growing must be zero as well, not just the first 16.
    EXPECT_EQ(block.data()[4095], std::byte{0});
    // A single live block after growing shows that the old one was given back. The end of the
    // scope then releases the new one.
    EXPECT_EQ(platform.liveBlocks(), 1u);
  }
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

TEST(MemoryBlock, FailedAllocationAndGrowthAreReported) {
  TestPlatform platform;
  // Allocations are counted from 1: the constructor below takes the first, so the failure falls on
  // grow().
  platform.failAllocationAt = 2;
  MemoryBlock first(platform, 8);
  ASSERT_TRUE(first);
  first.data()[0] = std::byte{9};
  EXPECT_FALSE(first.grow(64)) << "the second allocation fails";
  EXPECT_EQ(first.size(), 8u);
  EXPECT_EQ(first.data()[0], std::byte{9}) << "a failed growth keeps the old block";
  platform.maxAllocationSize = 100;
  MemoryBlock huge(platform, 101);
  EXPECT_FALSE(huge);
}

TEST(TestPlatformFiles, OpenFailuresAndFolders) {
  TestPlatform platform;
  EXPECT_EQ(platform.openFile("missing", FileMode::Read), kNoFile);
  EXPECT_EQ(platform.openFile("/nowhere/x", FileMode::CreateWrite), kNoFile);
  platform.addFolder("/out");
  // Failed opens count too: "missing" and "/nowhere/x" were the first and second, "/out/x" is the
  // third and "/out/y" the fourth, which fails although its folder exists.
  platform.failOpenAt = 4;
  EXPECT_NE(platform.openFile("/out/x", FileMode::CreateWrite), kNoFile);
  EXPECT_EQ(platform.openFile("/out/y", FileMode::CreateWrite), kNoFile);
  EXPECT_EQ(platform.opens, 4u);
}

// Gives each case a real folder named after the process id, so test processes running at once stay
// apart, and removes it afterwards.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("corvane-platform-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
  PosixPlatform platform_{PosixPlatform::Options{false, false}};
};

TEST_F(PosixFiles, WriteSeekAndReadBack) {
  const Bytes data = sequence(100000);
  File out(platform_, platform_.openFile(path("a"), FileMode::CreateWrite));
  ASSERT_TRUE(out);
  ASSERT_EQ(lwrite(platform_, out.handle(), data.data(), 100000), 100000u);
  ASSERT_TRUE(out.close());

  File in(platform_, platform_.openFile(path("a"), FileMode::Read));
  ASSERT_TRUE(in);
  // seekFile returns the new position from the start, so seeking to the end yields the size. The
  // next two calls go to 10 and then 5 further, to 15, where the byte is 15 * 7 = 105.
  EXPECT_EQ(platform_.seekFile(in.handle(), 0, SeekOrigin::End), 100000);
  EXPECT_EQ(platform_.seekFile(in.handle(), 10, SeekOrigin::Start), 10);
  EXPECT_EQ(platform_.seekFile(in.handle(), 5, SeekOrigin::Current), 15);
  std::uint8_t byte = 0;
  ASSERT_EQ(platform_.readFile(in.handle(), &byte, 1), 1u);
  EXPECT_EQ(byte, data[15]);
  EXPECT_EQ(platform_.openFile(path("none"), FileMode::Read), kNoFile);
  // The system lets a folder be opened for reading, so openFile has to turn it away itself.
  EXPECT_EQ(platform_.openFile(folder_.string(), FileMode::Read), kNoFile)
      << "a folder is not a file";
}

TEST(PosixClock, IsMonotonic) {
  PosixPlatform platform;
  const std::uint32_t first = platform.currentTimeMs();
  const std::uint32_t second = platform.currentTimeMs();
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 1 is 3. A clock
  // stepping slightly back would give a huge value and fail.
  EXPECT_LT(static_cast<std::uint32_t>(second - first), 1000u);
}

}  // namespace
}  // namespace corvane
