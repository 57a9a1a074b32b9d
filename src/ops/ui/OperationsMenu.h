#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ops/OperationChain.h"
#include "ops/ui/OperationDlg.h"

class QWidget;

// What the main window hands to the drive operations' menu commands.
struct OperationsHost {
  QWidget* parent = nullptr;
  OperationDlgContext context;
  OperationSettings settings;
  // Keeps the step choices of a dialog that closed with OK.
  std::function<void(const OperationSettings&)> storeChoices;
  std::function<void(const std::string&)> recordFailure;
  // Repaints the main view (and whatever shows the drive's values).
  std::function<void()> refreshViews;
  // The drive's settings changed under the tool's snapshot (cold start, factory reset, erase).
  std::function<void(bool motionTasksCleared)> settingsStale;
  // The drive's settings are gone from under the snapshot and cannot be read now (new
  // firmware): the snapshot is dropped and read again when the drive is found next.
  std::function<void()> settingsDiscarded;
  // The RAM motion tasks of the settings snapshot; none when there is no snapshot.
  std::optional<std::vector<int>> clearList;
};

// The menu commands: "&Save Drive Parameters to Permanent Memory (NVSAVE)", "Up&load Drive
// Parameters from Permanent Memory (NVLOAD)", "&Cold Start Drive", "&Reset Drive to Factory
// Defaults (UNCONFIGURE)", "Erase All Motion Tasks" and "&Download New Firmware to Drive".
void OpenSaveNV(const OperationsHost& host);
void OpenLoadNV(const OperationsHost& host);
void OpenColdStart(const OperationsHost& host);
void OpenFactoryDefaults(const OperationsHost& host);
void EraseAllMotionTasksCommand(const OperationsHost& host);
void OpenDownloadFirmware(const OperationsHost& host);
