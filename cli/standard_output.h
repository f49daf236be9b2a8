// Everything the tool prints on standard output goes through here, so that
// a failed write is never mistaken for success: the first error is kept, and
// at the end standard output is flushed and closed and the run fails with
// "write error: REASON" if any of it did not get through (a full disk, a
// closed pipe whose SIGPIPE is ignored, /dev/full).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::cli {

// Both return false once standard output has failed.
bool PrintOut(std::string_view text);
bool WriteOut(std::span<const std::uint8_t> bytes);

// "write error: REASON" for a caller that reports the failure itself (as the
// failure of the file it was writing); the closing check then says no more
// about it.
std::string TakeStandardOutputFailure();

// Flushes and closes standard output. Returns `status`, or 1 after saying
// "corvane-cli: write error: REASON" when any output was lost.
int FinishStandardOutput(int status);

}  // namespace corvane::cli
