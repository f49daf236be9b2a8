// Names of the program's window kinds. Each widget carries its kind as its
// object name, so tests and widget inspectors can find it.
#pragma once

namespace corvane::ui {

inline constexpr char kAppName[] = "Brindleshank";        // the frame; also menu and icon name
inline constexpr char kDisplayClass[] = "Display";        // an image window
inline constexpr char kPanelClass[] = "SuperStatic";      // a status panel
inline constexpr char kCoverClass[] = "Graph";            // the sheet over the MDI area

inline constexpr char kFrameCaption[] = "Corvane Compression";
inline constexpr char kMenuName[] = "BRINDLESHANK";

}  // namespace corvane::ui
