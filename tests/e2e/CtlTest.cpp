// z520ctl as an engineer runs it: the program against its own simulated drive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/CommandRegistry.h"
#include "sim/SimulatedDrive.h"

namespace {

// exitCode stays -1 when popen fails or the child does not exit normally.
struct CtlRun {
  int exitCode;
  std::string output;  // standard output and error together
};

// The output of stdout and stderr together, or of stdout alone.
CtlRun Ctl(const std::string& arguments, bool withErrors = true) {
  // All runs share one fixed data folder in the temp directory.
  const std::string dataDir = (std::filesystem::temp_directory_path() / "z520ctl-test").string();
  std::filesystem::create_directories(dataDir);
  // With withErrors false, stderr goes to /dev/null, so the output holds only stdout; the JSON
  // tests need this because diagnostic text would break the parse.
  const std::string command =
      std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + dataDir + " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
  // A failed popen returns -1 with empty output.
  CtlRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  // A child killed by a signal yields -1 rather than an exit code.
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// expected must appear somewhere in the output; it need not match the whole output.
struct CtlCase {
  const char* arguments;
  int exitCode;
  const char* expected;  // a piece of the output
};

// In these cases 0 is success, 1 a drive or line failure, 2 a refused argument or usage, and 3 a
// device path that cannot be used. Unknown names are refused before anything is sent. decode works
// on bytes given on the command line and needs no drive.
TEST(Ctl, CommandsAgainstTheSimulatedDrive) {
  const CtlCase cases[] = {
      {"--simulate read VLIMP DPoles", 0, "DPoles (1017) = 4 Polepairs"},
      {"--simulate describe FILTMODE", 0, "Hidden,SaveAndRestart,UserLevel7,Priority5"},
      {"--simulate status", 0, "No faults"},
      {"--simulate status", 0, "Variable  5  Velocity feedback       0 RPM"},
      {"--simulate status", 0, "Variable  9  Fault word              0x00000000"},
      {"--simulate write KVP=0.05", 0, "KVP (1009) = 0.05"},
      {"--simulate write KVP=900", 1, "900 is outside of the valid range from 0.001 to 443.076996"},
      {"--simulate write DPoles=40", 1, "40 is outside of the valid range from 0 to 31"},
      {"--simulate read NoSuchName", 2, "nothing was sent"},
      {"--simulate ping", 0, "Drive answered at address"},
      {"--simulate --json read 1017", 0, "\"value\":\"4\""},
      {"--simulate get-task 300", 0, "Motion task 300 is empty"},
      {"--simulate get-task 190", 2, "no motion task number"},
      {"--simulate frobnicate", 2, "unknown command"},
      {"--device /dev/z520-no-such-device ping", 3, "does not exist"},
      {"--port 7 --port-device 7=/dev/null ping", 3, "not a serial port"},
      {"decode 01 03 07 D0 00 02 C5 47", 0, "PDID = Firmware.Version(1000)"},
      {"decode --response 01,0x83,02,C0,F1", 0, "Reason = Illegal Data Address"},
      {"decode 01 0G", 2, "Not a hex digit"},
      {"--simulate watch --count 2", 0, "Hardware enabled, Software disabled | Drive OK"},
      {"--simulate --json watch --count 1", 0, "\"faultText\":\"Fault Status: Drive OK\""},
      {"--simulate watch --count 0", 2, "--count N"},
      {"--retries 1 --port-device 36=/dev/z520-no-such-device scan 36", 1, "No drive answered"},
      {"--retries 1 --port-device 36=/dev/z520-no-such-device --json scan 36", 1, "{\"found\":false"},
      {"scan 41", 2, "no port number"},
  };
  for (const auto& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// The SVG is deleted first, so the final exists check proves that plotting an undefined task wrote
// no file.
TEST(Ctl, MotionTaskCommands) {
  const std::string svg = (std::filesystem::temp_directory_path() / "z520ctl-test-plot.svg").string();
  std::filesystem::remove(svg);
  // Kept in a named string because its c_str pointer is stored in the case table and must outlive
  // the loop.
  const std::string plotUndefined = "--simulate task-plot 5 --svg " + svg;
  const CtlCase cases[] = {
      {"--simulate tasks", 0, "No motion tasks are defined"},
      {"--simulate --json tasks", 0, "[]"},
      {"--simulate move 5", 1, "motion task 5 is not defined"},
      {"--simulate move 200", 2, "no motion task number"},
      {"--simulate stop", 0, "STOP written"},
      {"--simulate opmode", 0, "OPMODE = 8 (Motion Tasks)"},
      {"--simulate opmode 9", 2, "9 is outside of the valid range from 0 to 8"},
      {"--simulate jog 0", 2, "no jog rate"},
      {"--simulate jog 3001", 2, "3001 is outside of the valid range from 1 to 3000"},
      {"--simulate jog 50", 1, "disabled in software"},
      {"--simulate task-plot 5 --svg", 2, "task-plot N --svg FILE"},
      {plotUndefined.c_str(), 1, "not defined; nothing was written"},
  };
  for (const auto& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(svg));
}

TEST(Ctl, WriteRefusesTextThatIsNoValueOfTheType) {
  // The good assignment first: one bad text keeps every value of the command from the drive.
  const CtlCase cases[] = {
      {"--simulate write KVP=0.05 ANOFF1=abc", 2, "'abc' is not a number"},
      {"--simulate write KVP=0.05 ANOFF1=1e3", 2, "'1e3' is not a whole number"},
      {"--simulate write KVP=0.05 ANOFF1=70000", 2, "from -32768 to 32767"},
      {"--simulate write KVP=0.05 ANDB=0,5", 2, "use '.' as the decimal point"},
      {"--simulate write KVP=0.05 OPMODE=seven", 2, "'seven' is not a number"},
      {"--simulate write KVP=0.05 KVP=nan", 2, "not a finite number"},
      {"--simulate write KVP=0.05 ANOFF1=", 2, "no value given"},
  };
  // Every case puts a valid KVP before the bad text. The missing "KVP (1009) =" readback proves
  // that all values are checked before any of them is written.
  for (const auto& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("KVP (1009) ="), std::string::npos) << "written after all: " << run.output;
  }
  // A signed hex integer is accepted: -0x10 reads back as -16.
  const CtlRun hex = Ctl("--simulate write ANOFF1=-0x10");
  EXPECT_EQ(hex.exitCode, 0) << hex.output;
  EXPECT_NE(hex.output.find("ANOFF1 (11) = -16"), std::string::npos) << hex.output;
}

// The page is deleted first, so the checks read only what this run wrote. It is opened in binary
// so the CR LF line ends are kept for the check.
TEST(Ctl, HistoryPageOfTheRun) {
  const auto page = std::filesystem::temp_directory_path() / "z520ctl-history.htm";
  std::filesystem::remove(page);
  const CtlRun run = Ctl("--simulate --history " + page.string() + " read DPoles");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::ifstream in(page, std::ios::binary);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("Drive History"), std::string::npos);
  EXPECT_NE(html.find("PDID = DPoles(1017)"), std::string::npos) << "requests are decoded on the page";
  EXPECT_NE(html.find("\r\n"), std::string::npos) << "lines end in CR LF";
}

// The drive answers at address 2, not the default. The --port-device mapping makes port 35 mean
// the drive's device, so scan must find both the baud and the address.
TEST(Ctl, ScanFindsTheDriveOnTheGivenPort) {
  SimDriveOptions options;
  options.address = 2;
  CSimulatedDrive drive(options);
  ASSERT_TRUE(drive.Start());
  const std::string mapping = "--retries 1 --port-device 35=" + drive.DevicePath();
  const CtlRun run = Ctl(mapping + " scan 35");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Drive found on COM35 (" + drive.DevicePath() + ") at 38400 baud, Modbus address 2"),
            std::string::npos)
      << run.output;
  const CtlRun json = Ctl(mapping + " --json scan 35");
  EXPECT_EQ(json.exitCode, 0) << json.output;
  EXPECT_NE(json.output.find("\"port\":35,\"device\":\"" + drive.DevicePath() + "\",\"baud\":38400,\"address\":2"),
            std::string::npos)
      << json.output;
}

// Hardware enable is cleared and fault bit 0x1 raised before watch polls three times.
TEST(Ctl, WatchShowsEnableStatesAndFaultText) {
  CSimulatedDrive drive;
  ASSERT_TRUE(drive.Start());
  drive.Drive().SetHardwareEnable(false);
  drive.Drive().RaiseFault(0x1);
  const CtlRun run = Ctl("--address 1 --baud 38400 --device " + drive.DevicePath() + " watch --count 3");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Hardware disabled"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Fault Status: Faulted"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("F01: "), std::string::npos) << run.output;
  // Off a terminal an unchanged state is shown once, not once per poll.
  EXPECT_EQ(run.output.find("Hardware disabled", run.output.find("Hardware disabled") + 1), std::string::npos)
      << run.output;
}

