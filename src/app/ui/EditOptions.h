#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class CSettingsFile;
class QTabWidget;

// "Edit Options": pages of settings that take effect after OK. Each page reads its keys from
// the settings store when the dialog opens and writes them back on OK; the caller then saves
// the file and reloads.
class CEditOptions : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDigitalScopePage = 1;
  static constexpr int kMotionTasksPage = 2;

  // `page`: the page to open at; the one shown last when negative.
  explicit CEditOptions(CSettingsFile& settings, QWidget* parent = nullptr, int page = -1);

  // Writes every page's values into the store (what OK does).
  void SaveToStore();

 protected:
  void done(int result) override;

 private:
  struct Binding {
    std::function<void()> save;
  };
  QWidget* BuildPage(int pageIndex);
  void AddBindingsFor(int pageIndex, class QFormLayout* form);
  void AddColour(class QFormLayout* form, std::string_view key, std::string_view label, uint32_t colour);
  void AddFlag(class QFormLayout* form, std::string_view key, std::string_view label, bool flag);

  CSettingsFile& m_settings;
  QTabWidget* m_tabs;
  std::vector<Binding> m_bindings;
};
