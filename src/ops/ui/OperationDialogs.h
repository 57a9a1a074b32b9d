#pragma once

#include <optional>
#include <vector>

#include "ops/ui/OperationDlg.h"

// "Save to Non-volatile": one step, the save.
class CSaveNVDlg : public COperationDlg {
  Q_OBJECT
 public:
  CSaveNVDlg(const OperationDlgContext& context, const OperationSettings& settings, QWidget* parent = nullptr);

 protected:
  std::vector<OperationStep> BuildSteps() override;

 private:
  const OperationSettings m_settings;
};

// "Upload from Non-volatile": one step, the load (3 s expected, 3 s beyond).
class CLoadNVDlg : public COperationDlg {
  Q_OBJECT
 public:
  explicit CLoadNVDlg(const OperationDlgContext& context, QWidget* parent = nullptr);

 protected:
  std::vector<OperationStep> BuildSteps() override;
};

// "Cold Start Drive": save (from "ColdStartAlsoSaveNV"), then the cold start (checked).
class CColdStartDlg : public COperationDlg {
  Q_OBJECT
 public:
  static constexpr size_t kSaveBox = 0;
  static constexpr size_t kColdStartBox = 1;
  CColdStartDlg(const OperationDlgContext& context, const OperationSettings& settings, QWidget* parent = nullptr);

 protected:
  std::vector<OperationStep> BuildSteps() override;

 private:
  const OperationSettings m_settings;
};

// "Set Factory Defaults": the reset always, then clear the motion tasks, save and cold start
// as checked.
class CSetFactoryDefaultsDlg : public COperationDlg {
  Q_OBJECT
 public:
  static constexpr size_t kResetBox = 0;
  static constexpr size_t kClearTasksBox = 1;
  static constexpr size_t kSaveBox = 2;
  static constexpr size_t kColdStartBox = 3;
  // clearList: the RAM tasks of the settings snapshot; none when there is no snapshot.
  CSetFactoryDefaultsDlg(const OperationDlgContext& context, const OperationSettings& settings,
                         std::optional<std::vector<int>> clearList, QWidget* parent = nullptr);

 protected:
  std::vector<OperationStep> BuildSteps() override;

 private:
  const OperationSettings m_settings;
  const std::optional<std::vector<int>> m_clearList;
};
