/*
 * Runs the open and save file dialogs. Execute first offers the request to a modal answerer, if
 * one is installed, and goes on to Qt's file dialog when that gives no answer. Either way the
 * chosen name ends up in fileName_, which also carries the proposed name in.
 */
#include "platform/ui/Dialogs.h"

#include <QFileDialog>
#include <QStringList>
#include <optional>

#include "platform/os/Paths.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiPrivate.h"

namespace {

// "bin|*.bin|Text|*.txt;*.log" -> "bin (*.bin)", "Text (*.txt *.log)".
QStringList NameFilters(const std::string& filter) {
  QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  QStringList out;
  // Stops before a last part that has no partner, so "bin|*.bin|Text" gives one filter; an empty
  // string splits into one empty part and gives none.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + patterns.trimmed() + QStringLiteral(")");
  }
  return out;
}

// A dot counts only after the last separator: "out.v2/data" has no extension, since its dot is at
// 3 and its slash at 6.
bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetDefaultExt(const std::string& ext) {
  defaultExt_ = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
}

bool TOpenDialog::Execute() {
  // Counted only on the UI thread, because the counter behind TModalBoxScope has no lock; the
  // optional keeps the scope open until Execute returns.
  std::optional<TModalBoxScope> open;
  if (Application && Application->IsUiThread()) open.emplace();
  if (HasModalAnswerer()) {
    TModalRequest request{ClassName(), title_, fileName_, nullptr, this};
    // The answerer can change fileName_ through the dialog pointer, so the name is tested only
    // after it returns.
    if (std::optional<TModalResult> answer = AskModalAnswerer(request)) {
      if (*answer != mrOk || fileName_.empty()) return false;
      if (!defaultExt_.empty() && !HasExtension(fileName_)) fileName_ += "." + defaultExt_;
      return true;
    }
  }
  if (!Application || !Application->IsUiThread()) return false;
  QFileDialog dialog(nullptr, ToQt(title_));
  dialog.setAcceptMode(Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Saving() ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Relative names are the program's, not the working folder's: the dialog starts there.
  dialog.setDirectory(ToQt(plat::ResolvePath(initialDir_.empty() ? plat::ProgramFolder() : initialDir_)));
  const QStringList filters = NameFilters(filter_);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dialog.selectNameFilter(filters[filterIndex_ - 1]);
  }
  if (!defaultExt_.empty()) dialog.setDefaultSuffix(ToQt(defaultExt_));
  // A proposed name with a pattern ("*.csv") only filters; a plain name is proposed in the
  // starting folder, a path in its own.
  if (!fileName_.empty() && fileName_.find('*') == std::string::npos) {
    const bool plain = fileName_.find_first_of("/\\:") == std::string::npos;
    dialog.selectFile(ToQt(plain ? fileName_ : plat::ResolvePath(fileName_)));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName_ = FromQt(dialog.selectedFiles().front());
  return true;
}
