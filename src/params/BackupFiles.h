#pragma once

#include <filesystem>
#include <string_view>

// "<folder>/Backup <k> of <fileName>".
std::filesystem::path BackupFilePath(const std::filesystem::path& folder, std::string_view fileName, int k);

// Shifts backup k-1 to k for k from `depth` down to 2, the oldest falling away, and copies the
// current file to backup 1. A copy rather than a rename: the current file stays in place until
// its replacement is complete. Failures are ignored; a backup is a help, not a condition.
void RotateBackupFiles(const std::filesystem::path& folder, std::string_view fileName, int depth);
