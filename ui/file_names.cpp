#include "ui/file_names.h"

#include <QFile>

namespace corvane::ui {
namespace {

// Names keep the letter case they were given, and a user picks "print.bmp"
// as readily as "PRINT.BMP": extensions are the same whatever their case.
bool SameLetters(const std::optional<QString>& extension, const QString& other) {
  return extension.has_value() && extension->compare(other, Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QString> ExtensionOf(const QString& path) {
  if (path.size() < 3) return std::nullopt;
  return path.right(3);
}

bool SameExtension(const QString& a, const QString& b) {
  const std::optional<QString> second = ExtensionOf(b);
  return second.has_value() && SameLetters(ExtensionOf(a), *second);
}

FileStyle FileStyleOf(const QString& path) {
  const std::optional<QString> extension = ExtensionOf(path);
  if (SameLetters(extension, QStringLiteral("BMP"))) return kBitmapStyle;
  if (SameLetters(extension, QStringLiteral("WAV"))) return kCompressedStyle;
  return kNoStyle;
}

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string SkipItText(const QString& path) {
  return "Can not open sourcefile:\n" + path.toStdString() + " \nskip it?";
}

}  // namespace corvane::ui
