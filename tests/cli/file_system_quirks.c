/* Preloaded into the tool by the command-line cases to stand for file
 * systems other than the one the tests run on:
 *   CORVANE_QUIRK_NO_UNNAMED=1    every open with O_TMPFILE fails as it does
 *                                 where unnamed files are not supported, so
 *                                 the writer falls back to named temporaries;
 *   CORVANE_QUIRK_SLOW_SYNC_MS=N  every fsync first sleeps N ms, as on a slow
 *                                 disk, which holds a write open long enough
 *                                 for a case to catch it in the middle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef int (*OpenAt)(int, const char*, int, ...);
typedef int (*Sync)(int);

static int Forward(const char* symbol, int folder, const char* path, int flags, mode_t mode) {
  const char* refuse = getenv("CORVANE_QUIRK_NO_UNNAMED");
  if ((flags & O_TMPFILE) == O_TMPFILE && refuse != NULL && *refuse == '1') {
    errno = EOPNOTSUPP;
    return -1;
  }
  const OpenAt next = (OpenAt)dlsym(RTLD_NEXT, symbol);
  return next(folder, path, flags, mode);
}

static mode_t ModeOf(int flags, va_list arguments) {
  const int takesMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  return takesMode ? (mode_t)va_arg(arguments, int) : 0;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Forward("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Forward("openat64", folder, path, flags, mode);
}

int fsync(int fd) {
  const char* delay = getenv("CORVANE_QUIRK_SLOW_SYNC_MS");
  if (delay != NULL) {
    const long ms = strtol(delay, NULL, 10);
    const struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  const Sync next = (Sync)dlsym(RTLD_NEXT, "fsync");
  return next(fd);
}
