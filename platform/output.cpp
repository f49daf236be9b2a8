/*
 * Puts an OutputError into words: a refusal has its own fixed wording, and everything else takes
 * the system's text for the errno code. OutputErrorText builds on OutputErrorReason and adds which
 * step failed.
 */
#include "platform/output.h"

#include <cstring>

namespace corvane {

std::string OutputErrorReason(const OutputError& error) {
  switch (error.refusal) {
    case OutputRefusal::None: break;
    case OutputRefusal::Exists: return "already exists";
    case OutputRefusal::Folder: return "is a folder";
    case OutputRefusal::Device: return "is a device, not a regular file; not replaced";
    case OutputRefusal::Fifo: return "is a FIFO, not a regular file; not replaced";
    case OutputRefusal::Socket: return "is a socket, not a regular file; not replaced";
    case OutputRefusal::DanglingLink: return "is a symbolic link to a file that does not exist";
  }
  return std::strerror(error.code);
}

std::string OutputErrorText(const OutputError& error) {
  // Refusals carry no step prefix: a target found to exist reads "already exists" whether that
  // came out at Create or at Publish.
  if (error.refusal != OutputRefusal::None) return OutputErrorReason(error);
  const std::string reason = OutputErrorReason(error);
  switch (error.step) {
    case OutputStep::None: return "no error";
    case OutputStep::Create: return "cannot create the output file: " + reason;
    case OutputStep::Write:
    case OutputStep::Sync: return "cannot write the output file: " + reason;
    case OutputStep::Publish: return "cannot give the output file its name: " + reason;
  }
  // Reached only by a step value outside the enum.
  return reason;
}

}  // namespace corvane
