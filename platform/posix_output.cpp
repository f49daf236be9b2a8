#include "platform/posix_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/retry.h"
#include "platform/temp_cleanup.h"

namespace corvane {
namespace {

OutputError Refused(OutputStep step, OutputRefusal refusal, int code) {
  return {step, code, refusal};
}

OutputError SystemError(OutputStep step, int code) { return {step, code, OutputRefusal::None}; }

// Why an existing file may not be the target, if it may not.
std::optional<OutputError> RefuseKind(OutputStep step, mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return Refused(step, OutputRefusal::Folder, EISDIR);
  if (S_ISFIFO(mode)) return Refused(step, OutputRefusal::Fifo, EPERM);
  if (S_ISSOCK(mode)) return Refused(step, OutputRefusal::Socket, EPERM);
  return Refused(step, OutputRefusal::Device, EPERM);
}

struct Target {
  std::string folder;
  std::string name;
  std::optional<struct stat> existing;  // the regular file to replace
};

void SplitPath(const std::string& path, Target& target) {
  const auto slash = path.find_last_of('/');
  target.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  target.name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the output goes: the path itself, or for a link the file it names.
std::optional<OutputError> ResolveTarget(const std::string& path, OutputMode mode,
                                         Target& target) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (auto refusal = RefuseKind(OutputStep::Create, info.st_mode)) return refusal;
    if (mode == OutputMode::New) return Refused(OutputStep::Create, OutputRefusal::Exists, EEXIST);
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return SystemError(OutputStep::Create, errno);
    SplitPath(real, target);
    std::free(real);
    target.existing = info;
    return std::nullopt;
  }
  if (errno != ENOENT) return SystemError(OutputStep::Create, errno);
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return Refused(OutputStep::Create, OutputRefusal::DanglingLink, ENOENT);
  SplitPath(path, target);
  if (target.name.empty() || target.name == "." || target.name == "..")
    return Refused(OutputStep::Create, OutputRefusal::Folder, EISDIR);
  return std::nullopt;
}

// Errors of an O_TMPFILE open that mean "not here", not "not allowed".
bool UnnamedUnsupported(int code) {
  return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// ".NAME" and then `suffix`, NAME cut (at a character boundary) so that the
// whole fits the file system's limit.
std::string HiddenName(const std::string& name, std::string_view suffix, std::size_t nameMax) {
  const std::size_t room = nameMax > suffix.size() + 1 ? nameMax - suffix.size() - 1 : 0;
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;  // not inside a UTF-8 sequence
  return "." + name.substr(0, keep) + std::string(suffix);
}

// The name an unnamed file takes for the instant between being linked and
// being renamed over the file it replaces. It is the same for every writer
// of the target, so that the next one finds and removes what a writer
// killed in that instant left, without searching the folder.
std::string ReplacementName(const std::string& name, std::size_t nameMax) {
  return HiddenName(name, ".~new", nameMax);
}

// A hidden name beside the target for a named temporary: ".NAME.xxxxxx".
std::string TemporaryName(const std::string& name, std::size_t nameMax) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::uint64_t state =
      static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
      static_cast<std::uint64_t>(std::time(nullptr)) ^ reinterpret_cast<std::uintptr_t>(&state);
  std::string letters = ".";
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;  // xorshift: names only need to differ, not be secret
    state ^= state >> 7;
    state ^= state << 17;
    letters += kLetters[state % (sizeof kLetters - 1)];
  }
  return HiddenName(name, letters, nameMax);
}

class PosixOutput final : public Output {
 public:
  PosixOutput(int folderFd, Target target, OutputMode mode)
      : folderFd_(folderFd), target_(std::move(target)), mode_(mode) {}
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;
  ~PosixOutput() override;

  std::optional<OutputError> create(bool allowUnnamed);

  bool write(std::span<const std::uint8_t> bytes) override;
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  bool sync() override;
  bool publish() override;
  bool syncFolder() override;
  const OutputError& error() const override { return error_; }
  std::string folder() const override { return folderId_; }

 private:
  bool fail(OutputError error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = error;  // the first failure is the cause
    return false;
  }
  bool failed() {
    const std::lock_guard lock(mutex_);
    return static_cast<bool>(error_);
  }
  void noteWritten(std::uint64_t offset, std::size_t length);
  std::size_t nameMax() const;
  std::optional<OutputError> createNamed(mode_t mode);
  int linkUnnamed(const std::string& name);
  bool publishNew();
  bool publishReplacing();
  void keepOwnerAndMode();

