/*
 * Saves a window's top-left corner as two integer settings per name and later puts the window back
 * there, skipping positions that lie on no attached screen. CPlacedDialog restores its position
 * once its settings are set. It then saves on each move while visible and on every hide, so the
 * last place is kept whether the dialog is moved or closed.
 */
#include "base/ui/DialogPosition.h"

#include <QGuiApplication>
#include <QWidget>

#include <optional>
#include <string>

#include "base/SettingsStore.h"

namespace {

std::string Key(std::string_view name, char axis) { return std::string(name) + axis; }

// The template carries the keys with empty values until a position was first stored.
std::optional<int> ReadCoordinate(CSettingsStore& settings, const std::string& key) {
  const std::optional<std::string> text = settings.GetValue(key);
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  settings.ExchangeInt(ExchangeDirection::Load, key, value);
  return value;
}

}  // namespace

void RestoreWindowPosition(QWidget& window, CSettingsStore* settings, std::string_view name) {
  if (settings == nullptr) return;
  const std::optional<int> x = ReadCoordinate(*settings, Key(name, 'X'));
  const std::optional<int> y = ReadCoordinate(*settings, Key(name, 'Y'));
  // Both coordinates are needed; a half-stored position is ignored.
  if (!x || !y) return;
  const QPoint position(*x, *y);
  // Only the top-left point is tested, so a window may still open partly off screen.
  if (QGuiApplication::screenAt(position) == nullptr) return;
  window.move(position);
}

void StoreWindowPosition(const QWidget& window, CSettingsStore* settings, std::string_view name) {
  if (settings == nullptr) return;
  QPoint position = window.pos();
  settings->ExchangeInt(ExchangeDirection::Save, Key(name, 'X'), position.rx());
  settings->ExchangeInt(ExchangeDirection::Save, Key(name, 'Y'), position.ry());
}

CPlacedDialog::CPlacedDialog(std::string_view positionName, QWidget* parent)
    : QDialog(parent), m_positionName(positionName) {}

void CPlacedDialog::SetSettings(CSettingsStore* settings) {
  m_settings = settings;
  RestoreWindowPosition(*this, m_settings, m_positionName);
}

void CPlacedDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Moves made while the dialog is hidden are not stored, so only places the operator saw are
  // kept.
  if (isVisible()) StoreWindowPosition(*this, m_settings, m_positionName);
}

void CPlacedDialog::hideEvent(QHideEvent* event) {
  StoreWindowPosition(*this, m_settings, m_positionName);
  QDialog::hideEvent(event);
}
