/*
 * Runs a modal save dialog seeded from two settings, a folder as text and a filter index as an
 * int. It writes both back only after an accepted choice. A stored filter index is clamped into
 * the list, so a stale index from a longer list selects the last filter.
 */
#include "base/ui/ExportFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

#include "base/SettingsStore.h"

std::optional<ExportChoice> AskExportPath(QWidget *parent, const QString &title,
                                          const QStringList &filters,
                                          const QString &defaultSuffix,
                                          CSettingsStore *settings,
                                          const ExportDialogKeys &keys) {
  std::string directory;
  int filter = 0;
  if (settings != nullptr) {
    settings->ExchangeText(ExchangeDirection::Load, keys.directory, directory);
    settings->ExchangeInt(ExchangeDirection::Load, keys.filter, filter);
  }
  filter = std::clamp(filter, 0, static_cast<int>(filters.size()) - 1);
  QFileDialog dialog(parent, title, QString::fromStdString(directory));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters[filter]);
  dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  // A selected filter that is not in the list makes indexOf return -1, which is kept at 0 here.
  ExportChoice choice{dialog.selectedFiles().front(),
                      std::max(0, static_cast<int>(filters.indexOf(
                                      dialog.selectedNameFilter())))};
  if (settings != nullptr) {
    // The folder of the chosen file is stored, not the file itself, so the next export starts
    // beside it.
    directory = QFileInfo(choice.path).absolutePath().toStdString();
    settings->ExchangeText(ExchangeDirection::Save, keys.directory, directory);
    settings->ExchangeInt(ExchangeDirection::Save, keys.filter,
                          choice.filterIndex);
  }
  return choice;
}
