// RS-485 adapters that echo what they send: the simulated drive sends every request byte back
// before answering (z520sim --echo); every read must be right whether the setting knew it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "comm/DriveApi.h"
#include "sim/SimulatedDrive.h"

namespace {

namespace fs = std::filesystem;

// lineEchoes decides whether the simulated line sends each request back; setting is what the
// client is told through SetLineEcho before it connects.
struct EchoCase {
  bool lineEchoes;
  bool setting;
};

TEST(LineEcho, EveryReadIsRightWithAndWithoutEcho) {
  // The first two cases have the setting agree with the line, and the last two have it wrong in
  // each direction.
  const EchoCase cases[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    const std::string what = std::string("echo ") + (c.lineEchoes ? "on" : "off") + ", LineEcho " + (c.setting ? "on" : "off");
    SimDriveOptions driveOptions;
    driveOptions.address = 1;
    SimLineOptions lineOptions;
    lineOptions.echo = c.lineEchoes;
    // Each case builds its own simulator, so every case starts on a fresh pseudo-terminal with no
    // bytes left over from the one before.
    CSimulatedDrive sim(driveOptions, lineOptions);
    ASSERT_TRUE(sim.Start());

    CDriveApi drive(1, 38400, 1, 3, CDriveApi::Waits{});
    drive.SetDevicePath(sim.DevicePath());
    drive.SetLineEcho(c.setting);
    std::vector<std::string> notices;
    drive.SetNoticeSink([&](const std::string& text) { notices.push_back(text); });
    // The lock lasts to the end of this case's loop body, so the reconnect further down runs under
    // it as well.
    CDriveLock lock(drive);
    ASSERT_TRUE(drive.Connect());
    // The three values are of different types, and "-17" also checks that a negative value comes
    // back unchanged.
    const std::pair<const char*, const char*> values[] = {{"VLIMP", "2111"}, {"ACC", "7001"}, {"ANOFF1", "-17"}};
    for (const auto& [name, text] : values) {
      const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(CParameter::NumberFromName(name)));
      CPDIDValue value;
      UserValueError error;
      ASSERT_TRUE(CPDIDValue::ParseUserValue(type, text, value, error));
      ASSERT_TRUE(drive.WritePDIDByName(name, value)) << what << ": " << name << " status " << drive.LastStatus();
    }
    // Thirty reads in all, and each must give back exactly the text that was written; an echoed
    // request taken for the answer would fail here.
    for (int round = 0; round < 10; ++round) {
      for (const auto& [name, text] : values) {
        CPDIDValue back;
        ASSERT_TRUE(drive.ReadPDIDByName(name, back)) << what << ": " << name;
        EXPECT_EQ(back.Text(), text) << what << ": " << name;
      }
    }
    // LineEchoes() reports what the connection found on the line, not the setting: the case {true,
    // false} still expects true.
    EXPECT_EQ(drive.LineEchoes(), c.lineEchoes) << what;
    // A loaded computer may add a notice about late answers; the echo is told once, when the
    // setting was wrong.
    const auto echoNotices = std::count_if(notices.begin(), notices.end(),
                                           [](const std::string& n) { return n.find("echo") != std::string::npos; });
    // Only notices containing "echo" are counted, so a late-answer notice on a slow machine does
    // not change the result.
    EXPECT_EQ(echoNotices, c.lineEchoes == c.setting ? 0 : 1) << what;

    // A line opened anew is checked anew: the same drive object, now on a line without echo.
    if (c.lineEchoes) {
      // The old port is closed and the echoing line stopped before the new simulator starts, so
      // the drive cannot reach the old line.
      drive.ClosePort();
      sim.Line().Stop();
      // Built without line options, so this line does not echo, while the drive keeps c.setting;
      // with setting on, the drive must still find that there is no echo.
      CSimulatedDrive quiet(driveOptions);
      ASSERT_TRUE(quiet.Start());
      drive.SetDevicePath(quiet.DevicePath());
      ASSERT_TRUE(drive.Connect());
      CPDIDValue poles;
      // 1017 is read by number rather than by name; the expected 4 matches what z520ctl prints
      // below for DPoles (1017).
      ASSERT_TRUE(drive.ReadPDID(1017, poles)) << what;
      EXPECT_EQ(poles.Text(), "4");
      EXPECT_FALSE(drive.LineEchoes()) << what;
    }
  }
}

// Runs both programs as separate processes: z520sim echoes on a link path made unique by the
// process id, and z520ctl is not told about the echo, so it must find it and say so.
TEST(LineEcho, Z520ctlAgainstZ520simWithEcho) {
  const fs::path link = fs::temp_directory_path() / ("z520-echo-" + std::to_string(::getpid()));
  CSubprocess sim({std::string(Z520_BINARY_DIR) + "/z520sim", "--echo", "--address", "1", "--link", link.string()});
  ASSERT_TRUE(sim.Started());
  // The link appears only once the simulator is up; waiting up to five seconds keeps z520ctl from
  // opening a path that is not there yet.
  ASSERT_TRUE(WaitForPath(link, std::chrono::seconds(5)));
  const std::string dataDir = (fs::temp_directory_path() / "z520ctl-echo-test").string();
  fs::create_directories(dataDir);
  // 2>&1 puts the echo notice into the captured output, whichever stream z520ctl writes it to.
  const std::string command = std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + dataDir + " --device " +
                              link.string() + " --address 1 read DPoles VLIMP 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  // pclose gives the wait status, which is 0 only for a normal exit with code 0.
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_NE(output.find("DPoles (1017) = 4 Polepairs"), std::string::npos) << output;
  // Nothing writes to this simulator, so VLIMP shows the value it starts with.
  EXPECT_NE(output.find("VLIMP (290) = 3000"), std::string::npos) << output;
  EXPECT_NE(output.find("the line echoes every request"), std::string::npos) << output;
}

}  // namespace