  int folderFd_;
  Target target_;
  OutputMode mode_;
  int fd_ = -1;
  std::string tempName_;  // the hidden name the file has now, if any
  TempRegistration registration_;
  std::string folderId_;
  OutputError error_;
  bool published_ = false;
  // Writes may come from several threads, each to its own place in the file;
  // the error and the range not yet on its way to the disk are shared.
  std::mutex mutex_;
  std::uint64_t appendAt_ = 0;
  std::uint64_t unsentBegin_ = UINT64_MAX;
  std::uint64_t unsentEnd_ = 0;
};

// Bytes written between two starts of their writeback.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{1} << 20;

// The disk gets the bytes while the rest is made, so that the sync before
// publishing waits for little more than the last of them.
void PosixOutput::noteWritten(std::uint64_t offset, std::size_t length) {
  std::uint64_t begin = 0, end = 0;
  {
    const std::lock_guard lock(mutex_);
    unsentBegin_ = std::min(unsentBegin_, offset);
    unsentEnd_ = std::max(unsentEnd_, offset + length);
    if (unsentEnd_ - unsentBegin_ < kWritebackBytes) return;
    begin = std::exchange(unsentBegin_, UINT64_MAX);
    end = std::exchange(unsentEnd_, 0);
  }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  // Only a start: a failure shows in the sync, which waits for every byte.
  (void)::sync_file_range(fd_, static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)begin, (void)end;
#endif
}

PosixOutput::~PosixOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempName_.empty()) ::unlinkat(folderFd_, tempName_.c_str(), 0);
  registration_.clear();
  ::close(folderFd_);
}

