/*
 * Keeps numbered backup copies of a file beside it; each copy's name comes from BackupFilePath.
 */
#include "params/BackupFiles.h"

#include <string>

std::filesystem::path BackupFilePath(const std::filesystem::path& folder, std::string_view fileName, int k) {
  return folder / ("Backup " + std::to_string(k) + " of " + std::string(fileName));
}

void RotateBackupFiles(const std::filesystem::path& folder, std::string_view fileName, int depth) {
  std::error_code ignored;
  // Going from the highest number down means each rename target has just been removed. The slot at
  // `depth` is removed and not replaced.
  for (int k = depth; k >= 2; --k) {
    std::filesystem::remove(BackupFilePath(folder, fileName, k), ignored);
    std::filesystem::rename(BackupFilePath(folder, fileName, k - 1), BackupFilePath(folder, fileName, k), ignored);
  }
  // copy_file with default options fails when the target exists, so backup 1 is removed first.
  std::filesystem::remove(BackupFilePath(folder, fileName, 1), ignored);
  std::filesystem::copy_file(folder / fileName, BackupFilePath(folder, fileName, 1), ignored);
}
