// The outcome of handling one file: done, failed (the file at fault and why,
// in plain words, for a line on standard error), or skipped on purpose (and
// why, for --verbose).
#pragma once

#include <string>
#include <utility>

namespace corvane::cli {

class [[nodiscard]] Status {
 public:
  Status() = default;  // done
  static Status Failed(std::string file, std::string reason) {
    Status status;
    status.file_ = std::move(file);
    status.reason_ = std::move(reason);
    return status;
  }
  static Status Skipped(std::string file, std::string reason) {
    Status status = Failed(std::move(file), std::move(reason));
    status.skipped_ = true;
    return status;
  }
  // A failure for want of memory, which the same file may not meet when
  // fewer run at once.
  static Status OutOfMemory(std::string file, std::string reason = "not enough memory") {
    Status status = Failed(std::move(file), std::move(reason));
    status.outOfMemory_ = true;
    return status;
  }

  bool ok() const { return reason_.empty(); }
  bool skipped() const { return skipped_; }
  bool outOfMemory() const { return outOfMemory_; }
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_;    // as messages name it (InputName, OutputName)
  std::string reason_;  // empty when done
  bool skipped_ = false;
  bool outOfMemory_ = false;
};

inline constexpr const char* kProgramName = "corvane-cli";

// "corvane-cli: scan7.bmp: not a BMP file"
std::string FailureLine(const Status& status);

// Writes "corvane-cli: FILE: NOTE" to stderr at once, for a file that was
// done but not quite as asked (a size target it could not reach).
void ReportNote(const std::string& file, const std::string& note);

// Writes "corvane-cli: REASON (see corvane-cli --help)" to stderr and returns
// the exit status of a command line that cannot be carried out, 2.
int UsageError(const std::string& reason);

// How a path is named in messages; "-" stands for a standard stream.
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

}  // namespace corvane::cli
