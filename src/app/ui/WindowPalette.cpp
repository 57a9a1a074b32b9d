/*
 * Builds a dark QPalette from a fixed table of role colours. It is applied to the whole
 * application only when the stored dark-palette flag is set. Each role has one colour for active
 * and inactive windows and another for disabled widgets.
 */
#include "app/ui/WindowPalette.h"

#include <QApplication>
#include <QColor>
#include <QStyleFactory>

#include "base/SettingsStore.h"

namespace {

struct RoleColour {
  QPalette::ColorRole role;
  QColor active;
  QColor disabled;
};

// Roles not in the table keep the colours of a default-constructed QPalette.
const RoleColour kDarkRoles[] = {
    {QPalette::Window, QColor(0x35, 0x37, 0x3b), QColor(0x35, 0x37, 0x3b)},
    {QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6), QColor(0x8a, 0x8a, 0x8a)},
    {QPalette::Base, QColor(0x24, 0x25, 0x28), QColor(0x2c, 0x2d, 0x30)},
    {QPalette::AlternateBase, QColor(0x2e, 0x30, 0x33), QColor(0x2e, 0x30, 0x33)},
    {QPalette::ToolTipBase, QColor(0x24, 0x25, 0x28), QColor(0x24, 0x25, 0x28)},
    {QPalette::ToolTipText, QColor(0xe6, 0xe6, 0xe6), QColor(0xe6, 0xe6, 0xe6)},
    {QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90), QColor(0x70, 0x70, 0x70)},
    {QPalette::Text, QColor(0xe6, 0xe6, 0xe6), QColor(0x8a, 0x8a, 0x8a)},
    {QPalette::Button, QColor(0x40, 0x42, 0x47), QColor(0x3a, 0x3c, 0x40)},
    {QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6), QColor(0x8a, 0x8a, 0x8a)},
    {QPalette::BrightText, QColor(0xff, 0x60, 0x60), QColor(0xff, 0x60, 0x60)},
    {QPalette::Light, QColor(0x55, 0x57, 0x5c), QColor(0x55, 0x57, 0x5c)},
    {QPalette::Midlight, QColor(0x4a, 0x4c, 0x50), QColor(0x4a, 0x4c, 0x50)},
    {QPalette::Mid, QColor(0x2a, 0x2b, 0x2e), QColor(0x2a, 0x2b, 0x2e)},
    {QPalette::Dark, QColor(0x1e, 0x1f, 0x21), QColor(0x1e, 0x1f, 0x21)},
    {QPalette::Shadow, QColor(0x10, 0x10, 0x10), QColor(0x10, 0x10, 0x10)},
    {QPalette::Highlight, QColor(0x3d, 0x7a, 0xc8), QColor(0x50, 0x52, 0x57)},
    {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff), QColor(0xb0, 0xb0, 0xb0)},
    {QPalette::Link, QColor(0x7a, 0xb4, 0xff), QColor(0x7a, 0x90, 0xb0)},
    {QPalette::LinkVisited, QColor(0xc0, 0x9a, 0xff), QColor(0x90, 0x80, 0xb0)},
};

}  // namespace

QPalette DarkPalette() {
  QPalette palette;
  for (const auto& entry : kDarkRoles) {
    palette.setColor(QPalette::Active, entry.role, entry.active);
    // Inactive windows get the active colours, so the look does not change when focus moves to
    // another application.
    palette.setColor(QPalette::Inactive, entry.role, entry.active);
    palette.setColor(QPalette::Disabled, entry.role, entry.disabled);
  }
  return palette;
}

void ApplyWindowPalette(CSettingsStore& settings) {
  bool dark = false;
  // The flag is read into dark, which starts false. While it is false, the style and the palette
  // are left untouched.
  settings.ExchangeFlag(ExchangeDirection::Load, kDarkPaletteKey, dark);
  if (!dark) return;
  // Styles drawn by the desktop's toolkit may ignore an application palette; Fusion follows it.
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The palette is set after the style because switching the application style resets the palette
  // to its initial or system colours.
  QApplication::setPalette(DarkPalette());
}
