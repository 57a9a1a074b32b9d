/*
 * Holds the Homing and Motion Tasks pages as tabs and opens on Motion Tasks. SetDrive hands the
 * drive to both pages, and Refresh and Leave do nothing until a drive is set. Leave offers to save
 * the motion tasks before it clears the drive with empty hooks.
 */
#include "ops/ui/ProfileConfigView.h"

#include "ops/ui/ProfileSetupHoming.h"

CProfileConfigView::CProfileConfigView(CSettingsStore* settings, QWidget* parent) : QTabWidget(parent) {
  m_homing = new CProfileSetupHoming(this);
  m_motionTasks = new CProfileMotionTasks(settings, this);
  addTab(m_homing, "Homing");
  addTab(m_motionTasks, "Motion Tasks");
  setCurrentWidget(m_motionTasks);
}

void CProfileConfigView::SetDrive(CDriveBase* drive, CDriveSettings* snapshot, CProfileMotionTasks::Hooks hooks) {
  m_drive = drive;
  m_homing->SetDrive(drive);
  m_motionTasks->SetDrive(drive, snapshot, std::move(hooks));
}

void CProfileConfigView::Refresh(bool tasksCleared) {
  if (m_drive == nullptr) return;
  m_homing->Refresh();
  m_motionTasks->Refresh(tasksCleared);
}

void CProfileConfigView::Leave() {
  if (m_drive == nullptr) return;
  m_motionTasks->OfferSaveBeforeLeaving();
  SetDrive(nullptr, nullptr, {});
}
