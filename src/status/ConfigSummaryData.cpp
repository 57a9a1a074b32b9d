/*
 * Gathers a drive's configuration into titled sections of setting, value and unit rows, and
 * renders them as HTML, CSV or plain text. BuildConfigSummary holds the drive lock while one
 * CSummaryReader reads every name; a name that cannot be read becomes an empty cell, not an error.
 * Code-to-text helpers turn numeric parameters into readable values. CConfigSummaryTask runs the
 * build as worker work and hands the result over under the worker lock.
 */
#include "status/ConfigSummaryData.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

#include "base/AtomicFile.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"
#include "status/DriveStatusSnapshot.h"
#include "status/ReportText.h"

namespace {

// Nine configurable inputs; their rows are labelled Input 2 to Input 10 because Input 1 is fixed
// as the hardware enable.
constexpr int kInputRows = 9;  // inputs 2..10, functions from IN1MODE..IN9MODE

// Reads names from the drive; the caller holds the lock.
class CSummaryReader {
 public:
  // Turns failed reads into an absent or empty result, so each section can fill its rows without
  // checking flags.
  explicit CSummaryReader(CDriveBase& drive) : m_drive(drive) {}

  // Absent when the drive cannot read the name; Integer and Text build on this, String does not.
  std::optional<CPDIDValue> Value(std::string_view name) {
    CPDIDValue value;
    if (!m_drive.ReadPDIDByName(name, value)) return std::nullopt;
    return value;
  }
  std::optional<int64_t> Integer(std::string_view name) {
    const auto value = Value(name);
    if (!value) return std::nullopt;
    return IntegerValue(*value);
  }
  std::string Text(std::string_view name) {
    const auto value = Value(name);
    return value ? value->Text() : std::string();
  }
  // Goes through the drive's string read instead of the value read; empty on failure.
  std::string String(std::string_view name) {
    std::string text;
    return m_drive.ReadStringByName(name, text) ? text : std::string();
  }

