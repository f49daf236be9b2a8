// The safe writer on the real file system: what it creates, what it refuses,
// what it keeps of a replaced file, and what it leaves when things go wrong
// (nothing). Every case runs with unnamed files and with the named hidden
// temporaries that stand in for them where a file system has none.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/posix_output.h"
#include "platform/posix_platform.h"
#include "platform/replacing_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened also reads as empty, so cases that care whether a file exists check
// names() or fs::exists as well.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the permission, set-id and sticky bits and drops the file type. stat follows links, so for
// a link this is the mode of the file it names.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Gives each case an empty folder of its own and runs it twice: the parameter is true for unnamed
// temporaries and false for named ones, and create() hands it on to the writer.
class OutputFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The process id and the suffix keep test processes running side by side, and the two
    // variants, out of each other's folders. remove_all then clears what an earlier process with
    // the same id may have left.
    folder_ = fs::temp_directory_path() /
              ("corvane-output-" + std::to_string(::getpid()) + (GetParam() ? "-u" : "-n"));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path at(const std::string& name) const { return folder_ / name; }
  void put(const std::string& name, std::string_view text) const {
    std::ofstream(at(name), std::ios::binary) << text;
  }
  std::unique_ptr<Output> create(const fs::path& target, OutputMode mode, OutputError& error) {
    return CreatePosixOutput(target.string(), mode, error, GetParam());
  }
  // Every name in the folder: whatever a case leaves behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // The iterator skips nothing but "." and "..", so hidden temporaries are listed too. Its order
    // is unspecified, hence the sort before comparing.
    for (const auto& entry : fs::directory_iterator(folder_))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder_;
};

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFiles, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(OutputFiles, NewFileAppearsWholeWithTheUsualMode) {
  // A mask of 027 takes write from the group and everything from others, so the usual 0666 becomes
  // the 0640 expected below. The mask belongs to the whole process and is put back after the
  // commit.
  const mode_t mask = ::umask(027);
  OutputError error;
  auto output = create(at("out.WAV"), OutputMode::New, error);
  ASSERT_TRUE(output) << OutputErrorText(error);
  ASSERT_TRUE(output->write(Text("hello ")));
  ASSERT_TRUE(output->write(Text("world")));
  EXPECT_FALSE(fs::exists(at("out.WAV"))) << "no name before it is complete";
  EXPECT_TRUE(output->commit()) << OutputErrorText(output->error());
  ::umask(mask);
  EXPECT_EQ(Contents(at("out.WAV")), "hello world");
  EXPECT_EQ(ModeOf(at("out.WAV")), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"out.WAV"});
}

TEST_P(OutputFiles, RowsWrittenAtTheirPlaces) {
  OutputError error;
  auto output = create(at("rows"), OutputMode::New, error);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->write(Text("HEAD")));
  ASSERT_TRUE(output->writeAt(8, Text("cc")));  // bottom-up: the last rows first
  ASSERT_TRUE(output->writeAt(4, Text("aabb")));
  // The append position stands at 4, untouched by the two writeAt calls. The bytes before this are
  // HEADaabbcc, and "++" lands on the "aa", which gives HEAD++bbcc.
  ASSERT_TRUE(output->write(Text("++")));  // appending carries on after HEAD
  ASSERT_TRUE(output->commit());
  EXPECT_EQ(Contents(at("rows")), "HEAD++bbcc");
}

TEST_P(OutputFiles, DroppedOutputLeavesNothingAndTheOldFileAlone) {
  put("keep", "old");
  OutputError error;
  {
    auto output = create(at("keep"), OutputMode::Replace, error);
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->write(Text("partial new contents")));
    // Syncing puts the data on disk but must not publish it. Leaving the block without a commit
    // destroys the output, and the old file has to survive that.
    ASSERT_TRUE(output->sync());
  }
  EXPECT_EQ(Contents(at("keep")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"keep"});
}

