#include "ui/window_menu.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

namespace corvane::ui {
namespace {

// Marks the actions the list adds, so the next listing finds them.
constexpr char kListedWindow[] = "listedWindow";

// Digits 1 to 9 get a mnemonic; an ampersand in a path is shown as itself.
QString EntryText(qsizetype number, const QString& caption) {
  QString text = caption;
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  const QString prefix =
      number < 10 ? QStringLiteral("&%1 ").arg(number) : QStringLiteral("%1 ").arg(number);
  return prefix + text;
}

void Activate(QMdiArea& area, QMdiSubWindow& child) {
  if (child.isMinimized()) child.showNormal();
  area.setActiveSubWindow(&child);
}

}  // namespace

void ListWindowsInMenu(QMenu& menu, QMdiArea& area) {
  for (QAction* action : menu.actions()) {
    if (action->objectName() == QLatin1String(kListedWindow)) delete action;
  }
  const QList<QMdiSubWindow*> children = area.subWindowList(QMdiArea::CreationOrder);
  if (children.isEmpty()) return;
  menu.addSeparator()->setObjectName(QLatin1String(kListedWindow));
  const QMdiSubWindow* current = area.currentSubWindow();
  qsizetype number = 0;
  for (QMdiSubWindow* child : children) {
    QAction* entry = menu.addAction(EntryText(++number, child->windowTitle()));
    entry->setObjectName(QLatin1String(kListedWindow));
    // Only the current window is checkable, so the others show no empty box.
    entry->setCheckable(child == current);
    entry->setChecked(child == current);
    QObject::connect(entry, &QAction::triggered, &area,
                     [&area, window = QPointer<QMdiSubWindow>(child)] {
                       if (window) Activate(area, *window);
                     });
  }
}

}  // namespace corvane::ui
