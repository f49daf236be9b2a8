// The platform of the desktop program: memory, files and clock as on any
// POSIX system, messages in message boxes and panel texts in the frame's two
// status panels.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/posix_platform.h"

class QMessageBox;

namespace corvane::ui {

class StatusPanel;

// Shows one message and returns once the user has dismissed it. Tests put a
// recorder here so that nothing waits for a click.
using MessagePresenter =
    std::function<void(const std::string& text, const std::string& title, MessageStyle style)>;

// The box a message is shown in: the style's icon, one OK button, no owner.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& title,
                                            MessageStyle style);

// Runs MakeMessageBox's box modally.
void ShowMessageBox(const std::string& text, const std::string& title, MessageStyle style);

class QtPlatform : public PosixPlatform {
 public:
  explicit QtPlatform(MessagePresenter presenter = ShowMessageBox);

  // Where panel texts go; until then, and after the panels are gone, they
  // are dropped.
  void attachPanels(StatusPanel* timePanel, StatusPanel* filePanel);

  // Shows the box with the arrow cursor, even in the middle of an operation
  // that shows the hourglass.
  void showMessage(const std::string& text, const std::string& title,
                   MessageStyle style) override;
  void setPanelText(Panel panel, const std::string& text) override;

 private:
  MessagePresenter presenter_;
  QPointer<StatusPanel> timePanel_;
  QPointer<StatusPanel> filePanel_;
};

}  // namespace corvane::ui
