#pragma once

#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerThread.h"
#include "params/PDIDDescription.h"

class CDriveApi;
class CDriveSettings;

// One row of the variable browser, every column as text.
struct VariableRow {
  int pdid = 0;
  uint32_t type = 0;
  std::string number;
  std::string name;
  std::string value;
  std::string defaultText;
  std::string minimum;
  std::string maximum;
  std::string units;
  std::string attributes;
  std::string unitType;
};

// A PDID the drive holds, with the description stored for it (empty name: none stored).
struct PresentPdid {
  int pdid = 0;
  CPDIDDescription description;
};

// Rows for the present PDIDs in ascending order; hidden ones only with showHidden, and none
// without a stored description. Values start empty.
std::vector<VariableRow> BuildVariableRows(std::span<const PresentPdid> present, bool showHidden);

// The PDIDs the main window's snapshot of the drive marks present, with their descriptions.
std::vector<PresentPdid> PresentPdidsOf(const CDriveSettings& snapshot);

// What the drive lists with "Read List of Indices", described from the built-in table, or by
// the drive itself for a PDID the table does not know. Takes the lock per exchange; stops
// early (false) on a stop request or a failed exchange.
bool DiscoverDrivePdids(CDriveApi& drive, std::vector<PresentPdid>& present, const CWorkerThread* stopper = nullptr);

// Reads one row's value under the lock: the number as text, a string PDID's text, or
// "(failed: SHORTNAME)".
std::string ReadVariableValue(CDriveApi& drive, int pdid, uint32_t type);

// ---- Exports ----

enum class VariableExport { kNone, kHtml, kCsv, kTxt, kVvf };
// By the path's extension, compared respecting case.
VariableExport VariableExportOfPath(const std::filesystem::path& path);

std::string VariableUnitHtml(std::string_view unit);
std::string VariablesCsv(std::span<const VariableRow> rows, const std::tm& date, char separator);
std::string VariablesVvf(std::span<const VariableRow> rows);
std::string VariablesHtml(std::span<const VariableRow> rows, const std::tm& date);
std::string VariablesExportText(std::span<const VariableRow> rows, VariableExport format, const std::tm& date);
// Replaces the file only when all of it was written; false with the message the window shows
// ("Unable to open ... file name is PATH").
bool SaveVariables(const std::filesystem::path& path, VariableExport format, std::span<const VariableRow> rows,
                   const std::tm& date, std::string& error);

// The browser's worker: learns the PDIDs when no list is given, then reads every row's value,
// one exchange per lock, with progress; rows and values are taken by the window's timer.
class CVariableBrowserTask : public CWorkerTask {
 public:
  CVariableBrowserTask(CDriveApi& drive, bool showHidden, std::vector<PresentPdid> present = {})
      : m_drive(drive), m_showHidden(showHidden), m_present(std::move(present)) {}

  std::vector<VariableRow> Rows() const;
  // "%.1f%% completed".
  static std::string ProgressText(int progress);

 protected:
  void Run() override;

 private:
  CDriveApi& m_drive;
  const bool m_showHidden;
  std::vector<PresentPdid> m_present;
  std::vector<VariableRow> m_rows;  // under WorkerLock()
};