 private:
  CDriveBase& m_drive;
};

// Applies a code-to-text function only when a code was read, else the cell stays empty; the
// std::string wrap accepts renderers returning a string or a string view.
template <typename Render>
std::string Rendered(const std::optional<int64_t>& code, Render render) {
  return code ? std::string(render(*code)) : std::string();
}

SummarySection MotorSection(CSummaryReader& r) {
  return {"Motor Summary",
          {{"Motor", r.String("Motor.Name"), ""},
           {"Inertia Ratio", r.Text("JRATIO"), ""},
           {"Ke", r.Text("MDB.Ke"), "Vrms/kRPM"},
           {"Kt", r.Text("MDB.Kt"), "N-m/Arms"},
           {"Inertia", r.Text("MDB.Inertia"), "Kg-cm2"},
           {"Inductance", r.Text("MDB.Inductance"), "mH"},
           {"Resistance", r.Text("MDB.Resistance"), "Ohms (line-line)"},
           {"Pole Pairs", r.Text("DPoles"), ""},
           {"Ics", r.Text("MDB.Ics"), "Arms"},
           {"Thermal Time Constant", r.Text("MDB.ThermalTime"), "Min"},
           {"Max Bus Voltage", r.Text("MDB.MaxBusVoltage"), "V"}}};
}

SummarySection MechanicalSection(CSummaryReader& r) {
  return {"Mechanical Summary", {{"# Motor Rev Units", r.Text("PGEARI"), ""}, {"# Load Rev Units", r.Text("PGEARO"), ""}}};
}

SummarySection FeedbackSection(CSummaryReader& r) {
  const auto mode = r.Integer("Commutation.Mode");
  return {"Feedback Summary",
          {{"Primary Feedback", Rendered(mode, [](int64_t m) { return FeedbackTypeText(static_cast<int32_t>(m)); }), ""},
           {"Encoder Lines/Motor Rev (Primary)", r.Text("EncIn1.Lines"), ""}}};
}

// Uses the parameter table's model name when it knows the code; otherwise shows the raw code, e.g.
// 0x1234 gives "Unknown (0x00001234)".
std::string ModelText(int64_t code) {
  const auto name = CParameter::ModelName(static_cast<uint32_t>(code));
  if (!name.empty()) return std::string(name);
  char text[32];
  std::snprintf(text, sizeof text, "Unknown (0x%08X)", static_cast<unsigned>(code));
  return text;
}

SummarySection DriveSetupSection(CSummaryReader& r) {
  const auto opmode = r.Integer("OPMODE");
  return {"Drive Setup Summary",
          {{"Operation Mode", Rendered(opmode, [](int64_t m) { return CParameter::OperatingModeText(static_cast<int32_t>(m)); }), ""},
           {"ILmtPlus", r.Text("ILmtPlus"), "% Drive Peak Current"},
           {"ILmtMinus", r.Text("ILmtMinus"), "% Drive Peak Current"},
           {"VelLmtPlus", r.Text("VLIMP"), "RPM"},
           {"VelLmtMinus", r.Text("VLIMN"), "RPM"},
           {"Max Position Error", r.Text("PEMAX"), "Counts"},
           {"EncOut", Rendered(r.Integer("EncOut(BU)"), EncOutLinesText), "lines"},
           {"Drive Model", Rendered(r.Integer("Drive.Model"), ModelText), ""}}};
}

SummarySection CommandSection(CSummaryReader& r) {
  return {"Command Summary",
          {{"Digital Command Mode", Rendered(r.Integer("GEARMODE"), DigitalCommandModeText), ""},
           {"Digital Input Filter", Rendered(r.Integer("GEARFILT"), GearFilterText), "Hz"},
           {"Gearing Command Pulses", r.Text("GEARO"), ""},
           {"# Gearing Ratio Units", r.Text("GEARI"), "User Units"}}};
}

// Analog input 1 is described from OPMODE: 1 and 3 name a command source, any other mode gives
// "None".
std::string AnalogInputText(int64_t opmode) {
  if (opmode == 1) return "Analog Velocity Command (OPMODE set to Analog Velocity Command)";
  if (opmode == 3) return "Analog Current Command (OPMODE set to Analog Current Command)";
  return "None";
}

SummarySection IoSection(CSummaryReader& r) {
  SummarySection section{"I/O Summary", {}};
  auto& rows = section.rows;
  rows.push_back({"Analog Input 1", Rendered(r.Integer("OPMODE"), AnalogInputText), ""});
  rows.push_back({"Analog Output 2",
                  Rendered(r.Integer("DM1Map(BU)"), [](int64_t c) { return CParameter::Monitor1MappingText(static_cast<int32_t>(c)); }), ""});
  rows.push_back({"Analog Output 3",
                  Rendered(r.Integer("DM2Map(BU)"), [](int64_t c) { return CParameter::Monitor2MappingText(static_cast<int32_t>(c)); }), ""});
  rows.push_back({"Input 1", "Hardware Enable", ""});
  // IN<n>MODE feeds the row labelled Input n+1, so IN1MODE fills Input 2 and IN9MODE fills Input
  // 10.
  for (int n = 1; n <= kInputRows; ++n) {
    const auto mode = r.Integer("IN" + std::to_string(n) + "MODE");
    const auto trigger = r.Integer("IN" + std::to_string(n) + "TRIG");
    // An unreadable mode leaves the row empty; an unreadable trigger is taken as 0 so the function
    // text still appears.
    std::string text = mode ? InputFunctionSummary(static_cast<int32_t>(*mode), static_cast<int32_t>(trigger.value_or(0))) : "";
    rows.push_back({"Input " + std::to_string(n + 1), std::move(text), ""});
  }
  rows.push_back({"Output 1", "Fault Output", ""});
  rows.push_back({"Output 2", "Run Output", ""});
  // The Output 3 text may quote the trigger or, for function 7, the PEINPOS window; unreadable
  // ones count as 0.
  const auto mode = r.Integer("O3MODE");
  const auto trigger = r.Integer("O3TRIG");
  const auto window = r.Integer("PEINPOS");
  rows.push_back({"Output 3",
                  mode ? Output3Summary(static_cast<int32_t>(*mode), static_cast<int32_t>(trigger.value_or(0)),
                                        static_cast<int32_t>(window.value_or(0)))
                       : "",
                  ""});
  return section;
}

bool IsOneOf(int32_t code, std::initializer_list<int32_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Puts the value in place of the first '#', as decimal or uppercase hex; e.g. ", Threshold # RPM"
// with 3000 gives ", Threshold 3000 RPM", and hex 255 gives "FF". A negative snprintf result
// becomes an empty number.
std::string Filled(std::string_view pattern, int32_t value, bool hex = false) {
  char text[96];
  const int width = hex ? std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value))
                        : std::snprintf(text, sizeof text, "%d", value);
  std::string result(pattern);
  const auto at = result.find('#');
  result.replace(at, 1, std::string(text, static_cast<size_t>(std::max(width, 0))));
  return result;
}

