// Named temporary files that a fatal signal must not leave behind. An output
// that has to exist under a name of its own before it is complete registers
// that name here; on SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGXFSZ a handler
// unlinks every name registered, and nothing else, then lets the signal take
// its usual course (the process ends as killed by it, which shells report as
// 128 + the signal's number).
//
// The handler is installed with the first registration, and only for signals
// whose disposition is still the default: a program that handles a signal
// itself (an interpreter turning SIGINT into an exception) keeps its handler,
// and its own clean-up removes the file; one that ignores a signal (as for
// SIGXFSZ, to see a failed write instead) keeps ignoring it.
#pragma once

#include <cstddef>

namespace corvane {

// Longest name a slot holds; longer names are the file system's limit anyway.
inline constexpr std::size_t kMaxTempNameBytes = 255;

// The making of a registered file (its registration, then the call that
// creates or links it), during which a fatal signal handled on another
// thread waits for the file to exist so that it removes it, rather than
// finding nothing yet and letting the process die with the file made just
// after. Once the process is dying no creation is allowed: nothing more is
// made.
class TempCreation {
 public:
  TempCreation();
  TempCreation(const TempCreation&) = delete;
  TempCreation& operator=(const TempCreation&) = delete;
  ~TempCreation();

  // False when a fatal signal is being handled: make nothing.
  bool allowed() const { return allowed_; }

 private:
  bool allowed_;
};

class TempRegistration {
 public:
  TempRegistration() = default;
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;
  ~TempRegistration() { clear(); }

  // Registers `name` inside the folder open as `folderFd`, which must stay
  // open while registered. False when every slot is taken or the name is too
  // long; the file is then made all the same, only unprotected.
  bool set(int folderFd, const char* name);
  // The file has been renamed or removed: nothing to clean up any more.
  void clear();

 private:
  int slot_ = -1;
};

}  // namespace corvane
