/*
 * Turns the PDIDs a drive holds into text rows for the variable browser, reads their values and
 * writes the rows as CSV, tab text, VVF or HTML. The PDID list comes from the settings snapshot
 * (PresentPdidsOf) or from the drive itself (DiscoverDrivePdids). BuildVariableRows sorts, filters
 * and deduplicates that list, and ReadVariableValue fills the value column. CVariableBrowserTask
 * runs these steps on a worker and keeps its rows under WorkerLock, so the window can take Rows()
 * while values arrive. Each drive exchange takes CDriveLock for itself alone, so other users of
 * the drive can get in between exchanges.
 */
#include "status/VariableBrowserData.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/AtomicFile.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/DriveSettings.h"
#include "params/Attributes.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "status/ReportText.h"

namespace {

// The highest index asked for. next is uint32_t, so 0xFFFF + 1 ends the loop instead of wrapping
// to 0.
constexpr uint32_t kLastIndex = 0xFFFF;

VariableRow RowOf(int pdid, const CPDIDDescription& d) {
  // The value column stays empty here; the task fills it later.
  VariableRow row;
  row.pdid = pdid;
  row.type = d.type;
  row.number = std::to_string(pdid);
  row.name = d.name;
  row.defaultText = d.DefaultText();
  row.minimum = d.MinimumText();
  row.maximum = d.MaximumText();
  row.units = d.unitName;
  row.attributes = AttributeShortText(d.attribute);
  row.unitType = d.UnitTypeText();
  return row;
}

// The nine columns in the order of the export files.
std::array<const std::string*, 9> ExportColumns(const VariableRow& r) {
  // Pointers into r, usable only while r lives.
  return {&r.number, &r.name, &r.value, &r.defaultText, &r.minimum, &r.maximum, &r.attributes, &r.units, &r.unitType};
}

std::string HtmlCell(std::string_view html) { return "    <td valign=\"top\">" + std::string(html) + "</td>"; }

// An empty cell gets &nbsp; so the table cell is never empty.
std::string HtmlText(std::string_view text) { return text.empty() ? "&nbsp;" : HtmlEscape(text); }

std::string Green(std::string_view html) { return "<span style=\"color:green\">" + std::string(html) + "</span>"; }

}  // namespace

std::vector<VariableRow> BuildVariableRows(std::span<const PresentPdid> present, bool showHidden) {
  std::vector<const PresentPdid*> sorted;
  for (const auto& p : present) sorted.push_back(&p);
  // Equal PDIDs keep their input order. The duplicate check at the end of the loop therefore keeps
  // the first entry of a PDID that passed both filters. Example: 5 (not present), then 5 (present)
  // keeps the second.
  std::stable_sort(sorted.begin(), sorted.end(), [](const PresentPdid* a, const PresentPdid* b) { return a->pdid < b->pdid; });
  std::vector<VariableRow> rows;
  for (const PresentPdid* p : sorted) {
    if (!p->description.IsPresent()) continue;
    if (!showHidden && (p->description.attribute & attr::kHidden) != 0) continue;
    if (!rows.empty() && rows.back().pdid == p->pdid) continue;
    rows.push_back(RowOf(p->pdid, p->description));
  }
  return rows;
}

std::vector<PresentPdid> PresentPdidsOf(const CDriveSettings& snapshot) {
  std::vector<PresentPdid> present;
  // Index 0 is never used; the loop asks for 1 up to kPdidTableSize - 1.
  for (int pdid = 1; pdid < kPdidTableSize; ++pdid) {
    if (!snapshot.IsPresent(pdid)) continue;
    PresentPdid p{pdid, {}};
    snapshot.DescriptionOf(pdid, p.description);
    present.push_back(std::move(p));
  }
  return present;
}

bool DiscoverDrivePdids(CDriveApi& drive, std::vector<PresentPdid>& present, const CWorkerThread* stopper) {
  std::vector<uint16_t> listed;
  uint32_t next = 1;
  // Each reply lists indices from next onward, and the next request starts after the last one.
  // Example: a reply of 1..40 makes next 41. An empty reply ends the list.
  while (next <= kLastIndex) {
    if (stopper != nullptr && stopper->IsStopRequested()) return false;
    std::vector<uint16_t> indices;
    {
      CDriveLock lock(drive);
      if (!drive.ReadListIndices(static_cast<uint16_t>(next), indices)) return false;
    }
    if (indices.empty()) break;
    listed.insert(listed.end(), indices.begin(), indices.end());
    if (indices.back() < next) break;  // a drive going backwards would be asked for ever
    next = uint32_t{indices.back()} + 1;
  }
  // present is cleared only after the whole list was read. A failure or stop before this point
  // leaves the caller's vector as it was. A stop during the loop below leaves it partly filled.
  present.clear();
  for (const uint16_t pdid : listed) {
    if (stopper != nullptr && stopper->IsStopRequested()) return false;
    // The drive is asked only for a PDID the built-in table does not describe. A failed read
    // leaves an empty description in the list.
    CPDIDDescription description = CParameter::DescribeFromTable(pdid);
    if (!description.IsPresent()) {
      CDriveLock lock(drive);
      if (!drive.ReadFullDescription(pdid, description)) description = {};
    }
    present.push_back({pdid, std::move(description)});
  }
  return true;
}