// For every group in the registry, its title must open a line and end in a colon, and each of its
// commands must start a line indented by two spaces.
TEST(Ctl, HelpListsEveryCommandAndExplainsOne) {
  const CtlRun usage = Ctl("--help");
  EXPECT_EQ(usage.exitCode, 0);
  for (const auto& group : CliGroups()) {
    EXPECT_NE(usage.output.find("\n" + std::string(group.title) + ":\n"), std::string::npos) << group.title;
    for (const auto& command : group.commands)
      EXPECT_NE(usage.output.find("\n  " + std::string(command.name)), std::string::npos) << command.name;
  }
  const CtlCase cases[] = {
      {"help write", 0, "usage: z520ctl [OPTIONS] write NAME=VALUE...\n\nrange-check, write and read back parameters"},
      {"help scan", 0, "Ctrl-C"},
      {"help", 0, "usage: z520ctl [OPTIONS] COMMAND [ARGS...]"},
      {"help wrte", 2, "unknown command 'wrte'; did you mean 'write'?"},
      {"--simulate raed DPoles", 2, "did you mean 'read'?"},
      {"--simulate set-task 5", 2, "usage: z520ctl set-task N FIELD=VALUE..."},
  };
  for (const auto& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// Whether the text is one JSON document, by Python's parser.
bool IsOneJsonDocument(const std::string& text) {
  // Each call overwrites one fixed file. system returns 0 only when python3 from PATH loads the
  // file; json.load fails on data after the first document, so a success means exactly one
  // document.
  const auto file = std::filesystem::temp_directory_path() / "z520ctl-test-output.json";
  std::ofstream(file) << text;
  const std::string command = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + file.string() + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST(Ctl, JsonOutputIsOneDocumentWithEachItemsError) {
  // PDID 5 is unknown to the simulated drive: its item says so, the others keep their values.
  const CtlRun run = Ctl("--simulate --json read 1017 5 1009", false);
  // Exit 1 because one of the three items failed.
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(IsOneJsonDocument(run.output)) << run.output;
  EXPECT_NE(run.output.find("{\"pdid\":5,\"name\":\"\",\"ok\":false,\"error\":\"read of PDID 5 failed\""),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\"pdid\":1017"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"pdid\":1009"), std::string::npos) << run.output;
}

// Each of the six faults gets its own fresh drive, and all eight commands run against it with
// stdout alone captured. Whatever the fault does, each run's output must parse as one JSON
// document. Exit 1 is required for every fault except drop-after:1, whose exit code is not
// checked.
TEST(Ctl, JsonOutputStaysOneDocumentWhateverTheLineDoes) {
  const char* const faults[] = {"silent", "bad-crc", "truncate:3", "wrong-address", "exception:4", "drop-after:1"};
  const char* const commands[] = {"ping", "read VLIMP DPoles", "write KVP=0.05", "status", "list", "describe 290",
                                  "read-string Motor.Name", "write-string Motor.Name X"};
  for (const char* fault : faults) {
    SimLineOptions line;
    SimFault parsed{};
    // Fault texts such as "truncate:3" are parsed the same way as on the command line.
    ASSERT_TRUE(ParseSimFault(fault, parsed));
    line.faults.push_back(parsed);
    CSimulatedDrive drive(SimDriveOptions{}, line);
    ASSERT_TRUE(drive.Start());
    for (const char* command : commands) {
      const std::string arguments = "--retries 1 --address 1 --device " + drive.DevicePath() + " --json " + command;
      const CtlRun run = Ctl(arguments, false);
      if (std::string_view(fault) != "drop-after:1") {
        EXPECT_EQ(run.exitCode, 1) << arguments;
      }
      EXPECT_TRUE(IsOneJsonDocument(run.output)) << fault << ": " << arguments << "\n" << run.output;
    }
  }
}

// A silent drive: the message must name the address, device and baud and point to scan. A drive
// answering from another address: the message must say which address answered.
TEST(Ctl, NoAnswerNamesWhereTheRequestWentAndWhatToDo) {
  SimLineOptions line;
  line.faults.push_back({SimFaultKind::kSilent});
  CSimulatedDrive silent(SimDriveOptions{}, line);
  ASSERT_TRUE(silent.Start());
  const CtlRun run = Ctl("--retries 1 --address 1 --device " + silent.DevicePath() + " ping");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("no drive answered at address 1 on " + silent.DevicePath() + " at 38400 baud"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("'z520ctl scan'"), std::string::npos) << run.output;

  SimLineOptions other;
  other.faults.push_back({SimFaultKind::kWrongAddress});
  CSimulatedDrive elsewhere(SimDriveOptions{}, other);
  ASSERT_TRUE(elsewhere.Start());
  const CtlRun wrong = Ctl("--retries 1 --address 1 --device " + elsewhere.DevicePath() + " ping");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.output.find("Error answer from another address"), std::string::npos) << wrong.output;
  EXPECT_NE(wrong.output.find("the drive at address 2 answered the request to address 1"), std::string::npos)
      << wrong.output;
}

TEST(Ctl, RefusalsAndMistakesSayWhatHappened) {
  // arguments is a std::string so that long repeated texts can be built into a case.
  struct Case {
    std::string arguments;
    int exitCode;
    const char* expected;
  };
  // 40 characters are refused by the drive with exit 1, while 250 are refused before sending with
  // exit 2, because they exceed the 249 one message carries.
  const Case cases[] = {
      {"--port 41 ping", 2, "port 41 is no port number 1..40"},
      {"--simulate read-string 60", 1, "read-string of PDID 60 failed: No String"},
      {"--simulate write-string Motor.Name " + std::string(40, 'x'), 1, "Invalid String Length"},
      {"--simulate write-string Motor.Name " + std::string(250, 'x'), 2, "more than one message carries (249)"},
      {"--simulate write-string 60 TEXT", 1, "No String"},
      {"--simulate write KVP=0.0009999", 1, "0.0009999 is outside of the valid range from 0.001 to 443.077"},
  };
  for (const auto& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

}  // namespace
