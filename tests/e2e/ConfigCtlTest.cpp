// z520ctl config against simulated drives: the pages' values and texts, JSON that parses,
// and the outputs of two drives that differ in one value differ in one line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/SimulatedDrive.h"

namespace {

// exitCode keeps -1 when popen fails or the child does not exit normally.
struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs the command through the shell with stderr appended. fgets returns at most 511 characters or
// one line per call, and the pieces are joined, so long lines arrive whole.
ProgramRun Shell(const std::string& command) {
  ProgramRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Every call shares one fixed data folder in the temp directory. No device is given here, so each
// test passes either --simulate or its own --device.
ProgramRun Ctl(const std::string& arguments) {
  const auto dataDir = std::filesystem::temp_directory_path() / "z520ctl-config-test";
  std::filesystem::create_directories(dataDir);
  return Shell(std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + dataDir.string() + " " + arguments);
}

// Splits on '\n'; a final newline adds no empty last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each case checks the exit code and looks for the expected text anywhere in the output. A page
// can be named by its key (drive-setup) or by its title, which needs shell quotes because of the
// spaces. An unknown page and a stray argument both exit 2 with the same usage text.
TEST(ConfigCtl, PagesWithTheirValuesAndTexts) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* expected;
  };
  const Case cases[] = {
      {"--simulate config --page drive-setup", 0, "  VLIMP = 3000 RPM"},
      {"--simulate config --page drive-setup", 0, "  Drive.Model = 16842783 (Q50360-CNS)"},
      {"--simulate config --page 'Analog Inputs/Outputs'", 0, "  Analog Output 1: Velocity Feedback (Medium), 2288 RPM/V"},
      {"--simulate config --page digital-inputs", 0, "  IN1MODE = 12 (Home Switch)"},
      {"--simulate config", 0, "[mechanical] Mechanical"},
      {"--simulate config --page nonsense", 2, "config takes only --page NAME"},
      {"--simulate config extra", 2, "config takes only --page NAME"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

TEST(ConfigCtl, JsonIsOneDocument) {
  const auto file = std::filesystem::temp_directory_path() / "z520ctl-config.json";
  // Shell appends 2>&1 after "> file", so stderr lands in the file too, and any stray message
  // would break the parse below.
  const ProgramRun run = Ctl("--simulate --json config > " + file.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Python prints the number of top-level items and the total length of their "values" arrays; the
  // JSON must be a list of such objects.
  const ProgramRun parsed = Shell("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                           "print(len(d), sum(len(p[\"values\"]) for p in d))' " + file.string());
  EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
  EXPECT_EQ(parsed.output, "11 107\n");
}

// The two drives differ only in DPoles on the second. Their motor pages must have the same line
// count and differ in exactly one line.
TEST(ConfigCtl, TwoDrivesDifferInTheLineOfTheirDifference) {
  CSimulatedDrive first;
  CSimulatedDrive second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  second.Drive().SetMeasured(1017, 5);  // DPoles
  const ProgramRun a = Ctl("--address 1 --device " + first.DevicePath() + " config --page motor");
  const ProgramRun b = Ctl("--address 1 --device " + second.DevicePath() + " config --page motor");
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const auto linesA = Lines(a.output);
  const auto linesB = Lines(b.output);
  ASSERT_EQ(linesA.size(), linesB.size());
  std::vector<std::pair<std::string, std::string>> differences;
  for (size_t i = 0; i < linesA.size(); ++i)
    if (linesA[i] != linesB[i]) differences.emplace_back(linesA[i], linesB[i]);
  ASSERT_EQ(differences.size(), 1u) << a.output << b.output;
  EXPECT_EQ(differences[0].first, "  DPoles = 4 Polepairs");
  EXPECT_EQ(differences[0].second, "  DPoles = 5 Polepairs");
}

// The drive is silent from the start. Every value on the page is shown as unread, the run exits 1,
// and the message names the first read that failed.
TEST(ConfigCtl, ASilentDriveLeavesValuesUnreadAndFails) {
  SimLineOptions line;
  line.faults.push_back({SimFaultKind::kSilent, 0});
  CSimulatedDrive drive({}, line);
  ASSERT_TRUE(drive.Start());
  const ProgramRun run = Ctl("--address 1 --retries 1 --device " + drive.DevicePath() + " config --page feedback");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("  EncIn1.Lines = ? (read failed)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("values could not be read; the first: Read "), std::string::npos) << run.output;
}

}  // namespace
