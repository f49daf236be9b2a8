/*
 * Builds Qt's Open and Save As dialogs and turns the user's answer into a path and a filter number
 * counted from 1. AskFileName has MakeFileDialog prepare the dialog, hands it to the caller's
 * runner and reads the selection only after an accepted result. While the dialog runs, its
 * accept() holds back a name whose folder is missing.
 */
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace corvane::ui {
namespace {

QStringList Filters() {
  return {QLatin1String(kImageFilesFilter), QLatin1String(kCompressedFilter)};
}

}  // namespace

FileDialog::FileDialog(FileDialogKind kind, QWidget* owner) : QFileDialog(owner) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setWindowTitle(kind == FileDialogKind::Open ? QStringLiteral("Open") : QStringLiteral("Save As"));
  setNameFilters(Filters());
  setFilter(filter() & ~QDir::CaseSensitive);
}

// Returning before the base class call is what keeps the dialog open. A folder skips the test
// because QFileDialog::accept() then enters it instead of ending the dialog.
void FileDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const QFileInfo chosen(files.first());
    if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
      QMessageBox::warning(this, windowTitle(),
                           tr("%1\nPath not found.\nPlease verify the correct path was given.")
                               .arg(QDir::toNativeSeparators(chosen.absolutePath())));
      return;
    }
  }
  QFileDialog::accept();
}

int ExecFileDialog(FileDialog& dialog) { return dialog.exec(); }

std::unique_ptr<FileDialog> MakeFileDialog(FileDialogKind kind, QWidget* owner,
                                           const QString& initialPath, int filterIndex) {
  auto dialog = std::make_unique<FileDialog>(kind, owner);
  // The dialog keeps the filters as it shows them, so pick among its own.
  const QStringList filters = dialog->nameFilters();
  // The index counts from 1 and the list from 0: 2 picks filters[1], while 0 or 3 lies outside the
  // two filters and falls back to the first.
  dialog->selectNameFilter(filters.value(filterIndex - 1, filters.first()));
  if (initialPath.isEmpty()) {
    dialog->setDirectory(QDir::currentPath());
  } else {
    dialog->selectFile(initialPath);
  }
  return dialog;
}

std::optional<QString> AskFileName(FileDialogKind kind, QWidget* owner,
                                   const QString& initialPath, int& filterIndex,
                                   const FileDialogRunner& run) {
  const std::unique_ptr<FileDialog> dialog = MakeFileDialog(kind, owner, initialPath, filterIndex);
  if (run(*dialog) != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  const qsizetype chosenFilter = dialog->nameFilters().indexOf(dialog->selectedNameFilter());
  // A filter not found gives -1 and leaves the caller's index alone, as the early returns above
  // do.
  if (chosenFilter >= 0) filterIndex = static_cast<int>(chosenFilter) + 1;
  return files.first();
}

}  // namespace corvane::ui