TEST_P(OutputFiles, WithoutReplaceAnExistingFileIsRefusedEvenIfItAppearsLate) {
  put("early", "theirs");
  OutputError error;
  // A name already taken is refused at creation, before the caller has spent any work on the
  // contents.
  EXPECT_FALSE(create(at("early"), OutputMode::New, error));
  EXPECT_EQ(error.refusal, OutputRefusal::Exists);
  EXPECT_EQ(error.code, EEXIST);

  auto output = create(at("late"), OutputMode::New, error);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->write(Text("mine")));
  put("late", "theirs");  // made by someone else while we wrote
  // The name was free at creation, so that check cannot help here. The commit itself has to refuse
  // a taken name, or the other writer's file would be lost.
  EXPECT_FALSE(output->commit());
  EXPECT_EQ(output->error().refusal, OutputRefusal::Exists);
  // Destroying the output is what clears up its temporary, so this has to come before the folder
  // is listed.
  output.reset();
  EXPECT_EQ(Contents(at("late")), "theirs");
  EXPECT_EQ(names(), (std::vector<std::string>{"early", "late"}));
}

TEST_P(OutputFiles, ReplacingKeepsModeAndOwner) {
  put("private", "old");
  ASSERT_EQ(::chmod(at("private").c_str(), 0600), 0);
  // Giving a file to another owner takes root. Other users still run the case but check the mode
  // alone.
  const bool mayChown = ::geteuid() == 0;
  if (mayChown) {
    ASSERT_EQ(::chown(at("private").c_str(), 4321, 4322), 0);
  }
  PosixPlatform platform;
  // The returned error converts to false on success. This is the first of two replacements in a
  // row, by the whole-file helper and then by a plain output; the mode and owner set above must
  // outlast both.
  EXPECT_FALSE(WriteWholeFile(platform, at("private").string(), OutputMode::Replace, Text("new")));
  OutputError error;
  auto output = create(at("private"), OutputMode::Replace, error);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->write(Text("newer")));
  ASSERT_TRUE(output->commit());
  EXPECT_EQ(Contents(at("private")), "newer");
  EXPECT_EQ(ModeOf(at("private")), 0600u);
  if (mayChown) {
    struct stat info {};
    ASSERT_EQ(::stat(at("private").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"private"});
}

// An unnamed file replacing another is linked under the target's
// replacement name for an instant before its rename; a writer killed then
// (SIGKILL gives no chance to clean up) leaves that link, a whole file. The
// next writer of the target removes it.
TEST_P(OutputFiles, TheNextReplacingWriterRemovesAKilledWritersLink) {
  if (!GetParam()) GTEST_SKIP() << "only unnamed files take the replacement name";
  put("print.BMP", "old");
  // Plays the part of the killed writer: the replacement name is a dot, the target's name and
  // ".~new", and it is already taken when the commit below needs it.
  put(".print.BMP.~new", "whole file of a killed writer");
  OutputError error;
  auto output = create(at("print.BMP"), OutputMode::Replace, error);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->write(Text("new")));
  ASSERT_TRUE(output->commit()) << OutputErrorText(output->error());
  EXPECT_EQ(Contents(at("print.BMP")), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"print.BMP"});
}

TEST_P(OutputFiles, ALinkIsFollowedAndTheFileItNamesReplaced) {
  fs::create_directory(at("real"));
  put("real/print.BMP", "old");
  fs::create_symlink("real/print.BMP", at("link.BMP"));
  fs::create_symlink("real/missing.BMP", at("dangling.BMP"));
  OutputError error;
  auto output = create(at("link.BMP"), OutputMode::Replace, error);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->write(Text("new")));
  ASSERT_TRUE(output->commit());
  // The rename has to happen at real/print.BMP. Renaming over link.BMP itself would turn the link
  // into a regular file and leave the old contents where they were.
  EXPECT_TRUE(fs::is_symlink(at("link.BMP")));
  EXPECT_EQ(Contents(at("real/print.BMP")), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling.BMP", "link.BMP", "real"}));

  EXPECT_FALSE(create(at("link.BMP"), OutputMode::New, error)) << "the file it names exists";
  EXPECT_EQ(error.refusal, OutputRefusal::Exists);
  // Replace does not help with a link whose target is missing: it is refused with a reason of its
  // own, and the missing file is not created.
  EXPECT_FALSE(create(at("dangling.BMP"), OutputMode::Replace, error));
  EXPECT_EQ(error.refusal, OutputRefusal::DanglingLink);
}

