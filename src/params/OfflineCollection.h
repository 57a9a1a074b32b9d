#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/DriveOffline.h"

// All offline drives of the user, kept in OfflineDrives.xml in one folder with a rotating
// set of backups. Used from the user-interface thread only.
class COfflineCollection {
 public:
  static constexpr std::string_view kFileName = "OfflineDrives.xml";
  static constexpr int kMinBackups = 1;
  static constexpr int kMaxBackups = 9;

  // The depth is cut to 1..9.
  COfflineCollection(std::filesystem::path folder, int backupDepth);

  // Replaces the drives by those of the current file. A missing file gives an empty
  // collection and succeeds. A damaged file loads the complete drives before the damage, if
  // any; it fails with a message that says what was dropped, and keeps the automatic save
  // from replacing the file by the smaller set.
  bool Load(std::string& message);
  // Writes the file when anything changed since the last save: the backups rotate and the
  // current file is then replaced atomically. `onPurpose` is the user's own save; only it
  // may overwrite a file whose last load failed.
  bool Save(bool onPurpose, std::string& message);

  // Takes the drive; its id.
  uint32_t Add(std::unique_ptr<CDriveOffline> drive);
  bool Remove(uint32_t id);
  // -1 when unknown.
  int IndexOf(uint32_t id) const;
  int64_t IdOf(const CDriveOffline* drive) const;
  CDriveOffline* At(size_t index) const { return index < m_drives.size() ? m_drives[index].get() : nullptr; }
  size_t Count() const { return m_drives.size(); }

  // A drive of a damaged file that could not be read, named as the file writes it.
  struct DroppedDrive {
    std::string name;
    std::string reason;
  };
  // What the last load dropped; empty after a clean load.
  const std::vector<DroppedDrive>& Dropped() const { return m_dropped; }
  // Indices of the drives with exactly this name, in collection order.
  std::vector<size_t> IndicesNamed(std::string_view name) const;

  bool IsChanged() const;
  bool IsSaveHeld() const { return m_saveHeld; }
  std::filesystem::path CurrentPath() const;
  std::filesystem::path BackupPath(int k) const;
  // Whoever writes the file holds a CFileLock on this path while it works with the drives.
  std::filesystem::path LockPath() const { return m_folder / "OfflineDrives.xml.lock"; }

  // The file's text for the drives, and the drives of a text: the file format alone.
  std::string ToXml() const;
  bool FromXml(std::string_view text, std::string& message);
  // Adds each Drive element of a damaged text that reads on its own; the others go to Dropped().
  void RecoverDrives(std::string_view text);

 private:
  void ClearChanged();

  std::filesystem::path m_folder;
  int m_backupDepth;
  std::vector<std::unique_ptr<CDriveOffline>> m_drives;
  std::vector<uint32_t> m_ids;
  uint32_t m_nextId = 0;
  bool m_changed = false;
  // Set after a load failed, so the save at shutdown cannot replace a file it did not read.
  bool m_saveHeld = false;
  std::vector<DroppedDrive> m_dropped;
};