std::string ReadVariableValue(CDriveApi& drive, int pdid, uint32_t type) {
  // The lock is held through LastStatus, so the failure text belongs to this exchange and not to
  // another user's.
  CDriveLock lock(drive);
  if (type == kTypeString) {
    std::string text;
    if (drive.ReadString(pdid, text)) return text;
  } else {
    CPDIDValue value;
    // Values of unknown type are shown as hex.
    if (drive.ReadPDID(pdid, value)) return value.Type() == kTypeUnknown ? value.HexText() : value.Text();
  }
  return "(failed: " + std::string(ErrorShortName(drive.LastStatus())) + ")";
}

VariableExport VariableExportOfPath(const std::filesystem::path& path) {
  // The comparison is exact, so ".CSV" or ".html" give kNone.
  const std::string extension = path.extension().string();
  if (extension == ".csv") return VariableExport::kCsv;
  if (extension == ".txt") return VariableExport::kTxt;
  if (extension == ".htm") return VariableExport::kHtml;
  if (extension == ".vvf") return VariableExport::kVvf;
  return VariableExport::kNone;
}

std::string VariableUnitHtml(std::string_view unit) {
  // Only whole-string matches are replaced. Any other unit is escaped through HtmlText, and an
  // empty one becomes &nbsp;.
  static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
      {"Arms/rad/sec", "A<sub>rms</sub>/rad/sec"},
      {"Arms", "A<sub>rms</sub>"},
      {"Vrms/rad/sec", "V<sub>rms</sub>/rad/sec"},
      {"Nr-m/Arms", "Nr&middot;m/A<sub>rms</sub>"},
      {"Ohm", "&Omega;"},
      {"Kg-cm2", "kg&middot;cm<sup>2</sup>"},
      {"Vrms/krpm", "V<sub>rms</sub>/kRPM"},
      {"Nm/Arms", "Nm/A<sub>rms</sub>"},
      {"kg/m2", "kg/m<sup>2</sup>"},
      {"counts/250us", "counts/250&mu;s"},
  };
  for (const auto& [plain, html] : kUnits)
    if (unit == plain) return std::string(html);
  return HtmlText(unit);
}

std::string VariablesCsv(std::span<const VariableRow> rows, const std::tm& date, char separator) {
  // A comma separator is written as ", ", while a tab is written bare. Cells are never quoted.
  const std::string sep = separator == ',' ? ", " : std::string(1, separator);
  std::string out;
  AppendLine(out, "Drive Variable Export");
  AppendLine(out, "Date and Time" + sep + EnglishDate(date, false));
  AppendLine(out, "PDID" + sep + "Name" + sep + "Value" + sep + "Default" + sep + "Minimum" + sep + "Maximum" + sep +
                      "Attribute" + sep + "Unit Name" + sep + "Type");
  for (const auto& row : rows) {
    std::string line;
    bool first = true;
    for (const std::string* column : ExportColumns(row)) {
      if (!first) line += sep;
      first = false;
      line += *column;
    }
    AppendLine(out, line);
  }
  return out;
}

std::string VariablesVvf(std::span<const VariableRow> rows) {
  std::string out;
  AppendLine(out, "PDID Index, Name, Value, Default Value, Min Value, Max Value, Units");
  for (const auto& r : rows) {
    std::string line = r.number + ", " + r.name + ", " + r.value + ", " + r.defaultText + ", " + r.minimum + ", " + r.maximum;
    // The units field is added only when present, so a VVF row has six or seven fields.
    if (!r.units.empty()) line += ", " + r.units;
    AppendLine(out, line);
  }
  return out;
}

