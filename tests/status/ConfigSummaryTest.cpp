// The configuration summary: rows from a drive of stored values and the three file formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "status/ConfigSummaryData.h"
#include "status/FakeDrive.h"

namespace {

// Only the fields printed in the HTML header are set. tm_wday is set by hand, so if the day or
// month changes it must change too, or the weekday in the expected header will be wrong.
std::tm SampleDate() {
  std::tm date{};
  date.tm_year = 2026 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 3;
  date.tm_wday = 4;
  return date;
}

// Sections are searched in order, and the first row with a matching setting is returned, or null
// if none matches. If settings repeat across sections, only the first is ever seen.
const SummaryRow* FindRow(const ConfigSummaryData& summary, std::string_view setting) {
  for (const auto& section : summary)
    for (const auto& row : section.rows)
      if (row.setting == setting) return &row;
  return nullptr;
}

// A default fake drive yields the summary's fixed shape: six sections holding 11, 2, 2, 8, 4 and
// 16 rows. In the I/O section the inputs start at index 3, so Input 10 is at 12 and Output 3 is
// last, at 15.
TEST(ConfigSummary, SectionsAndRowsInDisplayOrder) {
  CFakeDrive drive;
  const ConfigSummaryData summary = BuildConfigSummary(drive);
  std::vector<std::string> titles;
  for (const auto& s : summary) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Motor Summary", "Mechanical Summary", "Feedback Summary",
                                              "Drive Setup Summary", "Command Summary", "I/O Summary"}));
  std::vector<size_t> sizes;
  for (const auto& s : summary) sizes.push_back(s.rows.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{11, 2, 2, 8, 4, 16}));
  const auto& io = summary.back().rows;
  EXPECT_EQ(io[3].setting, "Input 1");
  EXPECT_EQ(io[3].value, "Hardware Enable");
  EXPECT_EQ(io[12].setting, "Input 10");
  EXPECT_EQ(io[15].setting, "Output 3");
  EXPECT_EQ(FindRow(summary, "Ke")->value, "") << "a value the drive did not give stays empty";
  EXPECT_EQ(FindRow(summary, "Ke")->unit, "Vrms/kRPM");
  // Building the summary must leave the drive unlocked and must read nothing outside its lock.
  EXPECT_FALSE(drive.IsLocked());
  EXPECT_EQ(drive.unlockedReads, 0);
}

TEST(ConfigSummary, ValuesAndDerivedTexts) {
  CFakeDrive drive;
  // Raw values are turned into display text. GEARFILT 7 gives 318 Hz, EncOut(BU) 4 gives 1024
  // lines, and OPMODE 3 gives Analog Current, which also changes the Analog Input 1 text. O3TRIG
  // 99 does not appear in the Output 3 text, which uses PEINPOS instead.
  drive.SetString("Motor.Name", "RKX<11>&B");
  drive.Set("MDB.Ics", 1.37);
  drive.Set("GEARFILT", 7);
  drive.Set("GEARMODE", 2);
  drive.Set("EncOut(BU)", 4);
  drive.Set("OPMODE", 3);
  drive.Set("Drive.Model", 0x0101001F);
  drive.Set("Commutation.Mode", 1);
  drive.Set("IN3MODE", 16);
  drive.Set("IN3TRIG", 12);
  drive.Set("O3MODE", 7);
  drive.Set("O3TRIG", 99);
  drive.Set("PEINPOS", 250);
  const ConfigSummaryData summary = BuildConfigSummary(drive);
  // The motor name keeps its angle brackets and ampersand, because escaping happens only when HTML
  // is written. IN3MODE and IN3TRIG land on the row named Input 4, so drive input numbers are one
  // lower than row names.
  const std::pair<const char*, const char*> expected[] = {
      {"Motor", "RKX<11>&B"},
      {"Ics", "1.37 Arms"},
      {"Digital Input Filter", "318 Hz"},
      {"Digital Command Mode", "Quad Encoder"},
      {"EncOut", "1024 lines"},
      {"Operation Mode", "Analog Current"},
      {"Analog Input 1", "Analog Current Command (OPMODE set to Analog Current Command)"},
      {"Drive Model", "Q50360-CNS"},
      {"Primary Feedback", "QUADHALL"},
      {"Input 4", "Start Move Discrete - Level Motion task = 12"},
      {"Output 3", "InPosition, InPosition Window 250 User Units"},
  };
  // SummaryValueText joins the value and unit with a space, so 1.37 and Arms give 1.37 Arms. A row
  // with no unit gives the value alone.
  for (const auto& [setting, text] : expected) {
    const SummaryRow* row = FindRow(summary, setting);
    ASSERT_NE(row, nullptr) << setting;
    EXPECT_EQ(SummaryValueText(*row), text) << setting;
  }
}

