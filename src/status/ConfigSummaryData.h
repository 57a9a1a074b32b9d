#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerThread.h"

class CDriveBase;

// The configuration summary: the drive's main settings in sections of setting, value and
// unit, read through the drive interface so it serves online and offline drives alike.
struct SummaryRow {
  std::string setting;
  std::string value;  // empty when the drive did not answer
  std::string unit;   // may be empty
};

struct SummarySection {
  std::string title;
  std::vector<SummaryRow> rows;
};

using ConfigSummaryData = std::vector<SummarySection>;

// Reads every section under the drive's lock.
ConfigSummaryData BuildConfigSummary(CDriveBase& drive);

// The value column of the page: value, a blank and the unit.
std::string SummaryValueText(const SummaryRow& row);

// ---- Derived texts ----

// The encoder emulation resolution: EncOut(BU) n selects 2^(n + 6) lines per motor revolution
// (its default 4 is the 1024 lines EncOutPPR(BU) reports); codes outside 0..15 give "".
std::string EncOutLinesText(int64_t encOut);
// GEARFILT 0..7 as "2.5" ... "318"; "" otherwise.
std::string GearFilterText(int64_t gearFilt);
// GEARMODE 1 "Pulse Direction", 2 "Quad Encoder", any other "None".
std::string DigitalCommandModeText(int64_t gearMode);
// The function text of an input, with the motion task or jog rate its trigger value sets.
std::string InputFunctionSummary(int32_t function, int32_t trigger);
// The function text of output 3 with its threshold, window or mask; window is PEINPOS.
std::string Output3Summary(int32_t function, int32_t trigger, int32_t window);

// ---- Files ----

enum class SummaryFormat { kNone, kHtml, kCsv, kTxt };
// From the path's last four characters, lower-cased: ".htm", ".csv", ".txt".
SummaryFormat SummaryFormatOfPath(std::string_view path);

// The five units with a typographic form in HTML; any other unit escaped.
std::string SummaryHtmlUnit(std::string_view unit);

std::string SummaryHtml(const ConfigSummaryData& summary, const std::tm& date);
std::string SummaryCsv(const ConfigSummaryData& summary);
std::string SummaryTxt(const ConfigSummaryData& summary);
std::string SummaryText(const ConfigSummaryData& summary, SummaryFormat format, const std::tm& date);

// Writes the file in the format (replacing an existing one only when the whole file was
// written); false with "Unable to open summary file NAME" otherwise.
bool SaveConfigSummary(const std::filesystem::path& path, SummaryFormat format, const ConfigSummaryData& summary,
                       const std::tm& date, std::string& error);

// The page's refresh, off the window's thread.
class CConfigSummaryTask : public CWorkerTask {
 public:
  explicit CConfigSummaryTask(CDriveBase& drive) : m_drive(drive) {}
  // The summary once progress is 1000.
  ConfigSummaryData Result() const;

 protected:
  void Run() override;

 private:
  CDriveBase& m_drive;
  ConfigSummaryData m_result;  // under WorkerLock()
};
