// The Open and Save As dialogs. Both are Qt's own widget-based dialog, so
// they behave alike on every desktop and tests can answer them.
#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::ui {

enum class FileDialogKind { Open, SaveAs };

inline constexpr char kImageFilesFilter[] = "Image Files (*.BMP)";
inline constexpr char kCompressedFilter[] = " Compressed (*.WAV)";

// A dialog that, like the platform's, refuses a name in a folder that does
// not exist: it says so and stays open. Names of files that do not exist
// are taken, also by Open, whose caller then finds it cannot open them.
class FileDialog : public QFileDialog {
 public:
  FileDialog(FileDialogKind kind, QWidget* owner);

  void accept() override;
};

// Runs a prepared dialog and returns how it ended (QDialog::Accepted or
// Rejected). The program runs it modally; tests put their own answer here.
using FileDialogRunner = std::function<int(FileDialog&)>;
int ExecFileDialog(FileDialog& dialog);

// A dialog of `kind` over `owner`: both filters (matched without regard to
// letter case), filter `filterIndex` (from 1) chosen, and `initialPath` as
// the name it starts with, or the current folder when that is empty. Save As
// asks before it overwrites a file.
std::unique_ptr<FileDialog> MakeFileDialog(FileDialogKind kind, QWidget* owner,
                                           const QString& initialPath, int filterIndex);

// Runs the dialog through `run`. Returns the full path chosen, or none when
// the user cancelled; `filterIndex` becomes the filter the dialog ended on.
std::optional<QString> AskFileName(FileDialogKind kind, QWidget* owner,
                                   const QString& initialPath, int& filterIndex,
                                   const FileDialogRunner& run);

}  // namespace corvane::ui
