#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "base/TaskReaper.h"
#include "config/ui/RefreshDialog.h"

class CConfigSummary;
class CDriveOffline;
class CProfileConfigView;
class CSettingsStore;
class CTabbedPanelView;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

// "Add Offline Drive": steps through the configuration pages of a new offline drive, one tab
// at a time (motor, feedback, mechanics, drive setup ... digital outputs, homing, motion
// tasks, summary), with Back, Next, Finish and Cancel. Every step writes into the drive as the
// pages do for any drive; Finish keeps the drive, Cancel tells the caller to discard it.
class COfflineDriveWizard : public QDialog {
  Q_OBJECT

 public:
  COfflineDriveWizard(CDriveOffline& drive, CSettingsStore* settings, const ConfigMessageReporter& reporter,
                      QWidget* parent = nullptr);
  ~COfflineDriveWizard() override;

  int StepCount() const { return static_cast<int>(m_steps.size()); }
  int Step() const { return m_step; }
  QString StepName(int step) const { return m_steps.at(static_cast<size_t>(step)).name; }
  void GoTo(int step);

 public slots:
  void accept() override;
  void reject() override;

 private:
  struct StepEntry {
    QWidget* page;
    int tab;  // -1 for the summary
    QString name;
  };
  void AddTabbedSteps(CTabbedPanelView* view);
  void LeavePages(bool offerSave);

  CDriveOffline& m_drive;
  // Reads still running when a page is left end here, before the drive can go.
  CTaskReaper m_reaper;
  std::vector<CTabbedPanelView*> m_views;
  CProfileConfigView* m_profile = nullptr;
  CConfigSummary* m_summary = nullptr;
  std::vector<StepEntry> m_steps;
  int m_step = -1;
  QListWidget* m_stepList = nullptr;
  QStackedWidget* m_stack = nullptr;
  QLabel* m_heading = nullptr;
  QPushButton* m_back = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_finish = nullptr;
};