// Serves both plain layouts: a non-empty between joins setting, value and unit, e.g.
// "Ke,12,Vrms/kRPM"; otherwise afterSetting follows the setting and a space precedes the unit,
// e.g. "   Ke: 12 Vrms/kRPM", leaving a trailing space when the unit is empty. A blank line
// separates sections, none precedes the first.
void WriteTable(std::string& out, const ConfigSummaryData& summary, const std::string& rowPrefix,
                std::string_view between, std::string_view afterSetting) {
  bool first = true;
  for (const auto& section : summary) {
    if (!first) AppendLine(out, "");
    first = false;
    AppendLine(out, section.title);
    for (const auto& row : section.rows) {
      if (between.empty())
        AppendLine(out, rowPrefix + row.setting + std::string(afterSetting) + row.value + " " + row.unit);
      else
        AppendLine(out, rowPrefix + row.setting + std::string(between) + row.value + std::string(between) + row.unit);
    }
  }
}

}  // namespace

ConfigSummaryData BuildConfigSummary(CDriveBase& drive) {
  // The drive lock is held across all six sections, as CSummaryReader expects of its caller.
  CDriveLock lock(drive);
  CSummaryReader reader(drive);
  ConfigSummaryData summary;
  summary.push_back(MotorSection(reader));
  summary.push_back(MechanicalSection(reader));
  summary.push_back(FeedbackSection(reader));
  summary.push_back(DriveSetupSection(reader));
  summary.push_back(CommandSection(reader));
  summary.push_back(IoSection(reader));
  return summary;
}

// Adds the space only when there is a unit, so unitless rows carry no trailing blank.
std::string SummaryValueText(const SummaryRow& row) { return row.unit.empty() ? row.value : row.value + " " + row.unit; }

std::string EncOutLinesText(int64_t encOut) {
  constexpr int64_t kLowestLines = 64;
  // Each code step doubles the 64-line base, e.g. 3 gives 64 << 3 = 512; codes outside 0 to 15
  // give an empty cell.
  if (encOut < 0 || encOut > 15) return "";
  return std::to_string(kLowestLines << encOut);
}

std::string GearFilterText(int64_t gearFilt) {
  // Indexed by the filter code, e.g. 3 gives "20"; codes outside 0 to 7 give an empty cell.
  static constexpr std::array<std::string_view, 8> kHertz = {"2.5", "5", "10", "20", "40", "80", "159", "318"};
  if (gearFilt < 0 || gearFilt >= static_cast<int64_t>(kHertz.size())) return "";
  return std::string(kHertz[static_cast<size_t>(gearFilt)]);
}

std::string DigitalCommandModeText(int64_t gearMode) {
  if (gearMode == 1) return "Pulse Direction";
  if (gearMode == 2) return "Quad Encoder";
  return "None";
}

std::string InputFunctionSummary(int32_t function, int32_t trigger) {
  std::string text(CParameter::InputFunctionText(function));
  // Functions 16, 23 and 26 append the trigger as a motion task, e.g. trigger 5 gives " Motion
  // task = 5"; function 20 appends it as a rate.
  if (IsOneOf(function, {16, 23, 26})) text += Filled(" Motion task = #", trigger);
  if (function == 20) text += Filled(", rate = #", trigger);
  return text;
}

std::string Output3Summary(int32_t function, int32_t trigger, int32_t window) {
  std::string text(CParameter::OutputFunctionText(function));
  // Each function range quotes its own unit; function 7 uses the window instead of the trigger,
  // and 36 to 41 and 48 to 51 show the trigger in hex as a bit mask.
  if (IsOneOf(function, {0, 1, 2})) text += Filled(", Threshold # RPM", trigger);
  if (function == 6) text += Filled(", Threshold # Counts", trigger);
  if (function == 7) text += Filled(", InPosition Window # User Units", window);
  if (IsOneOf(function, {19, 20})) text += Filled(", Threshold # Volts", trigger);
  if ((function >= 36 && function <= 41) || (function >= 48 && function <= 51))
    text += Filled(", Bit Mask Setting #", trigger, true);
  return text;
}

SummaryFormat SummaryFormatOfPath(std::string_view path) {
  // Compares the last four characters case-insensitively: "Report.CSV" is CSV, while "report.html"
  // ends in "html" and gives kNone, as does any path shorter than four characters.
  if (path.size() < 4) return SummaryFormat::kNone;
  std::string ending(path.substr(path.size() - 4));
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ending == ".htm") return SummaryFormat::kHtml;
  if (ending == ".csv") return SummaryFormat::kCsv;
  if (ending == ".txt") return SummaryFormat::kTxt;
  return SummaryFormat::kNone;
}

