#pragma once

#include <QTabWidget>

#include "ops/ui/ProfileMotionTasks.h"

class CDriveSettings;
class CProfileSetupHoming;
class CSettingsStore;

// "Profile Setup" of a drive: the "Homing" and "Motion Tasks" pages.
class CProfileConfigView : public QTabWidget {
  Q_OBJECT
 public:
  explicit CProfileConfigView(CSettingsStore* settings, QWidget* parent = nullptr);

  // Null stops the pages' pollers and empties them.
  void SetDrive(CDriveBase* drive, CDriveSettings* snapshot, CProfileMotionTasks::Hooks hooks);
  bool HasDrive() const { return m_drive != nullptr; }
  // After the snapshot was read again: both pages show the drive's settings anew.
  void Refresh(bool tasksCleared);
  // Leaving the view: offers to save unsaved motion tasks, then lets go of the drive.
  void Leave();

  CProfileSetupHoming* Homing() const { return m_homing; }
  CProfileMotionTasks* MotionTasks() const { return m_motionTasks; }

 private:
  CDriveBase* m_drive = nullptr;
  CProfileSetupHoming* m_homing;
  CProfileMotionTasks* m_motionTasks;
};
