#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class CCNSFile;
class COfflineCollection;
class CDriveOffline;

// The longest name an offline drive may have; the tree and the file both show it whole.
inline constexpr size_t kMaxOfflineDriveName = 64;

// Whether `name` may name a new offline drive: not empty, not only blanks, no control
// characters, not too long, and no other drive of the collection called the same (ignoring
// case), since the command line finds drives by name. False with the reason.
bool IsNewOfflineDriveNameValid(const COfflineCollection& collection, std::string_view name, std::string& reason);

// Writes a CNS file's PDIDs and motion tasks into an offline drive, as a CNS download does
// (read-only and never-written PDIDs are skipped). False with the download's status text.
bool DownloadCnsIntoOfflineDrive(CDriveOffline& drive, const CCNSFile& file, std::string& message);

// Writes an offline drive as a CNS file, replacing `target` only when everything was read.
bool ExportOfflineDrive(CDriveOffline& drive, const std::filesystem::path& target, std::string& message);
