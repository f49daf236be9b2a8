// Only one copy of the program runs at a time: the first holds a lock file,
// and later ones find it taken.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace corvane::ui {

// The lock in the user's runtime folder.
QString DefaultLockPath();

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(QString path);

  // False only when another running instance holds the lock. A lock that
  // cannot be made at all (an unwritable folder) does not keep the program
  // from starting.
  bool acquire();

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace corvane::ui