std::string VariablesHtml(std::span<const VariableRow> rows, const std::tm& date) {
  std::string out;
  AppendLine(out, kXhtmlDoctype);
  AppendLine(out, "<head/>");
  AppendLine(out, "<body>");
  AppendLine(out, "Variable Browser Report <br/>");
  AppendLine(out, "Generated on " + EnglishDate(date, true) + "</br>");
  AppendLine(out, "<table border=1 cellpadding=0 cellspacing=0 width=\"100%\">");
  AppendLine(out, "  <tr>");
  for (const std::string_view header : {"PDID&nbsp;", "Name"}) AppendLine(out, HtmlCell(header));
  // The Value header is green like the values below it.
  AppendLine(out, HtmlCell(Green("Value")));
  for (const std::string_view header : {"Default", "Minimum", "Maximum", "Attribute", "Unit Name", "Unit Type"})
    AppendLine(out, HtmlCell(header));
  AppendLine(out, "  </tr>");
  for (const auto& r : rows) {
    AppendLine(out, "  <tr>");
    AppendLine(out, HtmlCell(HtmlText(r.number)));
    AppendLine(out, HtmlCell(HtmlText(r.name)));
    AppendLine(out, HtmlCell(Green(HtmlText(r.value))));
    AppendLine(out, HtmlCell(HtmlText(r.defaultText)));
    AppendLine(out, HtmlCell(HtmlText(r.minimum)));
    AppendLine(out, HtmlCell(HtmlText(r.maximum)));
    AppendLine(out, HtmlCell(HtmlText(r.attributes)));
    AppendLine(out, HtmlCell(VariableUnitHtml(r.units)));
    AppendLine(out, HtmlCell(HtmlText(r.unitType)));
    AppendLine(out, "  </tr>");
  }
  AppendLine(out, "</table>");
  AppendLine(out, "</body>");
  return out;
}

std::string VariablesExportText(std::span<const VariableRow> rows, VariableExport format, const std::tm& date) {
  switch (format) {
    case VariableExport::kHtml: return VariablesHtml(rows, date);
    case VariableExport::kCsv: return VariablesCsv(rows, date, ',');
    case VariableExport::kTxt: return VariablesCsv(rows, date, '\t');
    case VariableExport::kVvf: return VariablesVvf(rows);
    case VariableExport::kNone: break;
  }
  return {};
}

bool SaveVariables(const std::filesystem::path& path, VariableExport format, std::span<const VariableRow> rows,
                   const std::tm& date, std::string& error) {
  // The whole text is built before the file is replaced. For kNone the text is empty.
  const std::error_code failure = ReplaceFileAtomically(path, VariablesExportText(rows, format, date));
  if (!failure) return true;
  switch (format) {
    case VariableExport::kCsv: error = "Unable to open CSV - comma separated values file name is "; break;
    case VariableExport::kTxt: error = "Unable to open TXT - tab separated values file name is "; break;
    case VariableExport::kVvf: error = "Unable to open VVF file name is "; break;
    // Covers kHtml and kNone.
    default: error = "Unable to open HTML file name is "; break;
  }
  error += path.string() + " (" + failure.message() + ")";
  return false;
}

std::vector<VariableRow> CVariableBrowserTask::Rows() const {
  CMutexLock lock(WorkerLock());
  return m_rows;
}

std::string CVariableBrowserTask::ProgressText(int progress) {
  char text[32];
  // progress is in tenths of a percent: 523 gives "52.3% completed". The replace turns a locale's
  // decimal comma into a point.
  std::snprintf(text, sizeof text, "%.1f", progress / 10.0);
  std::string result(text);
  std::replace(result.begin(), result.end(), ',', '.');
  return result + "% completed";
}

void CVariableBrowserTask::Run() {
  // The drive is asked for its PDIDs only when the constructor got no list.
  if (m_present.empty()) {
    SetStatusText("Reading the list of PDIDs");
    SetProgressRange(10);
    if (!DiscoverDrivePdids(m_drive, m_present, this)) {
      // After a stop request the status text is left as it was.
      if (!IsStopRequested())
        SetStatusText("The drive did not list its PDIDs: " + std::string(ErrorShortName(m_drive.LastStatus())));
      return;
    }
  }
  std::vector<VariableRow> rows = BuildVariableRows(m_present, m_showHidden);
  {
    CMutexLock lock(WorkerLock());
    // Rows go to m_rows before any value is read, so the window can show names at once. Values are
    // then stored into m_rows by index.
    m_rows = rows;
  }
  MarkChanged();
  SetProgressRange(0);
  SetStatusText("Reading values");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (IsStopRequested()) return;
    std::string value = ReadVariableValue(m_drive, rows[i].pdid, rows[i].type);
    {
      CMutexLock lock(WorkerLock());
      // The index check keeps the write within m_rows.
      if (i < m_rows.size()) m_rows[i].value = std::move(value);
    }
    MarkChanged();
    // Example: after row 3 of 12 the fraction is 0.25.
    SetProgressFraction(static_cast<double>(i + 1) / static_cast<double>(rows.size()));
  }
  SetStatusText("");
}