TEST_P(OutputFiles, SpecialFilesAreNeverReplaced) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = at("socket").string();
  // The path must be shorter than the array to leave room for its terminating zero. copy() adds
  // none; it comes from the zeroed address.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool haveDevice = ::mknod(at("device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  // A link must not hide what it leads to, so this one has to be refused as the FIFO it names.
  fs::create_symlink("fifo", at("to-fifo"));

  const std::vector<std::pair<std::string, OutputRefusal>> cases = {
      {"fifo", OutputRefusal::Fifo},     {"to-fifo", OutputRefusal::Fifo},
      {"socket", OutputRefusal::Socket}, {"folder", OutputRefusal::Folder},
      {"device", OutputRefusal::Device},
  };
  for (const auto& [name, refusal] : cases) {
    if (name == "device" && !haveDevice) continue;  // mknod needs privilege
    // In New mode a regular file here would be refused as Exists. These expect the more exact
    // reason, so the kind of file has to be reported ahead of the fact that the name is taken.
    for (const OutputMode mode : {OutputMode::New, OutputMode::Replace}) {
      SCOPED_TRACE(name);
      OutputError error;
      EXPECT_FALSE(create(at(name), mode, error));
      EXPECT_EQ(error.refusal, refusal);
      EXPECT_NE(error.code, 0);
    }
  }
  ::close(sock);
  EXPECT_TRUE(fs::is_fifo(at("fifo")));
  EXPECT_TRUE(fs::is_socket(at("socket")));
  if (haveDevice) {
    EXPECT_TRUE(fs::is_character_file(at("device")));
  }
}

TEST_P(OutputFiles, NamesUpToTheFileSystemsLimit) {
  const std::string longest(255, 'n');
  OutputError error;
  // The first round creates the name and the second replaces it, so both ways of publishing meet a
  // 255-byte name, which leaves no room to lengthen it for a temporary.
  for (const OutputMode mode : {OutputMode::New, OutputMode::Replace}) {
    auto output = create(at(longest), mode, error);
    ASSERT_TRUE(output) << OutputErrorText(error);
    ASSERT_TRUE(output->write(Text("x")));
    EXPECT_TRUE(output->commit()) << OutputErrorText(output->error());
  }
  // A name cut for the temporary keeps whole characters: 2-byte letters.
  std::string accented;
  while (accented.size() < 254) accented += "\xc3\xa9";
  // The name is 127 letters of two bytes, 254 in all. A cut through the middle of a letter would
  // leave invalid UTF-8, which some file systems refuse.
  auto output = create(at(accented), OutputMode::New, error);
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->commit());
  // Strings compare as unsigned bytes, so the name of n's (0x6e) sorts before the accented one
  // (0xc3).
  EXPECT_EQ(names(), (std::vector<std::string>{longest, accented}));

  // At 256 bytes the target itself is too long. The error must carry the system's own code, not a
  // success under a shortened name.
  EXPECT_FALSE(create(at(longest + "n"), OutputMode::New, error));
  EXPECT_EQ(error.code, ENAMETOOLONG);
  EXPECT_EQ(OutputErrorText(error), "cannot create the output file: File name too long");
}

TEST_P(OutputFiles, MissingFolderIsAnErrorWithTheSystemsReason) {
  OutputError error;
  EXPECT_FALSE(create(at("no/such/folder/x"), OutputMode::New, error));
  // The step chooses the first half of the message and the system's code the second, so both have
  // to be right for the text below.
  EXPECT_EQ(error.step, OutputStep::Create);
  EXPECT_EQ(OutputErrorText(error), "cannot create the output file: No such file or directory");
}

TEST_P(OutputFiles, ConcurrentWritersOfOneNameExactlyOneWins) {
  constexpr int kWriters = 8;
  // Each thread writes its own int, so no lock is needed. A vector<bool> packs its elements into
  // shared words, and the threads would race on them.
  std::vector<int> published(kWriters, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      OutputError error;
      auto output = create(at("contested"), OutputMode::New, error);
      // A loser may fail here or at its commit, depending on timing. The case accepts either and
      // counts successful commits alone.
      if (!output) return;  // it was published before this one began
      output->write(Text(std::to_string(i)));
      published[static_cast<std::size_t>(i)] = output->commit() ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::count(published.begin(), published.end(), 1), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"contested"});
}

