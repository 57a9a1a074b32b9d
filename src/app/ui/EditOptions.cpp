/*
 * Builds the Edit Options dialog as five tabs of controls bound to settings-file keys, and stores
 * the control values only on OK. AddFlag, AddColour and AddBindingsFor create each control after
 * loading its value from the file over a built-in default. Each also pushes into m_bindings a save
 * lambda that captures the key and the control. done runs those lambdas on accept, and on either
 * outcome records the active tab and the dialog position, which the constructor reads back the
 * next time. No call in this dialog writes the file to disk.
 */
#include "app/ui/EditOptions.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <string>

#include "app/SettingsFile.h"
#include "app/ui/WindowPalette.h"
#include "base/ui/ColorScheme.h"
#include "ops/MotionTaskPlot.h"
#include "scope/ScopeSettingsKeys.h"

namespace {

// Selects the control: a checkbox, a spin box with half-second steps, a spin box with 50 ms steps,
// or a scheme combo box.
enum class Kind { kFlag, kSeconds, kMilliseconds, kScheme };

// page indexes kPageTitles. minimum and maximum matter only to the two spin-box kinds.
// defaultValue is the starting value handed to the file's load call.
struct OptionKey {
  int page;
  const char* key;
  const char* label;
  Kind kind;
  double defaultValue;  // flags 0/1
  double minimum;
  double maximum;
};

// The tab order fixes the page numbers used by kOptionKeys. No row there names page 1 or 2.
constexpr std::array<const char*, 5> kPageTitles = {"Color Scheme", "Digital Scope", "Motion Tasks", "Timings",
                                                    "Advanced"};

// The timing defaults and bounds repeat CMainSettings' defaults and Clamp ranges, so any value the
// dialog stores is one that Clamp leaves alone.
constexpr OptionKey kOptionKeys[] = {
    {0, "ColorScheme", "Progress bars and arrows", Kind::kScheme, kDefaultColorScheme, 0, 0},
    {0, kDarkPaletteKey, "Dark windows (from the next start; off: as the desktop)", Kind::kFlag, 0, 0, 0},
    {3, "ColdStartDuration", "Cold start (s)", Kind::kSeconds, 8.0, 2.0, 20.0},
    {3, "SaveNVDuration", "Save to non-volatile memory (s)", Kind::kSeconds, 53.0, 30.0, 80.0},
    {3, "SaveNVTimeoutDuration", "Save time-out allowance (s)", Kind::kSeconds, 8.0, 4.0, 12.0},
    {3, "RestoreFactoryDefaultsDuration", "Factory defaults (s)", Kind::kSeconds, 5.0, 0.5, 8.0},
    {3, "EraseAllMotionTasksDuration", "Erase all motion tasks (s)", Kind::kSeconds, 10.0, 6.0, 14.0},
    {3, "SetMotionTaskDelay", "Set motion task wait (ms)", Kind::kMilliseconds, 400, 200, 1000},
    {3, "DownloadFWRequestDelay", "Firmware request wait (ms)", Kind::kMilliseconds, 20000, 10000, 30000},
    {3, "GetNextDataPkgDelay", "Scope data package wait (ms)", Kind::kMilliseconds, 200, 100, 400},
    {4, "UseFastDriveUpload", "Use Fast Drive Upload", Kind::kFlag, 1, 0, 0},
    {4, "DoNotLogPollingThreads", "Do Not Record History of Polling Operations", Kind::kFlag, 1, 0, 0},
    {4, "DoNotAutomateFailureRecording", "Stop Automated Failure Recording", Kind::kFlag, 0, 0, 0},
};

// Colours are kept with red in the low byte, green next and blue above it: 0x0000FF is pure red
// and 0xFF0000 is pure blue.
QColor ToQColor(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
uint32_t FromQColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

// The button shows the colour's hex name over the colour itself, in the text colour that
// ReadableTextColour returns for it.
void ShowColour(QPushButton* button, uint32_t colour) {
  const QColor c = ToQColor(colour);
  button->setText(c.name());
  button->setStyleSheet(QString("background-color: %1; color: %2").arg(c.name(), ReadableTextColour(c).name()));
}

}  // namespace

CEditOptions::CEditOptions(CSettingsFile& settings, QWidget* parent, int page)
    : QDialog(parent), m_settings(settings), m_tabs(new QTabWidget) {
  setWindowTitle("Edit Options");
  // Every tab's title shows at once: no scroll arrows on the tab bar.
  m_tabs->setUsesScrollButtons(false);
  // The loop's page shadows the constructor's page argument. The argument is used only after the
  // loop.
  for (int page = 0; page < static_cast<int>(kPageTitles.size()); ++page) m_tabs->addTab(BuildPage(page), kPageTitles[page]);
  int active = 0;
  // The stored tab is the default. A caller's page >= 0 overrides it, and any index outside the
  // tabs falls back to the first one.
  m_settings.ExchangeInt(ExchangeDirection::Load, "EditOptionsActivePage", active);
  if (page >= 0) active = page;
  m_tabs->setCurrentIndex(active >= 0 && active < m_tabs->count() ? active : 0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addWidget(buttons);

  // The position is restored only when both coordinates were stored and neither is negative;
  // otherwise the dialog keeps its default placement.
  int x = -1;
  int y = -1;
  m_settings.ExchangeInt(ExchangeDirection::Load, "EditOptionsX", x);
  m_settings.ExchangeInt(ExchangeDirection::Load, "EditOptionsY", y);
  if (x >= 0 && y >= 0) move(x, y);
}

QWidget* CEditOptions::BuildPage(int pageIndex) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  AddBindingsFor(pageIndex, form);
  return page;
}

// The current colour lives in the button's "colour" property, so the click handler and the save
// lambda both read the latest pick. A cancelled colour dialog returns an invalid colour and
// changes nothing.
void CEditOptions::AddColour(QFormLayout* form, std::string_view keyName, std::string_view label, uint32_t colour) {
  const std::string key(keyName);
  m_settings.ExchangeColour(ExchangeDirection::Load, key, colour);
  auto* button = new QPushButton;
  button->setObjectName(QString::fromStdString(key));
  button->setProperty("colour", colour);
  ShowColour(button, colour);
  connect(button, &QPushButton::clicked, this, [this, button] {
    const QColor chosen = QColorDialog::getColor(ToQColor(button->property("colour").toUInt()), this);
    if (!chosen.isValid()) return;
    button->setProperty("colour", FromQColor(chosen));
    ShowColour(button, FromQColor(chosen));
  });
  form->addRow(QString::fromUtf8(label.data(), static_cast<int>(label.size())), button);
  // key is a std::string captured by value, so the lambda does not depend on keyName's storage
  // after this call returns.
  m_bindings.push_back({[this, key, button] {
    uint32_t value = button->property("colour").toUInt();
    m_settings.ExchangeColour(ExchangeDirection::Save, key, value);
  }});
}

// flag comes in as the default and is overwritten by the file's value. The checkbox is read again
// only when the bindings save.
void CEditOptions::AddFlag(QFormLayout* form, std::string_view keyName, std::string_view label, bool flag) {
  const std::string key(keyName);
  m_settings.ExchangeFlag(ExchangeDirection::Load, key, flag);
  auto* box = new QCheckBox(QString::fromUtf8(label.data(), static_cast<int>(label.size())));
  box->setObjectName(QString::fromStdString(key));
  box->setChecked(flag);
  form->addRow(box);
  m_bindings.push_back({[this, key, box] {
    bool value = box->isChecked();
    m_settings.ExchangeFlag(ExchangeDirection::Save, key, value);
  }});
}

void CEditOptions::AddBindingsFor(int pageIndex, QFormLayout* form) {
  // The plots' pages come from the plots' own key tables, so both use the same defaults.
  if (pageIndex == kDigitalScopePage) {
    // Default-constructed colour sets supply the starting values passed to each row's load.
    scope::ScopeColours defaults;
    for (const auto& entry : scope::kScopeColourKeys) AddColour(form, entry.key, entry.label, entry.colour(defaults));
    for (const auto& entry : scope::kScopeFlagKeys) AddFlag(form, entry.key, entry.label, defaults.*entry.flag);
    return;
  }
  if (pageIndex == kMotionTasksPage) {
    const MotionTaskPlotColours defaults;
    for (const auto& entry : kMotionTaskColourKeys) AddColour(form, entry.key, entry.label, defaults.*entry.colour);
    return;
  }
  // Rows of other pages are skipped, so each page's controls follow the table order.
  for (const auto& option : kOptionKeys) {
    if (option.page != pageIndex) continue;
    const std::string key = option.key;
    switch (option.kind) {
      case Kind::kFlag:
        AddFlag(form, option.key, option.label, option.defaultValue != 0);
        break;
      case Kind::kSeconds: {
        double seconds = option.defaultValue;
        m_settings.ExchangeNumber(ExchangeDirection::Load, key, seconds);
        auto* spin = new QDoubleSpinBox;
        spin->setRange(option.minimum, option.maximum);
        // One decimal place in 0.5 s steps; a file value such as 8.25 shows rounded to one
        // decimal.
        spin->setDecimals(1);
        spin->setSingleStep(0.5);
        spin->setValue(seconds);
        form->addRow(option.label, spin);
        m_bindings.push_back({[this, key, spin] {
          double value = spin->value();
          m_settings.ExchangeNumber(ExchangeDirection::Save, key, value);
        }});
        break;
      }
      case Kind::kMilliseconds: {
        int ms = static_cast<int>(option.defaultValue);
        m_settings.ExchangeInt(ExchangeDirection::Load, key, ms);
        auto* spin = new QSpinBox;
        spin->setRange(static_cast<int>(option.minimum), static_cast<int>(option.maximum));
        spin->setSingleStep(50);
        spin->setValue(ms);
        form->addRow(option.label, spin);
        m_bindings.push_back({[this, key, spin] {
          int value = spin->value();
          m_settings.ExchangeInt(ExchangeDirection::Save, key, value);
        }});
        break;
      }
      case Kind::kScheme: {
        int stored = static_cast<int>(option.defaultValue);
        m_settings.ExchangeInt(ExchangeDirection::Load, key, stored);
        auto* combo = new QComboBox;
        for (const auto& scheme : kColorSchemes)
          combo->addItem(QString::fromUtf8(scheme.name.data(), static_cast<int>(scheme.name.size())), scheme.colour);
        // A stored value that matches no scheme's data selects the last scheme.
        const int index = combo->findData(static_cast<uint32_t>(stored));
        combo->setCurrentIndex(index >= 0 ? index : combo->count() - 1);
        form->addRow(option.label, combo);
        m_bindings.push_back({[this, key, combo] {
          // The combo's unsigned data goes back to the file as an int.
          int value = static_cast<int>(combo->currentData().toUInt());
          m_settings.ExchangeInt(ExchangeDirection::Save, key, value);
        }});
        break;
      }
    }
  }
}

// Runs the save lambdas in creation order: tab by tab, and rows in table order within each tab.
void CEditOptions::SaveToStore() {
  for (const auto& binding : m_bindings) binding.save();
}

void CEditOptions::done(int result) {
  // Only OK stores the controls. The tab and position below are stored on every outcome, before
  // QDialog::done closes the dialog.
  if (result == QDialog::Accepted) SaveToStore();
  int active = m_tabs->currentIndex();
  // pos() and move() both use the frame's top-left corner, so the stored point restores the same
  // place.
  int x = pos().x();
  int y = pos().y();
  m_settings.ExchangeInt(ExchangeDirection::Save, "EditOptionsActivePage", active);
  m_settings.ExchangeInt(ExchangeDirection::Save, "EditOptionsX", x);
  m_settings.ExchangeInt(ExchangeDirection::Save, "EditOptionsY", y);
  QDialog::done(result);
}
