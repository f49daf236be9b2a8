// The program's icon, drawn rather than stored: the frame shows it, and the
// build writes it out at the sizes desktops look for.
#pragma once

#include <QIcon>
#include <QImage>

#include <array>

namespace corvane::ui {

// The sizes, in pixels, the icon is installed at.
inline constexpr std::array<int, 6> kIconSizes = {16, 32, 48, 64, 128, 256};

// The picture of fingerprint ridges, `size` pixels square; drawn for 32 and
// scaled. Needs no application object.
QImage AppIconImage(int size);

// The icon at every size of kIconSizes. Needs a QGuiApplication.
QIcon MakeAppIcon();

}  // namespace corvane::ui
