#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "status/VariableBrowserData.h"

class CDriveApi;
class CSettingsStore;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

// The modeless variable browser: every PDID the drive lists, with its value read by the
// browser's worker, exportable as HTML, CSV, tab-separated text or VVF.
class CVariableBrowser : public QDialog {
  Q_OBJECT

 public:
  CVariableBrowser(CDriveApi& drive, CSettingsStore* settings, QWidget* parent = nullptr);
  ~CVariableBrowser() override;

  void Refresh();
  bool Busy() const { return m_task != nullptr; }
  QTableWidget* Table() const { return m_table; }
  const std::vector<VariableRow>& Rows() const { return m_rows; }
  QString ProgressText() const;
  // The format the extension names, or else the filter's (0 HTML, 1 CSV, 2 TXT, 3 VVF).
  bool ExportTo(const QString& path, int filterIndex, QString& error);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnTimer();
  void ShowRows(const std::vector<VariableRow>& rows);
  void Export();

  CDriveApi& m_drive;
  CSettingsStore* m_settings;
  std::unique_ptr<CVariableBrowserTask> m_task;
  std::vector<VariableRow> m_rows;
  QTableWidget* m_table;
  QCheckBox* m_hidden;
  QProgressBar* m_progress;
  QLabel* m_progressText;
  QPushButton* m_refresh;
  QPushButton* m_export;
  QTimer* m_timer;
};
