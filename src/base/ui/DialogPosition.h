#pragma once

#include <QDialog>

#include <string>
#include <string_view>

class CSettingsStore;
class QWidget;

// Where a window was last put, under the settings keys "<name>X" and "<name>Y". Both do
// nothing without settings; a stored position on a screen that is no longer attached is
// ignored, since the window would open out of reach.
void RestoreWindowPosition(QWidget& window, CSettingsStore* settings, std::string_view name);
void StoreWindowPosition(const QWidget& window, CSettingsStore* settings, std::string_view name);

// A dialog that opens where the operator last put it.
class CPlacedDialog : public QDialog {
  Q_OBJECT

 public:
  CPlacedDialog(std::string_view positionName, QWidget* parent);

  // Restores the stored position; settings must outlive the dialog.
  void SetSettings(CSettingsStore* settings);

 protected:
  void moveEvent(QMoveEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  const std::string m_positionName;
  CSettingsStore* m_settings = nullptr;
};
