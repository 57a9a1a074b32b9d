#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "status/DiagnosticTests.h"
#include "status/ui/DriveQuery.h"

class CDriveApi;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// The diagnostics page: the test run on its worker, appended to the box by the page's timer,
// and the direct queries (status variables, PDID list, motor names, one PDID's description).
class CDiagnosticsView : public QWidget {
  Q_OBJECT

 public:
  explicit CDiagnosticsView(QWidget* parent = nullptr);
  ~CDiagnosticsView() override;

  // Stops what runs for an earlier drive.
  void SetDrive(CDriveApi* drive);

  void RunDiagnostics();
  QString Text() const;
  bool Busy() const;
  QString FieldText(int index) const;
  QString MotorNameText() const;

  static constexpr std::array<const char*, 8> kFieldLabels = {"Data Name",     "Data Type",     "Default Value",
                                                              "Minimum Value", "Maximum Value", "Attribute",
                                                              "Unit Name",     "Unit Type"};

 private:
  enum class QueryTarget { kBox, kMotorName, kDescription };
  void OnTimer();
  void StartQuery(std::function<std::string()> query, QueryTarget target);
  void ReadDescription();
  void UpdateEnabling();
  void StopAll();

  CDriveApi* m_drive = nullptr;
  std::unique_ptr<CDiagnosticsTask> m_task;
  CDriveQuery m_query;
  QueryTarget m_queryTarget = QueryTarget::kBox;
  int m_descriptionPdid = 0;
  std::shared_ptr<CPDIDDescription> m_description;

  QPlainTextEdit* m_box;
  QProgressBar* m_progress;
  QPushButton* m_run;
  std::array<QPushButton*, 4> m_queryButtons{};
  QRadioButton* m_byNumber;
  QRadioButton* m_byName;
  QSpinBox* m_number;
  QComboBox* m_name;
  QPushButton* m_read;
  class QLabel* m_motorName;
  std::array<QLineEdit*, 8> m_fields{};
  QTimer* m_timer;
};
