#pragma once

#include <QDialog>

#include <functional>
#include <vector>

class CSettingsFile;
class QTabWidget;

// "Edit Options": pages of settings that take effect after OK. Each page reads its keys from
// the settings store when the dialog opens and writes them back on OK; the caller then saves
// the file and reloads.
class CEditOptions : public QDialog {
  Q_OBJECT
 public:
  CEditOptions(CSettingsFile& settings, QWidget* parent = nullptr);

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

  CSettingsFile& m_settings;
  QTabWidget* m_tabs;
  std::vector<Binding> m_bindings;
};
