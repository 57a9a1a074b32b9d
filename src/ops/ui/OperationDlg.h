#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/LongOperation.h"
#include "base/ui/DialogPosition.h"
#include "base/ui/PollingStatusIndicator.h"
#include "ops/OperationChain.h"

class CDriveApi;
class CSettingsStore;
class CTaskReaper;
class CTrace;
class CWorkerThread;
class DProgressBar;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// What the operation dialogs need from the window that opens them.
struct OperationDlgContext {
  CDriveApi* drive = nullptr;
  CTrace* trace = nullptr;             // reports a failed step (message dialog and log)
  CSettingsStore* settings = nullptr;  // positions and the colour scheme
  CTaskReaper* reaper = nullptr;       // takes a step left running by Cancel
  // The hardware and software enable states the status panel keeps.
  std::function<std::pair<int, int>()> enableStates;
};

// The operation-dialog pattern: the enable indicators with "Software Disable", a progress
// bar with the running step's caption under it, one check box and arrow per step, "Start"
// and "Cancel". Start runs the checked steps one after another; the dialog closes with OK
// after the last one. A step that fails ends the run: its text is shown in the dialog and
// reported, and the dialog stays open until the operator closes it. Cancel closes at once and
// leaves a running step to end on its own (the reaper releases it then).
class COperationDlg : public CPlacedDialog, public CPollingStatusUI {
  Q_OBJECT

 public:
  struct StepBox {
    std::string_view caption;
    bool checked;
  };

  COperationDlg(const OperationDlgContext& context, const QString& title, std::string_view positionName,
                std::vector<StepBox> boxes, int tickMilliseconds, QWidget* parent);
  ~COperationDlg() override;

  bool IsChecked(size_t box) const;
  bool Failed() const { return m_chain && m_chain->Failed(); }
  // Whether any step was started (the drive may have changed).
  bool Started() const { return m_chain != nullptr; }
  QString StepText() const;
  QString FailureText() const;
  QPushButton* StartButton() const { return m_start; }
  QPushButton* CancelButton() const { return m_cancel; }
  QPushButton* SoftwareDisableButton() const { return m_softwareDisable; }
  const DProgressBar& Bar() const { return *m_bar; }

 public slots:
  void reject() override;

 protected:
  // The steps for the boxes as they are checked now.
  virtual std::vector<OperationStep> BuildSteps() = 0;
  CDriveApi& Drive() const { return *m_context.drive; }
  void SetBarFormat(std::string_view format);
  const OperationDlgContext m_context;

 private:
  void OnTick();
  void OnStart();
  void OnSoftwareDisable();
  void ShowRunningStep();
  void ShowFailure();

  std::vector<QCheckBox*> m_boxes;
  std::vector<QLabel*> m_arrows;
  DProgressBar* m_bar = nullptr;
  QLabel* m_stepText = nullptr;
  QLabel* m_failureText = nullptr;
  QPushButton* m_softwareDisable = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QTimer* m_timer = nullptr;
  // Entered on Start, left when the dialog goes.
  std::optional<CLongOperationScope> m_longOperation;
  bool m_failureShown = false;
  std::unique_ptr<COperationChain> m_chain;
  std::unique_ptr<CWorkerThread> m_disableTask;
};
