// The list of open image windows at the foot of the "&Windows" popup.
#pragma once

class QMdiArea;
class QMenu;

namespace corvane::ui {

// Replaces the list that `menu` shows after its own items with the image
// windows of `area`, in the order they were opened: a separator, then
// "&1 caption", "&2 caption" and so on, the current window checked. Choosing
// one activates that window, restoring it if it is minimized. With no image
// window the popup has its own items only. Called each time it opens.
void ListWindowsInMenu(QMenu& menu, QMdiArea& area);

}  // namespace corvane::ui
