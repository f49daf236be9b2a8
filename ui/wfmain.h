// The frame window: menu bar, MDI client, the cover sheet over it and the
// status strip along the bottom, all placed by hand on every size change.
// Image files dropped on it open as if chosen in the Open dialog.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <cstdint>

#include "ui/app_state.h"
#include "ui/cover.h"
#include "ui/file_dialogs.h"
#include "ui/qt_platform.h"
#include "ui/ui_state.h"

class QMdiArea;

namespace corvane::ui {

class StatusPanel;

class FrameWindow : public QMainWindow {
 public:
  // Builds the frame with all its children; the caller shows it.
  FrameWindow(AppState& state, QtPlatform& platform);
  // The image windows go first: they still see the state they were made with.
  ~FrameWindow() override;

  AppState& state() { return state_; }
  QtPlatform& platform() { return platform_; }
  UiState& ui() { return ui_; }

  // How the Open and Save As dialogs are run; tests answer them here.
  const FileDialogRunner& fileDialogRunner() const { return runFileDialog_; }
  void setFileDialogRunner(FileDialogRunner run) { runFileDialog_ = std::move(run); }

  // The client area below the menu bar, in whose coordinates the children
  // are laid out.
  QWidget* client() const { return client_; }
  QMdiArea* mdiClient() const { return mdiClient_; }
  StatusPanel* timePanel() const { return timePanel_; }
  StatusPanel* filePanel() const { return filePanel_; }
  // The cover sheet, or null once it is gone.
  CoverWindow* cover() const { return cover_; }

  // Height of the status strip, the style's title-bar height read once.
  std::int16_t captionHeight() const { return iCaptionWidth_; }
  std::uint16_t mainWidth() const { return MainWidth_; }
  std::uint16_t mainHeight() const { return MainHeight_; }

  // Takes the cover sheet away for good; nothing happens once it is gone.
  void removeCover();

  // Opens each of `paths` in turn as Open would, once the event loop runs
  // again.
  void openLater(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void createChildren();
  void layOutChildren(QSize clientSize);

  AppState& state_;
  QtPlatform& platform_;
  UiState ui_;
  FileDialogRunner runFileDialog_ = ExecFileDialog;
  QWidget* client_ = nullptr;
  QMdiArea* mdiClient_ = nullptr;
  QPointer<CoverWindow> cover_;
  StatusPanel* timePanel_ = nullptr;
  StatusPanel* filePanel_ = nullptr;
  std::int16_t iCaptionWidth_ = 0;
  std::uint16_t MainWidth_ = 0;
  std::uint16_t MainHeight_ = 0;
};

}  // namespace corvane::ui
