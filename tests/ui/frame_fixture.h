// A shown frame for tests of the image windows and the menu commands: its
// messages are recorded, its file dialogs answered from a queue, and the
// memory blocks its images take are counted.
#pragma once

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <sys/fsuid.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bmp_builder.h"
#include "ui/display.h"
#include "ui/menu_resource.h"
#include "ui/mnuproc.h"
#include "ui/qt_platform.h"
#include "ui/wfmain.h"

namespace corvane::ui::testing {

struct Shown {
  std::string text;
  std::string title;
  MessageStyle style;
};

// Knows which blocks are still taken, so a test can see an image freed.
class CountingPlatform : public QtPlatform {
 public:
  using QtPlatform::QtPlatform;

  std::size_t liveBlocks() const { return live_.size(); }

  void* allocateZeroed(std::size_t size) override {
    void* block = QtPlatform::allocateZeroed(size);
    if (block != nullptr) live_.insert(block);
    return block;
  }
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override {
    void* moved = QtPlatform::reallocate(block, oldSize, newSize);
    if (moved != nullptr) {
      live_.erase(block);
      live_.insert(moved);
    }
    return moved;
  }
  void release(void* block) override {
    live_.erase(block);
    QtPlatform::release(block);
  }

 private:
  std::set<void*> live_;
};

class TestFrame {
 public:
  explicit TestFrame(QSize clientSize = {800, 600}) {
    frame.setFileDialogRunner([this](FileDialog& dialog) { return answer(dialog); });
    platform.attachPanels(frame.timePanel(), frame.filePanel());
    frame.show();
    frame.resize(clientSize + (frame.size() - frame.client()->size()));
    if (!QTest::qWaitFor([&] { return frame.client()->size() == clientSize; }))
      qWarning("the frame did not take its size");
  }

  // Runs the command after queueing the paths its dialog is to return; an
  // empty path cancels the dialog.
  void command(int number, std::initializer_list<QString> answers = {}) {
    for (const QString& path : answers) pending.push_back(path);
    ProcMenuItem(frame, number);
  }
  DisplayWindow* open(const QString& path) {
    const qsizetype before = frame.mdiClient()->subWindowList().size();
    command(kCmdOpen, {path});
    if (frame.mdiClient()->subWindowList().size() == before) return nullptr;
    return frame.ui().hCurrentWnd.data();
  }
  void saveAs(const QString& path) { command(kCmdSaveAs, {path}); }
  // Save As onto a name that exists, the user having said yes to replacing it.
  void saveOver(const QString& path) {
    replaceConfirmed_ = true;
    saveAs(path);
    replaceConfirmed_ = false;
  }

  UiState& ui() { return frame.ui(); }
  QMdiArea& area() { return *frame.mdiClient(); }
  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    for (const Shown& message : messages) all.push_back(message.text);
    return all;
  }

  std::vector<Shown> messages;
  std::function<void(const Shown&)> onMessage;  // called as each message shows
  std::function<void()> onAnswered;             // called as each dialog is answered
  std::deque<QString> pending;
  AppState state;
  CountingPlatform platform{[this](const std::string& text, const std::string& title,
                                   MessageStyle style) {
    messages.push_back({text, title, style});
    if (onMessage) onMessage(messages.back());
  }};
  FrameWindow frame{state, platform};

 private:
  int answer(FileDialog& dialog) {
    if (pending.empty()) return QDialog::Rejected;
    const QString next = pending.front();
    pending.pop_front();
    if (next.isEmpty()) return QDialog::Rejected;
    if (replaceConfirmed_) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(next);
    dialog.accept();
    if (onAnswered) onAnswered();
    return dialog.result();
  }

  bool replaceConfirmed_ = false;
};

// For its lifetime, this thread's file accesses are checked as an ordinary
// user's: root may write anywhere, so a folder that refuses a user refuses
// root only this way (the file-system identity is per thread on Linux). The
// folders on the way must let others through (OpenToOthers).
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (root_) ::setfsuid(kNobody);
  }
  ~AsOrdinaryUser() {
    if (root_) ::setfsuid(0);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool root_ = ::geteuid() == 0;
};

// Lets anyone list and enter `folder`, as the ordinary user above must (who
// keeps root's groups).
inline bool OpenToOthers(const QString& folder) {
  return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::ExeOther);
}

inline QMdiSubWindow* ChildOf(const DisplayWindow& display) {
  return qobject_cast<QMdiSubWindow*>(display.parentWidget());
}

inline corvane::testing::Bytes FileBytes(const QString& path) {
  return corvane::testing::ReadDiskFile(path.toStdString());
}

inline bool WriteFile(const QString& path, const corvane::testing::Bytes& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// An 8-bit gray bitmap whose pixel at (x, y), counted from the top, is
// (x + 3 y) mod 256.
inline corvane::testing::Bytes GrayPattern(int width, int height) {
  corvane::testing::BmpPlan plan;
  plan.width = width;
  plan.rows = height;
  plan.palette = corvane::testing::GrayRamp();
  plan.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      plan.pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint32_t>((x + 3 * y) % 256);
  return corvane::testing::BuildBmp(plan);
}

inline QString Fingerprint(const char* name) {
  return QStringLiteral(CORVANE_FINGERPRINTS "/") + QLatin1String(name);
}

}  // namespace corvane::ui::testing