std::size_t PosixOutput::nameMax() const {
  const long limit = ::fpathconf(folderFd_, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::optional<OutputError> PosixOutput::create(bool allowUnnamed) {
  struct stat folderInfo {};
  if (::fstat(folderFd_, &folderInfo) != 0) return SystemError(OutputStep::Create, errno);
  folderId_ = std::to_string(folderInfo.st_dev) + ":" + std::to_string(folderInfo.st_ino);
  if (target_.name.size() > nameMax()) return SystemError(OutputStep::Create, ENAMETOOLONG);

  // Made with the final permissions from the start (less the umask, for new
  // files), so no one else can open it in the meantime.
  const mode_t mode = target_.existing ? (target_.existing->st_mode & 0777) : 0666;
  if (allowUnnamed) {
    fd_ = RetryOnInterrupt(
        [&] { return ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
    if (fd_ < 0 && !UnnamedUnsupported(errno)) return SystemError(OutputStep::Create, errno);
  }
  if (fd_ < 0) {
    if (auto error = createNamed(mode)) return error;
  }
  if (target_.existing) keepOwnerAndMode();
  return std::nullopt;
}

std::optional<OutputError> PosixOutput::createNamed(mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const TempCreation creation;
    if (!creation.allowed()) return SystemError(OutputStep::Create, EINTR);
    tempName_ = TemporaryName(target_.name, nameMax());
    registration_.set(folderFd_, tempName_.c_str());
    fd_ = RetryOnInterrupt([&] {
      return ::openat(folderFd_, tempName_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    });
    if (fd_ >= 0) return std::nullopt;
    const int code = errno;
    registration_.clear();
    tempName_.clear();
    if (code != EEXIST) return SystemError(OutputStep::Create, code);
  }
  return SystemError(OutputStep::Create, EEXIST);
}

// The replaced file's owner where we may give it (root may; anyone may pick
// a group they belong to), then its permission bits: a private print stays
// private. Set-id bits are not carried over to new contents.
void PosixOutput::keepOwnerAndMode() {
  const struct stat& old = *target_.existing;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  }
  (void)::fchmod(fd_, old.st_mode & 0777);
}

bool PosixOutput::write(std::span<const std::uint8_t> bytes) {
  if (failed() || published_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = RetryOnInterrupt(
        [&] { return ::write(fd_, bytes.data() + done, bytes.size() - done); });
    if (put < 0) return fail(SystemError(OutputStep::Write, errno));
    if (put == 0) return fail(SystemError(OutputStep::Write, ENOSPC));
    done += static_cast<std::size_t>(put);
  }
  noteWritten(std::exchange(appendAt_, appendAt_ + bytes.size()), bytes.size());
  return true;
}

bool PosixOutput::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (failed() || published_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto at = static_cast<off_t>(offset + done);
    if (at < 0) return fail(SystemError(OutputStep::Write, EFBIG));
    const ssize_t put = RetryOnInterrupt(
        [&] { return ::pwrite(fd_, bytes.data() + done, bytes.size() - done, at); });
    if (put < 0) return fail(SystemError(OutputStep::Write, errno));
    if (put == 0) return fail(SystemError(OutputStep::Write, ENOSPC));
    done += static_cast<std::size_t>(put);
  }
  noteWritten(offset, bytes.size());
  return true;
}

bool PosixOutput::sync() {
  if (error_) return false;
  if (::fsync(fd_) != 0) return fail(SystemError(OutputStep::Sync, errno));
  return true;
}

// Renames within one folder unless the new name exists: 0, or the errno.
// EINVAL or ENOSYS where the system or the file system cannot refuse so.
int RenameNoReplace(int folderFd, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
#else
  (void)folderFd, (void)from, (void)to;
  return ENOSYS;
#endif
}

int PosixOutput::linkUnnamed(const std::string& name) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int code = errno;
  // Without /proc, only a privileged process may link a descriptor.
  if (code == ENOENT && ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return code;
}

bool PosixOutput::publishNew() {
  const char* name = target_.name.c_str();
  int code = 0;
  if (tempName_.empty()) {
    code = linkUnnamed(target_.name);
  } else if (const int renamed = RenameNoReplace(folderFd_, tempName_.c_str(), name);
             renamed != EINVAL && renamed != ENOSYS) {
    code = renamed;
  } else if (::linkat(folderFd_, tempName_.c_str(), folderFd_, name, 0) == 0) {
    ::unlinkat(folderFd_, tempName_.c_str(), 0);  // the link to keep is made
  } else {
    code = errno;
  }
  if (code == EEXIST) return fail(Refused(OutputStep::Publish, OutputRefusal::Exists, EEXIST));
  if (code != 0) return fail(SystemError(OutputStep::Publish, code));
  tempName_.clear();
  return true;
}

bool PosixOutput::publishReplacing() {
  // What is there now may not be what was there when the output was begun.
  struct stat now {};
  if (::fstatat(folderFd_, target_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISLNK(now.st_mode)) {
    if (auto refusal = RefuseKind(OutputStep::Publish, now.st_mode)) return fail(*refusal);
  }
  if (tempName_.empty()) {
    // An unnamed file cannot be renamed: it takes the target's replacement
    // name first. One found there was left by a writer killed between its
    // link and its rename (or is another writer's, a moment from its rename,
    // which then fails: the later file wins either way).
    const TempCreation creation;
    if (!creation.allowed()) return fail(SystemError(OutputStep::Publish, EINTR));
    tempName_ = ReplacementName(target_.name, nameMax());
    registration_.set(folderFd_, tempName_.c_str());
    int code = EEXIST;
    for (int attempt = 0; attempt < 3 && code == EEXIST; ++attempt) {
      code = linkUnnamed(tempName_);
      if (code == EEXIST) ::unlinkat(folderFd_, tempName_.c_str(), 0);
    }
    if (code != 0) {
      registration_.clear();
      tempName_.clear();
      return fail(SystemError(OutputStep::Publish, code));
    }
  }
  if (::renameat(folderFd_, tempName_.c_str(), folderFd_, target_.name.c_str()) != 0) {
    const int code = errno;
    // Gone: another writer of the target took the name over, and what is
    // there now is its file, not ours to remove.
    if (code == ENOENT) tempName_.clear();
    return fail(SystemError(OutputStep::Publish, code));
  }
  tempName_.clear();
  return true;
}

bool PosixOutput::publish() {
  if (error_ || published_) return false;
  const bool done = mode_ == OutputMode::New ? publishNew() : publishReplacing();
  registration_.clear();
  if (!done) return false;
  published_ = true;
  ::close(fd_);  // the data was synced, or the caller chose not to
  fd_ = -1;
  return true;
}

bool PosixOutput::syncFolder() {
  if (error_) return false;
  // Some file systems cannot sync a folder; their names are as safe as they get.
  if (::fsync(folderFd_) != 0 && errno != EINVAL)
    return fail(SystemError(OutputStep::Sync, errno));
  return true;
}

}  // namespace

std::unique_ptr<Output> CreatePosixOutput(const std::string& targetPath, OutputMode mode,
                                          OutputError& error, bool allowUnnamed) {
  error = {};
  Target target;
  if (auto refusal = ResolveTarget(targetPath, mode, target)) {
    error = *refusal;
    return nullptr;
  }
  const int folderFd = RetryOnInterrupt(
      [&] { return ::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (folderFd < 0) {
    error = SystemError(OutputStep::Create, errno);
    return nullptr;
  }
  auto output = std::make_unique<PosixOutput>(folderFd, std::move(target), mode);
  if (auto failure = output->create(allowUnnamed)) {
    error = *failure;
    return nullptr;
  }
  return output;
}

}  // namespace corvane
