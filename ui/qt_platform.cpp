/*
 * Shows the platform layer's messages in Qt boxes and its panel texts in two status panels.
 * Messages go through the presenter given to the constructor, by default ShowMessageBox, which
 * runs the box that MakeMessageBox prepares.
 */
#include "ui/qt_platform.h"

#include <QMessageBox>

#include "ui/superwnd.h"
#include "ui/wait_cursor.h"

namespace corvane::ui {
namespace {

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& title,
                                            MessageStyle style) {
  auto box = std::make_unique<QMessageBox>(IconOf(style.icon), QString::fromStdString(title),
                                           QString::fromStdString(text), QMessageBox::Ok);
  // Messages name files, and a file's name is never markup.
  box->setTextFormat(Qt::PlainText);
  // The box has no parent, so application modality is what blocks the program's other windows
  // while it is up.
  box->setWindowModality(Qt::ApplicationModal);
  // Qt knows no box that holds the whole desktop; staying on top of every
  // other window comes nearest.
  if (style.modality == MessageModality::System)
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box;
}

void ShowMessageBox(const std::string& text, const std::string& title, MessageStyle style) {
  MakeMessageBox(text, title, style)->exec();
}

QtPlatform::QtPlatform(MessagePresenter presenter)
    : PosixPlatform(Options{.printMessages = false, .printPanels = false}),
      presenter_(std::move(presenter)) {}

void QtPlatform::attachPanels(StatusPanel* timePanel, StatusPanel* filePanel) {
  timePanel_ = timePanel;
  filePanel_ = filePanel;
}

void QtPlatform::showMessage(const std::string& text, const std::string& title,
                             MessageStyle style) {
  // The guard must live across the presenter call, which returns only once the message is
  // dismissed.
  const ArrowWhileAsking arrow;
  presenter_(text, title, style);
}

void QtPlatform::setPanelText(Panel panel, const std::string& text) {
  // The panels are held by QPointer, which turns null when a panel is destroyed, so a late text is
  // dropped and never reaches a dead widget. Any value but Panel::Time goes to the file panel.
  StatusPanel* target = panel == Panel::Time ? timePanel_.data() : filePanel_.data();
  if (target != nullptr) target->setText(QString::fromStdString(text));
}

}  // namespace corvane::ui
