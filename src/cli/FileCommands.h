#pragma once

#include <string>

class CCliContext;

// Saves the connected drive's configuration to a CNS file before a command changes the drive
// for good (a firmware download); the file is replaced only when the backup completed. False,
// with the reason on stderr, otherwise.
bool BackupDriveTo(CCliContext& ctx, const std::string& path);
