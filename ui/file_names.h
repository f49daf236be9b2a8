// Paths as the menu commands see them: the extension that picks a reader or
// a conversion, and the bytes the platform opens.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "ui/ui_state.h"

namespace corvane::ui {

// The last three characters of `path`; none for a shorter path.
std::optional<QString> ExtensionOf(const QString& path);

// True when both paths have an extension and it is the same, whatever the
// letter case. A path without one matches no other.
bool SameExtension(const QString& a, const QString& b);

// kBitmapStyle for "BMP", kCompressedStyle for "WAV", in any letter case
// ("a.bmp" and "A.Bmp" are bitmaps), else kNoStyle.
FileStyle FileStyleOf(const QString& path);

// The path in the file system's own encoding.
std::string NativePath(const QString& path);

// The text of the box that turns away a file of no known kind; it holds the
// whole path, however long.
std::string SkipItText(const QString& path);

}  // namespace corvane::ui
