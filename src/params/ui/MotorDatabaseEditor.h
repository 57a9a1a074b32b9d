#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "base/ui/DialogPosition.h"

class CMotorDatabase;
class CSettingsStore;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Motor Database Editor": the built-in and user motors in a list; user motors are added
// ("New Motor"), changed ("Edit Motor") and removed ("Delete Motor"). While a motor is being
// made or changed its fields are open and "Update" or "Cancel" ends that; otherwise the fields
// show the selected motor. Built-in motors can be looked at, not changed. The database is
// saved when the editor closes, when it changed.
class CMotorDatabaseEditor : public CPlacedDialog {
  Q_OBJECT

 public:
  enum class Mode { kBrowse, kNew, kEdit };
  enum class Kind { kRotary, kLinear };
  using Reporter = std::function<void(const std::string& message, const std::string& title)>;

  CMotorDatabaseEditor(CMotorDatabase& database, CSettingsStore* settings, Reporter reporter, QWidget* parent = nullptr);

  static constexpr const char* kNameInvalid = "Motor name invalid. Not entered or motor name already in use.";
  static constexpr const char* kDeleteQuestion = "Press 'Yes' to confirm delete or 'No' to cancel motor delete.";

  // For the tests: the controls and the steps behind the buttons.
  Mode CurrentMode() const { return m_mode; }
  QListWidget* List() const { return m_list; }
  QLineEdit* NameEdit() const { return m_name; }
  QComboBox* TypeBox() const { return m_type; }
  QLineEdit* RotaryField(int index) const { return m_rotaryEdits.at(static_cast<size_t>(index)); }
  QLineEdit* LinearField(int index) const { return m_linearEdits.at(static_cast<size_t>(index)); }
  QPushButton* Button(const QString& text) const;
  void SelectMotor(const QString& name);
  void NewMotor();
  void EditMotor();
  // False, with the reason shown, when the name or a field is refused; nothing changes then.
  bool Update(QString* refusal = nullptr);
  void CancelEdit();
  bool DeleteMotor(bool confirmed);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void FillList(const QString& select);
  void ShowSelected();
  void ShowKind(Kind kind);
  void UpdateControls();
  bool SelectedIsUser() const;
  bool SaveIfChanged();

  CMotorDatabase& m_database;
  Reporter m_reporter;
  Mode m_mode = Mode::kBrowse;
  QString m_editedName;  // the motor being changed, for the name check

  QListWidget* m_list = nullptr;
  QLineEdit* m_name = nullptr;
  QComboBox* m_type = nullptr;
  QGroupBox* m_rotaryGroup = nullptr;
  QGroupBox* m_linearGroup = nullptr;
  std::vector<QLineEdit*> m_rotaryEdits;
  std::vector<QLineEdit*> m_linearEdits;
  QLabel* m_origin = nullptr;
  QPushButton* m_new = nullptr;
  QPushButton* m_edit = nullptr;
  QPushButton* m_delete = nullptr;
  QPushButton* m_update = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_close = nullptr;
};

// Opens the editor modeless, or brings the open one forward.
CMotorDatabaseEditor* OpenMotorDatabaseEditor(QWidget& frame, CMotorDatabase& database, CSettingsStore* settings,
                                              CMotorDatabaseEditor::Reporter reporter);

// The save at program end: only when changed, and over a file that was damaged at load only
// when the operator says so.
void SaveMotorDatabaseAtShutdown(QWidget* parent, CMotorDatabase& database, const CMotorDatabaseEditor::Reporter& reporter);
