/*
 * Holds the menu as constant tables and builds the Qt menu bar from them. Each action carries its
 * command number twice: in the closure that calls the handler, and as data, by which PopupOf later
 * finds the popup holding a command.
 */
#include "ui/menu_resource.h"

#include <QMenuBar>

#include <array>

namespace corvane::ui {
namespace {

// Texts are the program's own, spelling included.
constexpr std::array<MenuItemEntry, 3> kFileItems = {{
    {"&Open", kCmdOpen},
    {"Save &As", kCmdSaveAs},
    {"E&xit", kCmdExit},
}};
constexpr std::array<MenuItemEntry, 1> kOptionItems = {{
    {"&Commpression Factor", kCmdCompressFactor},
}};
constexpr std::array<MenuItemEntry, 4> kWindowsItems = {{
    {"&Cascade", kCmdCascade},
    {"&Tile", kCmdTile},
    {"Arrange &Icons", kCmdArrangeIcons},
    {"&Close all", kCmdCloseAll},
}};
constexpr std::array<MenuItemEntry, 1> kHelpItems = {{
    {"&About", kCmdAbout},
}};

// The entries are spans over the arrays above, so those must have static storage for MenuTable's
// result to stay valid.
constexpr std::array<MenuPopupEntry, 4> kPopups = {{
    {"&File", kFileItems},
    {"Option", kOptionItems},
    {"&Windows", kWindowsItems},
    {"&Help", kHelpItems},
}};

}  // namespace

std::span<const MenuPopupEntry> MenuTable() { return kPopups; }

void BuildMenuBar(QMenuBar& bar, const std::function<void(int)>& onCommand) {
  for (const MenuPopupEntry& popup : MenuTable()) {
    QMenu* menu = bar.addMenu(QString::fromLatin1(popup.title));
    for (const MenuItemEntry& item : popup.items) {
      QAction* action = menu->addAction(QString::fromLatin1(item.text));
      action->setData(static_cast<int>(item.command));
      const int command = item.command;
      // The closure copies the handler, so the caller's function object need not outlive this
      // call. With the bar as context, the connection ends when the bar is destroyed.
      QObject::connect(action, &QAction::triggered, &bar,
                       [onCommand, command] { onCommand(command); });
    }
  }
}

// For kCmdTile this returns the Windows popup. An action without data reads as 0, which is no
// command number.
QMenu* PopupOf(const QMenuBar& bar, MenuCommand command) {
  for (const QAction* popup : bar.actions()) {
    QMenu* menu = popup->menu();
    if (menu == nullptr) continue;
    for (const QAction* item : menu->actions())
      if (item->data().toInt() == command) return menu;
  }
  return nullptr;
}

}  // namespace corvane::ui