TEST(ConfigSummary, FunctionAdditions) {
  // Input functions that take a parameter append it, as 'rate = ' or 'Motion task = '. Other
  // functions ignore it, and an unknown code gives Invalid.
  EXPECT_EQ(InputFunctionSummary(20, 150), "Jog Move, rate = 150");
  EXPECT_EQ(InputFunctionSummary(26, 3), "Registration Motion task = 3");
  EXPECT_EQ(InputFunctionSummary(2, 3), "CW Inhibit");
  EXPECT_EQ(InputFunctionSummary(99, 3), "Invalid");
  // Threshold modes print the value with its unit. Bit-mask modes print it in upper-case hex, so
  // -1 shows its 32-bit pattern FFFFFFFF. Modes without a threshold drop the value entirely.
  EXPECT_EQ(Output3Summary(2, 500, 0), "Motor Velocity > Threshold, Threshold 500 RPM");
  EXPECT_EQ(Output3Summary(6, -40, 0), "Position > Threshold, Threshold -40 Counts");
  EXPECT_EQ(Output3Summary(20, 60, 0), "DC Bus < Threshold, Threshold 60 Volts");
  EXPECT_EQ(Output3Summary(36, 255, 0), "Logical OR: DRVSTAT-MASK, Bit Mask Setting FF");
  EXPECT_EQ(Output3Summary(51, -1, 0), "Logical NAND: TRJSTAT-MASK, Bit Mask Setting FFFFFFFF");
  EXPECT_EQ(Output3Summary(10, 5, 0), "Excess Position Error");
  // EncOut lines are 64 shifted left by the code: 0 gives 64, 4 gives 1024 and 15 gives 2097152.
  // Code 16 is out of range and gives an empty text. Gear filter codes run 0 to 7, so 8 is empty
  // too.
  EXPECT_EQ(EncOutLinesText(0), "64");
  EXPECT_EQ(EncOutLinesText(15), "2097152");
  EXPECT_EQ(EncOutLinesText(16), "");
  EXPECT_EQ(GearFilterText(0), "2.5");
  EXPECT_EQ(GearFilterText(8), "");
  EXPECT_EQ(DigitalCommandModeText(1), "Pulse Direction");
  EXPECT_EQ(DigitalCommandModeText(0), "None");
}

// This small summary is shared by the file tests. Its texts contain characters that HTML must
// escape, and its units are ones the HTML writer typesets. The Drive Model value contains a comma
// that CSV writes without quotes.
const ConfigSummaryData kSmall = {
    {"Motor Summary", {{"Motor", "A<B & 'C'", ""}, {"Ics", "1.37", "Arms"}, {"Resistance", "2.4", "Ohms (line-line)"}}},
    {"Drive Setup Summary", {{"Drive Model", "Q50360-CNS, 240Vac", ""}, {"EncOut", "1024", "lines"}}},
};

// The whole HTML output is pinned byte for byte: CRLF line ends, each section title in green,
// setting names indented with four non-breaking spaces, and an empty row between sections. Single
// quotes become &#x0027;, Arms becomes A<sub>rms</sub>, Ohms becomes &Omega;, and a value with no
// unit keeps a trailing space.
TEST(ConfigSummaryFiles, HtmlEscapesTextsAndTypesetsUnits) {
  const std::string expected =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
      "<head/>\r\n<body>\r\nConfiguration Summary<br/>\r\n"
      "Generated on Thursday, December 03, 2026</br>\r\n"
      "<table border=1 cellpadding=0 cellspacing=0>\r\n"
      "  <tr>\r\n    <td valign=\"top\"><span style=\"color:green\">Motor Summary</span></td>\r\n"
      "    <td valign=\"top\">&nbsp;</td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\">&nbsp;&nbsp;&nbsp;&nbsp;Motor&nbsp;</td>\r\n"
      "    <td valign=\"top\">&nbsp;A&lt;B &amp; &#x0027;C&#x0027; </td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\">&nbsp;&nbsp;&nbsp;&nbsp;Ics&nbsp;</td>\r\n"
      "    <td valign=\"top\">&nbsp;1.37 A<sub>rms</sub></td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\">&nbsp;&nbsp;&nbsp;&nbsp;Resistance&nbsp;</td>\r\n"
      "    <td valign=\"top\">&nbsp;2.4 &Omega; (line-line)</td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\">&nbsp;</td>\r\n    <td valign=\"top\">&nbsp;</td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\"><span style=\"color:green\">Drive Setup Summary</span></td>\r\n"
      "    <td valign=\"top\">&nbsp;</td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\">&nbsp;&nbsp;&nbsp;&nbsp;Drive Model&nbsp;</td>\r\n"
      "    <td valign=\"top\">&nbsp;Q50360-CNS, 240Vac </td>\r\n  </tr>\r\n"
      "  <tr>\r\n    <td valign=\"top\">&nbsp;&nbsp;&nbsp;&nbsp;EncOut&nbsp;</td>\r\n"
      "    <td valign=\"top\">&nbsp;1024 lines</td>\r\n  </tr>\r\n"
      "</table>\r\n</body>\r\n";
  EXPECT_EQ(SummaryHtml(kSmall, SampleDate()), expected);
}

