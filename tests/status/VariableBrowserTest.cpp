// The variable browser: rows from the present PDIDs and the four export formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ScopedLocale.h"
#include "params/DriveSettings.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "status/VariableBrowserData.h"

namespace {

// A fixed calendar date, so any date the exporters write comes out the same on every run and the
// golden files can be compared byte for byte.
std::tm SampleDate() {
  std::tm date{};
  date.tm_year = 2026 - 1900;
  date.tm_mon = 0;
  date.tm_mday = 9;
  date.tm_wday = 5;
  return date;
}

// Three rows cover what the exporters must handle: a float with units; a hidden string whose value
// holds <, >, &, a double quote and a single quote that each format has to escape or keep; and a
// read-only volatile integer with an empty value and a negative minimum.
std::vector<VariableRow> SmallTable() {
  VariableRow ics{1471, kTypeFloat, "1471", "MDB.Ics", "1.37", "0", "0", "100", "Arms", "00007007 Userlevel7", "0"};
  VariableRow name{1008, kTypeString, "1008", "Motor.Name", "A<B>&\"C'", "", "", "", "", "00007017 Userlevel7 Hidden", "0"};
  VariableRow tick{357, kTypeSignedInt32, "357", "TICK250", "", "0", "-5", "5", "counts/250us", "00000028 Userlevel0 Readonly Volatile", "3"};
  return {tick, name, ics};
}

std::string Golden(const std::string& file) {
  // Binary mode lets the CR/LF line endings of the golden files reach the comparison untouched. A
  // missing file yields an empty string, which the caller checks before comparing.
  std::ifstream in(std::string(Z520_SOURCE_DIR) + "/tests/status/golden/" + file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

struct ExportCase {
  VariableExport format;
  const char* golden;
};

TEST(VariableBrowserExports, MatchTheGoldenFiles) {
  const ExportCase cases[] = {{VariableExport::kCsv, "variables.csv"},
                              {VariableExport::kTxt, "variables.txt"},
                              {VariableExport::kVvf, "variables.vvf"},
                              {VariableExport::kHtml, "variables.htm"}};
  const auto rows = SmallTable();
  for (const auto& c : cases) {
    const std::string expected = Golden(c.golden);
    // Keeps a missing golden file from passing as an empty expected text.
    ASSERT_FALSE(expected.empty()) << c.golden;
    EXPECT_EQ(VariablesExportText(rows, c.format, SampleDate()), expected) << c.golden;
  }
}

TEST(VariableBrowserExports, FormatFollowsTheExtensionRespectingCase) {
  const std::pair<const char*, VariableExport> cases[] = {
      {"a.csv", VariableExport::kCsv}, {"a.txt", VariableExport::kTxt},  {"a.htm", VariableExport::kHtml},
      {"a.vvf", VariableExport::kVvf}, {"a.CSV", VariableExport::kNone}, {"a.html", VariableExport::kNone},
      {"csv", VariableExport::kNone},
  };
  // The match is case sensitive and needs the dot: "a.CSV", "a.html" and a bare "csv" all give
  // kNone.
  for (const auto& [path, format] : cases) EXPECT_EQ(VariableExportOfPath(path), format) << path;
}

TEST(VariableBrowserExports, UnitsInTypographicForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"Arms/rad/sec", "A<sub>rms</sub>/rad/sec"}, {"Vrms/rad/sec", "V<sub>rms</sub>/rad/sec"},
      {"Nr-m/Arms", "Nr&middot;m/A<sub>rms</sub>"}, {"Ohm", "&Omega;"},
      {"Kg-cm2", "kg&middot;cm<sup>2</sup>"}, {"Vrms/krpm", "V<sub>rms</sub>/kRPM"},
      {"Nm/Arms", "Nm/A<sub>rms</sub>"}, {"kg/m2", "kg/m<sup>2</sup>"},
      {"RPM", "RPM"}, {"", "&nbsp;"}, {"a<b", "a&lt;b"},
  };
  // Units are rewritten into HTML. The rms and exponent parts become sub- and superscripts, a
  // hyphen becomes a middle dot, Ohm becomes the Greek entity, an empty unit becomes a
  // non-breaking space and a bare < is escaped.
  for (const auto& [unit, html] : cases) EXPECT_EQ(VariableUnitHtml(unit), html) << unit;
}

TEST(VariableBrowserExports, SaveReportsTheFileItCouldNotOpen) {
  std::string error;
  const auto rows = SmallTable();
  const std::pair<VariableExport, const char*> cases[] = {
      {VariableExport::kCsv, "Unable to open CSV - comma separated values file name is /nonexistent/x.csv"},
      {VariableExport::kTxt, "Unable to open TXT - tab separated values file name is /nonexistent/x.csv"},
      {VariableExport::kVvf, "Unable to open VVF file name is /nonexistent/x.csv"},
      {VariableExport::kHtml, "Unable to open HTML file name is /nonexistent/x.csv"},
  };
  for (const auto& [format, message] : cases) {
    // The path ends in .csv in every case, so the format named in the message comes from the
    // format argument, not from the extension.
    EXPECT_FALSE(SaveVariables("/nonexistent/x.csv", format, rows, SampleDate(), error));
    // rfind from position 0 can only match at the start, so this checks that the error begins with
    // the message.
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }
}

TEST(VariableBrowserRows, PresentDescribedAndVisibleInAscendingOrder) {
  std::vector<PresentPdid> present = {
      {290, CParameter::DescribeFromTable(290)},  // VLIMP
      {60, CParameter::DescribeFromTable(60)},    // FILTMODE, hidden
      {1017, CParameter::DescribeFromTable(1017)},
      {1500, {}},  // no stored description
      {1, CParameter::DescribeFromTable(1)},
  };
  auto numbers = [](const std::vector<VariableRow>& rows) {
    std::vector<int> n;
    for (const auto& r : rows) n.push_back(r.pdid);
    return n;
  };
  // Without the hidden flag, FILTMODE (60) drops out. 1500 has no description and is left out
  // either way. The remaining rows come back sorted by number.
  EXPECT_EQ(numbers(BuildVariableRows(present, false)), (std::vector<int>{1, 290, 1017}));
  const auto all = BuildVariableRows(present, true);
  EXPECT_EQ(numbers(all), (std::vector<int>{1, 60, 290, 1017}));
  const VariableRow& filtmode = all[1];
  EXPECT_EQ(filtmode.name, "FILTMODE");
  EXPECT_EQ(filtmode.number, "60");
  EXPECT_EQ(filtmode.defaultText, "1");
  EXPECT_EQ(filtmode.maximum, "4");
  EXPECT_NE(filtmode.attributes.find(" Hidden"), std::string::npos);
  // Rows are built from descriptions alone, so no value is read and the value column stays empty.
  EXPECT_EQ(filtmode.value, "");
  // After sorting, all[3] is PDID 1017.
  EXPECT_EQ(all[3].units, "Polepairs");
}

TEST(VariableBrowserRows, SnapshotGivesThePresentPdidsAndTheirDescriptions) {
  CDriveSettings snapshot;
  for (const int pdid : {1017, 290, 1500}) snapshot.MarkPresent(pdid);
  snapshot.SetDescription(290, CParameter::DescribeFromTable(290));
  snapshot.SetDescription(1017, CParameter::DescribeFromTable(1017));
  // PresentPdidsOf returns every present number, including 1500, whose description was never set;
  // that entry is only dropped in BuildVariableRows.
  const auto present = PresentPdidsOf(snapshot);
  ASSERT_EQ(present.size(), 3u);
  const auto rows = BuildVariableRows(present, true);
  ASSERT_EQ(rows.size(), 2u) << "a PDID without a stored description is left out";
  EXPECT_EQ(rows[0].name, "VLIMP");
  EXPECT_EQ(rows[1].name, "DPoles");
}

TEST(VariableBrowserRows, ProgressTextKeepsThePointUnderAnyLocale) {
  // The German locale uses a comma as its decimal separator, so this proves that the progress text
  // does not follow the locale.
  ScopedLocale german("de_DE.UTF-8");
  // The argument counts tenths of a percent: 505 becomes 50.5% and 1000 becomes 100.0%, each with
  // one decimal.
  EXPECT_EQ(CVariableBrowserTask::ProgressText(505), "50.5% completed");
  EXPECT_EQ(CVariableBrowserTask::ProgressText(1000), "100.0% completed");
}

}  // namespace
