// The program's icon, drawn rather than stored.
#pragma once

#include <QIcon>

namespace corvane::ui {

// A 32 x 32 picture of fingerprint ridges. Needs a QGuiApplication.
QIcon MakeAppIcon();

}  // namespace corvane::ui
