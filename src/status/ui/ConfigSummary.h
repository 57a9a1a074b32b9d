#pragma once

#include <QWidget>

#include <memory>

#include "status/ConfigSummaryData.h"

class CDriveBase;
class CSettingsStore;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// The summary list with its save button; Refresh reads the whole summary again from the drive
// on a worker, so the window never waits for the line.
class CConfigSummary : public QWidget {
  Q_OBJECT

 public:
  explicit CConfigSummary(QWidget* parent = nullptr);
  ~CConfigSummary() override;

  void SetDrive(CDriveBase* drive);
  void SetSettings(CSettingsStore* settings) { m_settings = settings; }
  void Refresh();
  bool Busy() const { return m_task != nullptr; }
  const ConfigSummaryData& Summary() const { return m_summary; }
  QTreeWidget* List() const { return m_list; }

  // Writes the file in the format its ending names, or else in the filter's format
  // (0 HTML, 1 CSV, 2 text); false with the message shown to the operator.
  bool SaveTo(const QString& path, int filterIndex, QString& error);

 private:
  void Save();
  void OnTimer();
  void Show(const ConfigSummaryData& summary);

  CDriveBase* m_drive = nullptr;
  CSettingsStore* m_settings = nullptr;
  std::unique_ptr<CConfigSummaryTask> m_task;
  ConfigSummaryData m_summary;
  QTreeWidget* m_list;
  QPushButton* m_refresh;
  QPushButton* m_save;
  QLabel* m_state;
  QTimer* m_timer;
};

// The "Configuration Summary" page of the main window.
class CConfigSummaryView : public QWidget {
  Q_OBJECT

 public:
  explicit CConfigSummaryView(QWidget* parent = nullptr);
  CConfigSummary* Dialog() const { return m_dialog; }

 private:
  CConfigSummary* m_dialog;
};
