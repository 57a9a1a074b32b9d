#include "app/ui/OperationsHostFor.h"

#include "app/OperationSettingsOf.h"
#include "app/ui/MainFrame.h"
#include "app/ui/Z520View.h"
#include "status/ui/StatusPanel.h"

OperationsHost OperationsHostFor(CMainFrame& frame) {
  OperationsHost host;
  host.parent = &frame;
  host.context.drive = &frame.Drive();
  host.context.trace = &frame.Trace();
  host.context.settings = &frame.SettingsFile();
  host.context.reaper = &frame.Reaper();
  CStatusPanel* panel = frame.Panel();
  host.context.enableStates = [panel] { return std::pair{panel->GetHardwareState(), panel->GetSoftwareState()}; };
  host.settings = OperationSettingsOf(frame.Settings());
  host.storeChoices = [&frame](const OperationSettings& choices) {
    StoreOperationChoices(choices, frame.MutableSettings());
  };
  host.recordFailure = [&frame](const std::string& name) { frame.RecordFailure(name); };
  host.refreshViews = [&frame] {
    if (frame.View() != nullptr) frame.View()->update();
  };
  // The settings snapshot and its upload are not there yet: nothing holds drive settings that
  // could go stale, and the erase reads the RAM tasks from the drive itself (no clear list).
  host.settingsStale = [](bool) {};
  return host;
}
