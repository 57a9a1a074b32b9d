/*
 * Four operation dialogs, each giving COperationDlg a title, a position key, its check boxes with
 * their initial states, and a tick period. Each overrides BuildSteps to turn the boxes' current
 * checked states into a step list from the shared step builders. The order of boxes passed to the
 * base constructor is what the kSaveBox-style indices refer to in IsChecked. The settings are
 * copied at construction and fix the initial box states where they are used.
 */
#include "ops/ui/OperationDialogs.h"

#include "base/ui/DProgressBar.h"

namespace {

// Tick period in milliseconds for the base dialog's timer; cold start polls every 50 ms instead.
constexpr int kTick = 100;
constexpr int kColdStartTick = 50;

}  // namespace

CSaveNVDlg::CSaveNVDlg(const OperationDlgContext& context, const OperationSettings& settings, QWidget* parent)
    : COperationDlg(context, "Save to Non-volatile", "SaveNVTask", {{opstep::kSaveNV, true}}, kTick, parent),
      m_settings(settings) {}

std::vector<OperationStep> CSaveNVDlg::BuildSteps() {
  // An unchecked box yields an empty step list.
  return IsChecked(0) ? SaveNVSteps(Drive(), m_settings) : std::vector<OperationStep>{};
}

CLoadNVDlg::CLoadNVDlg(const OperationDlgContext& context, QWidget* parent)
    : COperationDlg(context, "Upload from Non-volatile", "LoadNVTask", {{opstep::kLoadNV, true}}, kTick, parent) {}

std::vector<OperationStep> CLoadNVDlg::BuildSteps() {
  return IsChecked(0) ? LoadNVSteps(Drive()) : std::vector<OperationStep>{};
}

CColdStartDlg::CColdStartDlg(const OperationDlgContext& context, const OperationSettings& settings, QWidget* parent)
    : COperationDlg(context, "Cold Start Drive", "ColdStartTask",
                    {{opstep::kSaveNV, settings.coldStartAlsoSaveNV}, {opstep::kColdStart, true}}, kColdStartTick,
                    parent),
      m_settings(settings) {}

// Both box states are passed on, and ColdStartSteps decides what runs.
std::vector<OperationStep> CColdStartDlg::BuildSteps() {
  return ColdStartSteps(Drive(), m_settings, IsChecked(kSaveBox), IsChecked(kColdStartBox));
}

// The four boxes are listed in the order of kResetBox through kColdStartBox (0 to 3).
CSetFactoryDefaultsDlg::CSetFactoryDefaultsDlg(const OperationDlgContext& context, const OperationSettings& settings,
                                               std::optional<std::vector<int>> clearList, QWidget* parent)
    : COperationDlg(context, "Set Factory Defaults", "SetFactoryDefaults",
                    {{opstep::kFactoryDefaults, true},
                     {opstep::kClearMotionTasks, settings.setFactoryDefaultsAlsoClearsMTs},
                     {opstep::kSaveNV, settings.setFactoryDefaultsAlsoSaveNV},
                     {opstep::kColdStart, settings.setFactoryDefaultsAlsoColdStart}},
                    kTick, parent),
      m_settings(settings),
      m_clearList(std::move(clearList)) {
  // The bar text format for this dialog.
  SetBarFormat("%0.1f%% completed");
}

std::vector<OperationStep> CSetFactoryDefaultsDlg::BuildSteps() {
  // The reset box's state is not part of the choice; the clear list is passed on as given.
  const FactoryDefaultsChoice choice{IsChecked(kClearTasksBox), IsChecked(kSaveBox), IsChecked(kColdStartBox),
                                     m_clearList};
  return FactoryDefaultsSteps(Drive(), m_settings, choice);
}
