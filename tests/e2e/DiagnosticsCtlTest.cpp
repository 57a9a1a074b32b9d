// z520ctl's diagnostics group against its own simulated drive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/Subprocess.h"

namespace {

// exitCode stays -1 when popen fails or the child does not exit normally.
struct CtlResult {
  int exitCode;
  std::string output;
};

// Named by process id, so every call in one process returns the same folder; it is created again
// if missing, so Ctl can run after a test has removed it.
std::filesystem::path Scratch() {
  const auto folder = std::filesystem::temp_directory_path() / ("z520ctl-diag-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

CtlResult Ctl(const std::string& arguments) {
  // The data dir is the same scratch folder that the tests write their output files into.
  const std::string command =
      std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + Scratch().string() + " " + arguments + " 2>&1";
  CtlResult run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that cannot be opened yields an empty string, so the find checks on it fail instead of
// throwing.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cases run in order, and the order matters: the summary case creates s.htm, which the last
// log case then finds and refuses to overwrite. None of the refused log runs may create x.csv.
TEST(DiagnosticsCtl, CommandsAndTheirMistakes) {
  const auto folder = Scratch();
  struct Case {
    std::string arguments;
    int exitCode;
    const char* expected;
  };
  const Case cases[] = {
      // The simulated drive starts unconfigured.
      {"--simulate diagnose", 1, "This drive is not currently configured.\n\n"},
      {"--simulate diagnose", 1, "Some tests (1) failed."},
      {"--simulate --json diagnose", 1, "\"failures\":1"},
      {"--simulate diagnose extra", 2, "takes no arguments"},
      {"--simulate summary", 0, "   Digital Input Filter: 2.5 Hz"},
      {"--simulate summary --html " + (folder / "s.htm").string(), 0, "written to"},
      {"--simulate summary --pdf x", 2, "unknown option --pdf"},
      {"--simulate browse --csv " + (folder / "b.csv").string(), 0, "variables written to"},
      {"--simulate browse --vvf", 2, "--vvf needs a value"},
      {"--simulate log VLIMP --rate 0 --csv " + (folder / "x.csv").string(), 2, "--rate takes a number"},
      {"--simulate log VLIMP --rate 5,5 --csv " + (folder / "x.csv").string(), 2, "--rate takes a number"},
      {"--simulate log NoSuchName --rate 5 --csv " + (folder / "x.csv").string(), 2, "no parameter name"},
      {"--simulate log Motor.Name --rate 5 --csv " + (folder / "x.csv").string(), 2, "holds text"},
      {"--simulate log VLIMP --rate 5", 2, "needs PDID names"},
      {"--simulate log VLIMP --rate 5 --csv " + (folder / "s.htm").string(), 2, "exists already"},
  };
  for (const auto& c : cases) {
    const CtlResult run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
  }
  const std::string html = ReadFile(folder / "s.htm");
  // rfind with position 0 only matches at the start, so this checks that the page begins with the
  // doctype.
  EXPECT_EQ(html.rfind("<!DOCTYPE html PUBLIC", 0), 0u);
  EXPECT_NE(html.find("&nbsp;54.5 V<sub>rms</sub>/kRPM</td>"), std::string::npos) << html;
  EXPECT_NE(ReadFile(folder / "b.csv").find("\r\n1017, DPoles, 4, 4, "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "x.csv")) << "a refused log makes no file";
  std::filesystem::remove_all(folder);
}

// Records VLIMP and DPoles for 1.5 s, checks rows mid-run, then stops the recorder by leaving the
// block and checks the whole file.
TEST(DiagnosticsCtl, LogRecordsUntilStoppedAndKeepsEveryRow) {
  const auto folder = Scratch();
  const auto path = folder / "trend.csv";
  {
    // Arguments are passed directly as a vector rather than through a shell.
    CSubprocess log({std::string(Z520_BINARY_DIR) + "/z520ctl", "--data-dir", folder.string(), "--simulate", "log",
                     "VLIMP", "1017", "--rate", "20", "--csv", path.string()});
    ASSERT_TRUE(log.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Flushed once a second: rows are on disk while the recorder still runs.
    EXPECT_NE(ReadFile(path).find(",3000,4\r\n"), std::string::npos);
  }  // SIGTERM, caught like Ctrl-C
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("Time,Seconds,VLIMP,DPoles\r\n", 0), 0u) << text;
  size_t rows = 0;
  // Counts non-overlapping ",3000,4\r\n" rows; each row holds VLIMP 3000 and DPoles 4.
  for (size_t at = 0; (at = text.find(",3000,4\r\n", at)) != std::string::npos; ++at) ++rows;
  EXPECT_GE(rows, 15u) << text;
  // The file must end on a complete row.
  EXPECT_EQ(text.back(), '\n') << "the last row is whole";
  std::filesystem::remove_all(folder);
}

}  // namespace
