/*
 * Builds the OperationsHost that drive operations run against. Its context points at the main
 * window's drive, history, settings file and reaper, and its callbacks lead back into the frame.
 * Every callback captures the frame by reference, so the host must not outlive the main window.
 */
#include "app/ui/OperationsHostFor.h"

#include "app/OperationSettingsOf.h"
#include "app/ui/MainFrame.h"
#include "app/ui/Z520View.h"
#include "ops/LongOperationTasks.h"
#include "params/DriveSettings.h"
#include "params/MotionTask.h"
#include "status/ui/StatusPanel.h"

OperationsHost OperationsHostFor(CMainFrame& frame) {
  OperationsHost host;
  host.parent = &frame;
  host.context.drive = &frame.Drive();
  host.context.trace = &frame.Trace();
  host.context.settings = &frame.SettingsFile();
  host.context.reaper = &frame.Reaper();
  CStatusPanel* panel = frame.Panel();
  // Only the panel pointer is captured. The hardware and software states are read on each call, so
  // an operation sees the panel's states at that moment rather than at build time.
  host.context.enableStates = [panel] { return std::pair{panel->GetHardwareState(), panel->GetSoftwareState()}; };
  host.settings = OperationSettingsOf(frame.Settings());
  // Choices the operator makes go straight into the frame's mutable settings, not into
  // host.settings.
  host.storeChoices = [&frame](const OperationSettings& choices) {
    StoreOperationChoices(choices, frame.MutableSettings());
  };
  host.recordFailure = [&frame](const std::string& name) { frame.RecordFailure(name); };
  host.refreshViews = [&frame] {
    // Only the main view is repainted. The null check runs on each call, so a frame without a view
    // is fine.
    if (frame.View() != nullptr) frame.View()->update();
  };
  // The snapshot's RAM tasks are cleared one by one after an erase; a snapshot that does not
  // hold every task leaves the erase to read them from the drive.
  const CDriveSettings& snapshot = frame.DriveSettings();
  if (snapshot.MotionTasksComplete()) {
    const CMotionTaskTable tasks = snapshot.MotionTasks();
    std::vector<CMotionTask> defined;
    for (const int number : tasks.DefinedNumbers()) defined.push_back(tasks.Get(number));
    host.clearList = longop::ClearListFromSnapshot(defined);
  }
  // The flag is passed through unchanged; the frame reads the snapshot again from the drive.
  host.settingsStale = [&frame](bool motionTasksCleared) { frame.ReadDriveSettingsAgain(motionTasksCleared); };
  host.settingsDiscarded = [&frame] { frame.DiscardDriveSettings(); };
  return host;
}
