#include "ui/file_names.h"

#include <QFile>

namespace corvane::ui {

std::optional<QString> ExtensionOf(const QString& path) {
  if (path.size() < 3) return std::nullopt;
  return path.right(3);
}

bool SameExtension(const QString& a, const QString& b) {
  const std::optional<QString> first = ExtensionOf(a);
  return first.has_value() && first == ExtensionOf(b);
}

FileStyle FileStyleOf(const QString& path) {
  const std::optional<QString> extension = ExtensionOf(path);
  if (extension == QLatin1String("BMP")) return kBitmapStyle;
  if (extension == QLatin1String("WAV")) return kCompressedStyle;
  return kNoStyle;
}

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string SkipItText(const QString& path) {
  return "Can not open sourcefile:\n" + path.toStdString() + " \nskip it?";
}

}  // namespace corvane::ui