// CSV and text write values unescaped. An empty unit still leaves a trailing comma in CSV and a
// trailing space in text, and sections are separated by an empty CRLF line.
TEST(ConfigSummaryFiles, CsvAndTextKeepTextsAsTheyAre) {
  EXPECT_EQ(SummaryCsv(kSmall),
            "Motor Summary\r\nMotor,A<B & 'C',\r\nIcs,1.37,Arms\r\nResistance,2.4,Ohms (line-line)\r\n"
            "\r\nDrive Setup Summary\r\nDrive Model,Q50360-CNS, 240Vac,\r\nEncOut,1024,lines\r\n");
  EXPECT_EQ(SummaryTxt(kSmall),
            "Motor Summary\r\n   Motor: A<B & 'C' \r\n   Ics: 1.37 Arms\r\n   Resistance: 2.4 Ohms (line-line)\r\n"
            "\r\nDrive Setup Summary\r\n   Drive Model: Q50360-CNS, 240Vac \r\n   EncOut: 1024 lines\r\n");
}

TEST(ConfigSummaryFiles, HtmlUnitsAndEscaping) {
  // The hyphens in Kg-cm2 and N-m become middle dots, yet 'line-line' in the HTML test keeps its
  // hyphen. A trailing 2 after cm becomes a superscript. Double quotes and > are escaped, and a
  // newline becomes <br>.
  EXPECT_EQ(SummaryHtmlUnit("Kg-cm2"), "Kg&middot;cm&sup2;");
  EXPECT_EQ(SummaryHtmlUnit("Vrms/kRPM"), "V<sub>rms</sub>/kRPM");
  EXPECT_EQ(SummaryHtmlUnit("N-m/Arms"), "N&middot;m/A<sub>rms</sub>");
  EXPECT_EQ(SummaryHtmlUnit("% Drive Peak Current"), "% Drive Peak Current");
  EXPECT_EQ(SummaryHtmlUnit("a\"b>\nc"), "a&quot;b&gt;<br>c");
  EXPECT_EQ(SummaryHtmlUnit(""), "");
}

TEST(ConfigSummaryFiles, FormatFollowsTheEndingWhateverItsCase) {
  // Only .htm, .csv and .txt, compared without regard to case, select a format. A .html ending, a
  // bare name and any other ending give kNone.
  const std::pair<const char*, SummaryFormat> cases[] = {
      {"a.htm", SummaryFormat::kHtml}, {"A.HTM", SummaryFormat::kHtml}, {"b.Csv", SummaryFormat::kCsv},
      {"c.TXT", SummaryFormat::kTxt},  {"d.html", SummaryFormat::kNone}, {"htm", SummaryFormat::kNone},
      {"e.xls", SummaryFormat::kNone},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(SummaryFormatOfPath(path), format) << path;
}

TEST(ConfigSummaryFiles, SaveWritesTheFileOrSaysWhy) {
  // The folder name includes the process id, so runs in parallel do not share it. The failing save
  // targets a subfolder that was never created, and its error must begin with the open failure and
  // the full path.
  const auto folder = std::filesystem::temp_directory_path() / ("z520-summary-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string error;
  ASSERT_TRUE(SaveConfigSummary(folder / "s.CSV", SummaryFormat::kCsv, kSmall, SampleDate(), error)) << error;
  EXPECT_EQ(std::filesystem::file_size(folder / "s.CSV"), SummaryCsv(kSmall).size());
  EXPECT_FALSE(SaveConfigSummary(folder / "missing" / "s.htm", SummaryFormat::kHtml, kSmall, SampleDate(), error));
  EXPECT_EQ(error.rfind("Unable to open summary file " + (folder / "missing" / "s.htm").string(), 0), 0u) << error;
  std::filesystem::remove_all(folder);
}

}  // namespace
