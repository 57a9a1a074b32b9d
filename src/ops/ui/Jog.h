#pragma once

#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/ui/DialogPosition.h"

class CDriveBase;
class CDriveActionQueue;
class CSettingsStore;
class CTrackingTask;
class DStatic;
class QButtonGroup;
class QLineEdit;
class QTimer;

// A button that jogs while it is held: pressed starts, and releasing it, dragging the mouse
// off it, Space released or losing the focus stops. Moving back onto it does not restart.
class DJogButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
  bool IsJogging() const { return m_jogging; }

 signals:
  void jogStarted();
  void jogStopped();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Begin();
  void End();
  bool m_jogging = false;
};

// "Jog": turns the motor at the chosen rate while "CW" or "CCW" is held.
class CJog : public CPlacedDialog {
  Q_OBJECT
 public:
  struct Hooks {
    // The status panel's hardware and software enable states.
    std::function<std::pair<int, int>()> enableStates;
    // Refreshes the main view after a write.
    std::function<void()> refreshMainView;
  };
  CJog(CDriveBase& drive, CSettingsStore* settings, Hooks hooks, QWidget* parent = nullptr);
  ~CJog() override;

  int JogRate() const { return m_rate; }
  int MaximumRate() const { return m_maximum; }
  // Waits until every posted exchange has been made and its reply shown (for tests).
  void Settle();

 protected:
  void done(int result) override;

 private:
  void Refresh();
  bool TakeRate();
  void ChooseMode(int choice);
  void Press(int direction);
  void Release();
  void Tick();
  void ShowModeChoice(std::optional<int> choice);

  CDriveBase& m_drive;
  CSettingsStore* m_settings;
  Hooks m_hooks;
  int m_rate;
  int m_maximum;
  QLineEdit* m_rateEdit;
  QButtonGroup* m_modes;
  DJogButton* m_cw;
  DJogButton* m_ccw;
  QPushButton* m_enable;
  DStatic* m_modeWarning;
  DStatic* m_enableWarning;
  QLineEdit* m_position;
  QLineEdit* m_velocity;
  QTimer* m_timer;
  // Declared last: destroyed first, before the members their replies touch.
  std::unique_ptr<CTrackingTask> m_tracking;
  std::unique_ptr<CDriveActionQueue> m_queue;
};

// The "Jog" menu command.
void OpenJog(QWidget* parent, CDriveBase& drive, CSettingsStore* settings, CJog::Hooks hooks);
