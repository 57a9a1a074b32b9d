/*
 * Helpers for the user's offline drives. The first checks a proposed drive name against fixed text
 * rules and against the names already in the collection. The second runs a CNS download into an
 * offline drive to its end. The third exports a drive to a file. Each returns false on failure and
 * puts a message for the user in its string argument.
 */
#include "params/OfflineTransfer.h"

#include <algorithm>
#include <cctype>

#include "params/CNSTasks.h"
#include "params/DriveOffline.h"
#include "params/OfflineCollection.h"
#include "params/Parameter.h"

bool IsNewOfflineDriveNameValid(const COfflineCollection& collection, std::string_view name, std::string& reason) {
  // all_of is true for an empty range, so an empty name also takes this branch, as does a name
  // made only of spaces and tabs.
  const bool blank = std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (blank) {
    reason = "Enter a name for the offline drive.";
    return false;
  }
  // This runs after the blank check, so a name that is only tabs gets the blank message, while a
  // tab inside a real name is caught here.
  if (std::any_of(name.begin(), name.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; })) {
    reason = "The name of an offline drive cannot hold tabs, line breaks or other control characters.";
    return false;
  }
  // The limit is on the view's chars, not on displayed characters.
  if (name.size() > kMaxOfflineDriveName) {
    reason = "The name is " + std::to_string(name.size()) + " characters long; an offline drive's name may have at most " +
             std::to_string(kMaxOfflineDriveName) + ".";
    return false;
  }
  for (size_t i = 0; i < collection.Count(); ++i) {
    if (CParameter::SameName(collection.At(i)->Name(), name)) {
      reason = "There is already an offline drive named \"" + collection.At(i)->Name() + "\"; choose another name.";
      return false;
    }
  }
  return true;
}

bool DownloadCnsIntoOfflineDrive(CDriveOffline& drive, const CCNSFile& file, std::string& message) {
  auto task = StartTask<CDownloadCNSTask>(drive, file, CnsDownloadOptions{});
  task->Join(false);
  // Success needs both an empty status text and no failed phase. The message is overwritten in
  // either case, so it ends up empty on success.
  message = task->GetStatusText();
  return message.empty() && task->Failed() == CDownloadCNSTask::FailedPhase::kNone;
}

bool ExportOfflineDrive(CDriveOffline& drive, const std::filesystem::path& target, std::string& message) {
  if (!CanWriteFileAt(target, message)) return false;
  // The target is checked before the upload task is built, so an unwritable path fails with
  // CanWriteFileAt's message.
  CUploadCNSTask task(drive, target);
  task.Transfer();
  if (task.Completed()) return true;
  message = task.GetStatusText();
  if (message.empty()) message = "The offline drive could not be written to " + target.string() + ".";
  return false;
}
