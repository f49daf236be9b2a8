// An output file being written: its bytes go to a file with no name yet (or,
// where the file system cannot make one, a hidden one) in the target's own
// folder, and the file takes the target's name only once it is complete and
// on disk. Until then the target is untouched, and an output dropped before
// it is published leaves nothing behind.
//
// Publishing is split into its steps so that a batch can take the slow ones
// off its critical path: `sync` makes the bytes durable, `publish` gives the
// file its name (atomically: the target is either the old file or the whole
// new one), `syncFolder` makes the name durable. `commit` does all three.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

enum class OutputMode {
  New,      // the target must not exist; publishing fails atomically if it does
  Replace,  // an existing regular file is replaced, keeping its mode and owner
};

enum class OutputStep : std::uint8_t { None, Create, Write, Sync, Publish };

// What refused an output before any system call failed.
enum class OutputRefusal : std::uint8_t {
  None,
  Exists,          // the target exists (OutputMode::New); code EEXIST
  Folder,          // the target is a folder; code EISDIR
  Device,          // a device, FIFO or socket is never replaced; code EPERM
  Fifo,
  Socket,
  DanglingLink,    // a symbolic link to nothing; code ENOENT
};

struct OutputError {
  OutputStep step = OutputStep::None;
  int code = 0;  // the errno value, 0 when all went well
  OutputRefusal refusal = OutputRefusal::None;

  explicit operator bool() const { return code != 0; }
};

// The reason in plain words, with the system's own where there is one:
// "already exists", "cannot create the output file: Permission denied".
std::string OutputErrorText(const OutputError& error);

// The reason alone, for a message that says itself which step failed: what
// refused the target ("is a FIFO, not a regular file; not replaced"), or the
// system's reason ("Permission denied").
std::string OutputErrorReason(const OutputError& error);

class Output {
 public:
  virtual ~Output() = default;  // an output not yet published is removed

  // Appends; false on failure (error() says why), after which the output
  // takes no more bytes.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Writes at `offset` from the file's start, leaving the append position
  // alone, so that rows can be placed as they are made.
  virtual bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

  virtual bool sync() = 0;
  virtual bool publish() = 0;
  virtual bool syncFolder() = 0;
  bool commit() { return sync() && publish() && syncFolder(); }

  virtual const OutputError& error() const = 0;
  // The folder the output is published in, as the file system names it:
  // outputs that share one need it synced once.
  virtual std::string folder() const = 0;
};

}  // namespace corvane
