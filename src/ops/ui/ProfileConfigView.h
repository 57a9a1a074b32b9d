#pragma once

#include <QTabWidget>

#include "ops/ui/ProfileMotionTasks.h"

class CMotionTaskTable;
class CProfileSetupHoming;
class CSettingsStore;

// "Profile Setup" of a drive: the "Homing" and "Motion Tasks" pages.
class CProfileConfigView : public QTabWidget {
  Q_OBJECT
 public:
  explicit CProfileConfigView(CSettingsStore* settings, QWidget* parent = nullptr);

  // Null stops the pages' pollers and empties them.
  void SetDrive(CDriveBase* drive, CMotionTaskTable* snapshot, CProfileMotionTasks::Hooks hooks);
  bool HasDrive() const { return m_drive != nullptr; }
  // Leaving the view: offers to save unsaved motion tasks, then lets go of the drive.
  void Leave();

  CProfileSetupHoming* Homing() const { return m_homing; }
  CProfileMotionTasks* MotionTasks() const { return m_motionTasks; }

 private:
  CDriveBase* m_drive = nullptr;
  CProfileSetupHoming* m_homing;
  CProfileMotionTasks* m_motionTasks;
};
