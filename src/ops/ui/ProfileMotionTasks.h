#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

#include "base/WorkerThread.h"
#include "ops/MotionTaskEditing.h"

class CDriveBase;
class CDriveActionQueue;
class CMotionTaskPlotView;
class CSettingsStore;
class CTrackingTask;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The "Motion Tasks" tab of the profile view: the list of all task slots, the editor of the
// selected task, its profile plot, saving, starting and stopping, and the tracking of the
// running task and the position.
class CProfileMotionTasks : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    // The status panel's hardware and software enable states.
    std::function<std::pair<int, int>()> enableStates;
    std::function<void()> refreshMainView;
  };

  CProfileMotionTasks(CSettingsStore* settings, QWidget* parent = nullptr);
  ~CProfileMotionTasks() override;

  // Loads the tables from the snapshot when it holds every task, else reads every task from
  // the drive (with "Task Progress"). Null drive: the page is empty and idle. A save stores
  // what the drive read back in the snapshot too.
  void SetDrive(CDriveBase* drive, CDriveSettings* snapshot, Hooks hooks);
  // Reloads both tables and the input settings, keeping the selection; after the drive's
  // tasks were cleared the selected task's edit goes too.
  void Refresh(bool tasksCleared = false);
  bool HasUnsavedChanges() const;
  // Before the page is left: offers to save unsaved changes. The page may be left either way.
  void OfferSaveBeforeLeaving();

  // For the tests and the tool's own checks.
  void SelectTask(int number);
  int SelectedTask() const { return m_selected; }
  const CMotionTaskTable& Edited() const { return m_tables.edited; }
  const CMotionTaskTable& Reference() const { return m_tables.reference; }
  QTreeWidget* List() const { return m_list; }
  QString AssociatedText() const;
  QString RunningText() const;
  QString PositionText() const;
  bool StartEnabled() const;
  bool SaveEnabled() const;
  void SetField(const QString& name, const QString& text);
  void Save() { OnSave(); }
  // Waits for the posted drive exchanges and handles their replies.
  void Settle();

 private:
  QWidget* BuildEditor();
  void BuildList();
  void UpdateRow(int number);
  void UpdateAllRows();
  QTreeWidgetItem* RowOf(int number) const;
  void FillCombo();
  void ShowFields(const MotionTaskEditTexts& texts, bool defined);
  MotionTaskEditTexts FieldTexts() const;
  bool TakeFields(bool report);
  void OnFieldEdited();
  void UpdateEnabling();
  void UpdateStartEnabling();
  void RebuildPlot();
  void ShowAssociated();
  void SwitchSelection(int number);
  // Reads the gearing and input settings, and with `readTasks` every task; false when a
  // read failed (the page is then disabled).
  bool LoadFromDrive(bool readTasks);
  void OnNew();
  void OnClear();
  void OnSave();
  void RunSave(bool disableFirst);
  void OnStart();
  void OnStop();
  void Tick();

  CSettingsStore* m_settings;
  CDriveBase* m_drive = nullptr;
  CDriveSettings* m_snapshot = nullptr;
  Hooks m_hooks;
  MotionTaskTables m_tables;
  MotionTaskInputSettings m_inputs;
  float m_pgeari = 1.0f;
  float m_pgearo = 1.0f;
  int m_selected = 0;
  bool m_showLinked = true;
  bool m_filling = false;
  bool m_saving = false;
  bool m_motionRunning = false;
  QString m_runningText;

  QTreeWidget* m_list;
  QComboBox* m_taskCombo;
  QComboBox* m_moveType;
  QComboBox* m_endCondition;
  QLineEdit* m_acceleration;
  QLineEdit* m_velocity;
  QLineEdit* m_deceleration;
  QLineEdit* m_position;
  QLabel* m_positionLabel;
  QLineEdit* m_dwell;
  QLineEdit* m_next;
  QPushButton* m_new;
  QPushButton* m_clear;
  QPushButton* m_save;
  QPushButton* m_start;
  QPushButton* m_stop;
  QCheckBox* m_linked;
  QLabel* m_running;
  QLabel* m_feedback;
  QLabel* m_associated;
  QLabel* m_absoluteNote;
  CMotionTaskPlotView* m_plot;
  QTimer* m_timer;
  CWorkerThread m_worker;  // loads and saves, one at a time under "Task Progress"
  // Declared last: destroyed first, before the members their replies touch.
  std::unique_ptr<CTrackingTask> m_tracking;
  std::unique_ptr<CDriveActionQueue> m_queue;
};
