#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

class CSettingsStore;
class QWidget;

// Where an export goes: the path the operator chose and the index of the filter
// it was chosen under (which decides the format when the name has no known
// ending).
struct ExportChoice {
  QString path;
  int filterIndex = 0;
};

// Keys under which an export dialog remembers its folder and filter between
// runs.
struct ExportDialogKeys {
  std::string directory;
  std::string filter;
};

// A save dialog that starts in the remembered folder with the remembered filter
// and stores both again once the operator chose; nothing when cancelled.
// settings may be null.
std::optional<ExportChoice> AskExportPath(QWidget *parent, const QString &title,
                                          const QStringList &filters,
                                          const QString &defaultSuffix,
                                          CSettingsStore *settings,
                                          const ExportDialogKeys &keys);
