#include "ui/single_instance.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane::ui {

QString DefaultLockPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return folder + QStringLiteral("/corvane.lock");
}

SingleInstanceLock::SingleInstanceLock(QString path) : path_(std::move(path)) {}

bool SingleInstanceLock::acquire() {
  lock_ = std::make_unique<QLockFile>(path_);
  // The lock of a running instance never goes stale by age; one left by a
  // crashed instance is recognised by its dead process and taken over.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  return lock_->error() != QLockFile::LockFailedError;
}

}  // namespace corvane::ui