std::string SummaryHtmlUnit(std::string_view unit) {
  static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
      {"Ohms (line-line)", "&Omega; (line-line)"},
      {"Kg-cm2", "Kg&middot;cm&sup2;"},
      {"Vrms/kRPM", "V<sub>rms</sub>/kRPM"},
      {"N-m/Arms", "N&middot;m/A<sub>rms</sub>"},
      {"Arms", "A<sub>rms</sub>"},
  };
  // Only an exact match of the whole unit is replaced, so "Arms" gets a subscript while "% Drive
  // Peak Current" is just escaped.
  for (const auto& [plain, html] : kUnits)
    if (unit == plain) return std::string(html);
  return HtmlEscape(unit);
}

// Two columns: each section opens with a green title row, later sections are preceded by a row of
// two blank cells, and settings are indented with four non-breaking spaces. Titles, settings and
// values are escaped; units go through SummaryHtmlUnit.
std::string SummaryHtml(const ConfigSummaryData& summary, const std::tm& date) {
  constexpr std::string_view kCell = "    <td valign=\"top\">";
  constexpr std::string_view kEmptyCell = "    <td valign=\"top\">&nbsp;</td>";
  std::string out;
  AppendLine(out, kXhtmlDoctype);
  AppendLine(out, "<head/>");
  AppendLine(out, "<body>");
  AppendLine(out, "Configuration Summary<br/>");
  AppendLine(out, "Generated on " + EnglishDate(date, true) + "</br>");
  AppendLine(out, "<table border=1 cellpadding=0 cellspacing=0>");
  bool first = true;
  for (const auto& section : summary) {
    if (!first) {
      AppendLine(out, "  <tr>");
      AppendLine(out, kEmptyCell);
      AppendLine(out, kEmptyCell);
      AppendLine(out, "  </tr>");
    }
    first = false;
    AppendLine(out, "  <tr>");
    AppendLine(out, std::string(kCell) + "<span style=\"color:green\">" + HtmlEscape(section.title) + "</span></td>");
    AppendLine(out, kEmptyCell);
    AppendLine(out, "  </tr>");
    for (const auto& row : section.rows) {
      AppendLine(out, "  <tr>");
      AppendLine(out, std::string(kCell) + "&nbsp;&nbsp;&nbsp;&nbsp;" + HtmlEscape(row.setting) + "&nbsp;</td>");
      AppendLine(out, std::string(kCell) + "&nbsp;" + HtmlEscape(row.value) + " " + SummaryHtmlUnit(row.unit) + "</td>");
      AppendLine(out, "  </tr>");
    }
  }
  AppendLine(out, "</table>");
  AppendLine(out, "</body>");
  return out;
}

std::string SummaryCsv(const ConfigSummaryData& summary) {
  std::string out;
  WriteTable(out, summary, "", ",", "");
  return out;
}

std::string SummaryTxt(const ConfigSummaryData& summary) {
  std::string out;
  WriteTable(out, summary, "   ", "", ": ");
  return out;
}

// kNone yields an empty text, which SaveConfigSummary still writes as the file's content.
std::string SummaryText(const ConfigSummaryData& summary, SummaryFormat format, const std::tm& date) {
  switch (format) {
    case SummaryFormat::kHtml: return SummaryHtml(summary, date);
    case SummaryFormat::kCsv: return SummaryCsv(summary);
    case SummaryFormat::kTxt: return SummaryTxt(summary);
    case SummaryFormat::kNone: break;
  }
  return {};
}

bool SaveConfigSummary(const std::filesystem::path& path, SummaryFormat format, const ConfigSummaryData& summary,
                       const std::tm& date, std::string& error) {
  // The whole text is built before the file is replaced; on failure error names the path and the
  // system message.
  const std::error_code failure = ReplaceFileAtomically(path, SummaryText(summary, format, date));
  if (!failure) return true;
  error = "Unable to open summary file " + path.string() + " (" + failure.message() + ")";
  return false;
}

ConfigSummaryData CConfigSummaryTask::Result() const {
  // Returns a copy under the worker lock, so a caller never sees a result Run is still assigning.
  CMutexLock lock(WorkerLock());
  return m_result;
}

void CConfigSummaryTask::Run() {
  // Built outside the worker lock, which is then held only for the move into m_result.
  ConfigSummaryData summary = BuildConfigSummary(m_drive);
  CMutexLock lock(WorkerLock());
  m_result = std::move(summary);
}
