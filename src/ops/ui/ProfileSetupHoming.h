#pragma once

#include <QWidget>

#include <memory>

#include "ops/ProfileHoming.h"

class CDriveBase;
class CDriveActionQueue;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The "Homing" tab of the profile view: the drive's homing parameters.
class CProfileSetupHoming : public QWidget {
  Q_OBJECT
 public:
  explicit CProfileSetupHoming(QWidget* parent = nullptr);
  ~CProfileSetupHoming() override;

  // Null leaves the page empty and idle.
  void SetDrive(CDriveBase* drive);
  // Re-reads the drive's values and shows them.
  void Refresh();
  // Takes the fields and writes them; false (with a message shown) when a field is not valid.
  bool Apply();
  // Waits for the posted exchanges and shows their results (for tests).
  void Settle();

  HomingSettings Shown() const { return m_shown; }

 private:
  bool TakeFields(HomingSettings& settings);
  void ShowSettings(const HomingSettings& settings);
  void UpdateEnabling();
  void Tick();

  CDriveBase* m_drive = nullptr;
  HomingSettings m_shown;
  QComboBox* m_moveType;
  QComboBox* m_autoHome;
  QComboBox* m_direction;
  QLineEdit* m_acceleration;
  QLineEdit* m_velocity;
  QLineEdit* m_deceleration;
  QLineEdit* m_offset;
  QLineEdit* m_followUp;
  QLabel* m_picture;
  QLabel* m_reminder;
  QLabel* m_status;
  QPushButton* m_apply;
  QPushButton* m_refresh;
  QTimer* m_timer;
  std::unique_ptr<CDriveActionQueue> m_queue;
};
