// z520ctl's drive operations: the program against its own simulated drive, and in-process
// against a simulated drive whose switch S13-4 is down for the firmware download.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliProgram.h"
#include "ops/FirmwareFile.h"
#include "sim/SimulatedDrive.h"

namespace {

// With the shortest cold start the settings allow, so the firmware runs restart quickly.
std::filesystem::path DataDir() {
  // The folder name includes the process id, so parallel runs of the test binary keep separate
  // folders. An existing folder is left alone, and the INI file is rewritten with the same line on
  // every call, so calling this repeatedly is harmless.
  const auto dir = std::filesystem::temp_directory_path() / ("z520ctl-ops-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "z520octools.INI") << "ColdStartDuration = 2\r\n";
  return dir;
}

// exitCode stays -1 when popen fails or the program ends by a signal; output holds standard output
// and standard error, interleaved as printed.
struct CtlRun {
  int exitCode;
  std::string output;
};

// Standard input is not a terminal here, as in a script.
CtlRun Ctl(const std::string& arguments) {
  // The arguments go into a shell command line unquoted, so each case's words split as a shell
  // splits them; 2>&1 puts error messages into the captured output that the cases search.
  const std::string command = std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + DataDir().string() + " " +
                              arguments + " </dev/null 2>&1";
  CtlRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Fills size bytes with 0x5A and writes the signature names back to back from offset 32, each
// followed by a zero byte; the name equal to leaveOut is skipped, giving an image that lacks just
// that signature. A first name of 6 characters fills offsets 32 to 37, its zero goes at 38 and the
// next name starts at 39. size must cover offset 32 plus all names and their zeros.
std::filesystem::path WriteImage(const std::string& name, size_t size, std::string_view leaveOut = {}) {
  std::vector<uint8_t> image(size, 0x5A);
  size_t at = 32;
  for (const auto n : firmware::kSignatureNames) {
    if (n == leaveOut) continue;
    std::copy(n.begin(), n.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += n.size() + 1;
    image[at - 1] = 0;
  }
  const auto path = DataDir() / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  return path;
}

// name becomes the test's suffix through the generator at the end of the instantiation, so it must
// be a valid test-name identifier; exitCode is compared exactly.
struct CtlCase {
  const char* name;
  std::string arguments;
  int exitCode;
  const char* expected;  // a piece of the output
};

class OperationsCtl : public testing::TestWithParam<CtlCase> {};

TEST_P(OperationsCtl, AgainstTheSimulatedDrive) {
  const CtlRun run = Ctl(GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  EXPECT_NE(run.output.find(GetParam().expected), std::string::npos) << run.output;
}

// The image files are written while the values are built, at instantiation, before any case runs.
// In these cases exit code 2 goes with a refusal made before anything reaches the drive, and 1
// with a refusal that depends on the drive's state.
INSTANTIATE_TEST_SUITE_P(
    Ops, OperationsCtl,
    testing::Values(
        CtlCase{"SaveNV", "--simulate save-nv", 0, "Save to non-volatile memory: done"},
        CtlCase{"LoadNV", "--simulate load-nv", 0, "Upload from non-volatile memory: done"},
        CtlCase{"ColdStartWithSave", "--simulate cold-start --save --yes", 0, "Cold start drive: done"},
        CtlCase{"FactoryDefaultsUnconfirmed", "--simulate factory-defaults --save", 2, "add --yes"},
        CtlCase{"EraseUnconfirmed", "--simulate erase-tasks", 2, "nothing was sent"},
        CtlCase{"FactoryDefaultsJson", "--simulate --json factory-defaults --save --yes", 0,
                "\"done\":[\"Set to factory defaults\",\"Save to non-volatile memory\"]"},
        CtlCase{"UnknownOption", "--simulate save-nv --quick", 2, "unknown option '--quick'"},
        CtlCase{"FirmwareCheckNeedsNoDrive", "firmware --check " + WriteImage("ok.bin", 1000).string(), 0,
                "1000 bytes in 5 blocks"},
        CtlCase{"FirmwareWithoutWSLOOP", "--simulate firmware --yes " + WriteImage("bad.bin", 1000, "WSLOOP").string(), 2,
                "(missing: WSLOOP)"},
        CtlCase{"FirmwareMissingFile", "--simulate firmware --yes /nonexistent/fw.bin", 2, "nothing was sent"},
        // The simulated drive's switch S13-4 is up.
        CtlCase{"FirmwareSwitchUp", "--simulate firmware --yes " + WriteImage("ok2.bin", 1000).string(), 1,
                "S13-4 is up"},
        CtlCase{"FirmwareReadyOnANormalDrive", "--simulate firmware --ready --yes " + WriteImage("ok3.bin", 1000).string(),
                1, "not in firmware download mode"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the command in-process through RunZ520ctl against a simulated drive started afresh for each
// test and reached through its device path at address 1.
class FirmwareCommand : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    sim.Drive().SetDownloadSwitch(true);
  }
  int Firmware(std::vector<std::string> extra) {
    std::vector<std::string> words{"--data-dir", DataDir().string(), "--device", sim.DevicePath(), "--address", "1",
                                   "firmware", "--yes"};
    words.insert(words.end(), extra.begin(), extra.end());
    // The views borrow the strings in words, which stays alive until RunZ520ctl returns.
    const std::vector<std::string_view> args(words.begin(), words.end());
    return RunZ520ctl(args);
  }
  CSimulatedDrive sim;
};

TEST_F(FirmwareCommand, RestartsIntoDownloadModeAndSendsTheImage) {
  const auto path = WriteImage("full.bin", 1000);
  EXPECT_EQ(Firmware({path.string()}), 0);
  EXPECT_EQ(sim.Drive().FirmwareImage(), firmware::CheckFile(path).image);
}

// A refused block leaves the drive in download mode with no image, so a plain second run exits 1
// and only the run with --ready completes; RefuseFirmwarePackage(0, 0) is the call after which the
// later runs' packages are accepted.
TEST_F(FirmwareCommand, AfterARefusedBlockTheImageIsSentAgainWithReady) {
  const auto path = WriteImage("again.bin", 1000);
  sim.Drive().RefuseFirmwarePackage(4, 10);
  EXPECT_EQ(Firmware({path.string()}), 1);
  EXPECT_TRUE(sim.Drive().FirmwareImage().empty());
  sim.Drive().RefuseFirmwarePackage(0, 0);
  EXPECT_EQ(Firmware({path.string()}), 1) << "without --ready a drive in download mode is not restarted";
  EXPECT_EQ(Firmware({"--ready", path.string()}), 0);
  EXPECT_EQ(sim.Drive().FirmwareImage(), firmware::CheckFile(path).image);
}

}  // namespace