// Workers of the command-line tool create their outputs at the same time;
// none may see the process mask changed, or leave it changed.
TEST_P(OutputFiles, OutputsMadeOnManyThreadsAllGetTheMaskedModeAndTheMaskStays) {
  // The mask is shared by all threads of the process. A writer that set it for a moment to read it
  // would let another thread create a file with the wrong mode, and 400 files give that a chance
  // to show.
  const mode_t saved = ::umask(027);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        OutputError error;
        // Names run from 0-0 to 7-49, so no two outputs collide, and a failed creation or commit
        // shows as a count below 400.
        auto output = create(at(std::to_string(t) + "-" + std::to_string(i)), OutputMode::New, error);
        if (output) output->commit();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // umask returns the mask it replaces, so this one call restores the saved mask and reads the one
  // the threads left.
  EXPECT_EQ(::umask(saved), 027u);
  const std::vector<std::string> made = names();
  ASSERT_EQ(made.size(), 400u);
  for (const std::string& name : made) EXPECT_EQ(ModeOf(at(name)), 0640u) << name;
}

// The cases that end a process run in a child.
int ExitOfChild(const std::function<void()>& body) {
  // The child gets a copy of this process, test framework included. It leaves through _exit, so it
  // runs none of the parent's exit handlers or remaining tests. A failed expectation inside it
  // would not reach the parent, so bodies report through their exit code.
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status, not an exit code: callers take it apart with WIFEXITED,
  // WIFSIGNALED and their companions.
  return status;
}

TEST_P(OutputFiles, AFatalSignalWhileWritingLeavesNoTemporary) {
  put("target", "old");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int status = ExitOfChild([&] {
      OutputError error;
      auto output = create(at("target"), OutputMode::Replace, error);
      // Exit code 3 means the output could not be made or written; 4, further down, means the
      // process outlived the signal.
      if (!output || !output->write(Text("new"))) ::_exit(3);
      ::raise(signal);
      ::_exit(4);
    });
    // The child must die of the signal itself. Cleaning up and then exiting normally would fail
    // here, and would hide from a shell or parent process that the program was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
    EXPECT_EQ(Contents(at("target")), "old");
  }
}

TEST_P(OutputFiles, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
  const int status = ExitOfChild([&] {
    // By default this signal kills a process that writes past its limit. Ignored, it lets the
    // write fail with EFBIG, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    // Lowering the hard limit cannot be undone without privilege, so it is done in a child and
    // later cases keep theirs.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    OutputError error;
    auto output = create(at("big"), OutputMode::New, error);
    if (!output) ::_exit(3);
    const Bytes block(10000, 7);
    // The block is 10000 bytes against a limit of 4096. The system may accept the first 4096, so
    // the writer has to carry on after a short write to meet EFBIG and must not take the partial
    // count for success.
    if (output->write(block) || output->error().code != EFBIG) ::_exit(4);
    // A failed write must also stop a later commit, or a cut-off file would be published under the
    // target's name.
    if (output->commit()) ::_exit(5);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(names().empty());
}

TEST(OutputErrors, ReasonsInPlainWords) {
  // With a refusal set, its wording is the whole message and the system's text is left out: the
  // device row carries EPERM but never says so. With None, the step gives the first half and the
  // code the second.
  const std::vector<std::pair<OutputError, std::string>> table = {
      {{OutputStep::Create, EEXIST, OutputRefusal::Exists}, "already exists"},
      {{OutputStep::Create, EPERM, OutputRefusal::Device},
       "is a device, not a regular file; not replaced"},
      {{OutputStep::Create, EACCES, OutputRefusal::None},
       "cannot create the output file: Permission denied"},
      {{OutputStep::Write, ENOSPC, OutputRefusal::None},
       "cannot write the output file: No space left on device"},
      {{OutputStep::Publish, EXDEV, OutputRefusal::None},
       "cannot give the output file its name: Invalid cross-device link"},
  };
  for (const auto& [error, text] : table) EXPECT_EQ(OutputErrorText(error), text);
}

TEST(WholeFiles, AFillThatGivesUpWritesNothing) {
  const fs::path path = fs::temp_directory_path() / ("corvane-fill-" + std::to_string(::getpid()));
  PosixPlatform platform;
  const OutputError error = WriteWholeFile(platform, path.string(), OutputMode::New,
                                           [](ReplacingFile& file) {
                                             // Something is written before giving up, so the case
                                             // shows that data already taken is thrown away, not
                                             // merely that an untouched file stays absent.
                                             file.write(Text("half"));
                                             return false;
                                           });
  // The filler returns false without any system error, so the helper supplies ECANCELED to let
  // callers tell this from success.
  EXPECT_EQ(error.code, ECANCELED);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace corvane
