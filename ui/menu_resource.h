// The frame's menu: popups, item texts and the command numbers that every
// item hands to ProcMenuItem.
#pragma once

#include <functional>
#include <span>

class QMenu;
class QMenuBar;

namespace corvane::ui {

enum MenuCommand : int {
  kCmdOpen = 102,
  kCmdSaveAs = 104,
  kCmdExit = 117,
  kCmdCompressFactor = 120,
  kCmdCascade = 701,
  kCmdTile = 702,
  kCmdArrangeIcons = 703,
  kCmdCloseAll = 704,
  kCmdAbout = 806,
};

struct MenuItemEntry {
  const char* text;  // with its & mnemonic
  MenuCommand command;
};

struct MenuPopupEntry {
  const char* title;
  std::span<const MenuItemEntry> items;
};

// The popups of the menu bar, left to right.
std::span<const MenuPopupEntry> MenuTable();

// Fills `bar` from MenuTable(); every item calls `onCommand` with its number.
// Each action carries its number as data.
void BuildMenuBar(QMenuBar& bar, const std::function<void(int)>& onCommand);

// The popup of `bar` that holds `command`, or null.
QMenu* PopupOf(const QMenuBar& bar, MenuCommand command);

}  // namespace corvane::ui
