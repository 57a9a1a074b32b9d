// The online drive against a third-party Modbus slave: pymodbus, an RTU server on one end of
// a socat pseudo-terminal pair, the tool on the other.
#include <gtest/gtest.h>

#include <filesystem>

#include "Subprocess.h"
#include "comm/DriveApi.h"

namespace {

namespace fs = std::filesystem;

bool HaveProgram(const char* path) { return ::access(path, X_OK) == 0; }

TEST(PeerInterop, DriveApiReadsAndWritesPymodbusRegisters) {
  if (!HaveProgram("/usr/bin/socat") || !HaveProgram("/usr/bin/python3"))
    GTEST_SKIP() << "socat and python3 with pymodbus are needed";
  const fs::path folder = fs::temp_directory_path() / ("z520-peer-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string slaveSide = (folder / "slave").string();
  const std::string toolSide = (folder / "tool").string();

  CSubprocess socat({"/usr/bin/socat", "pty,raw,echo=0,link=" + slaveSide, "pty,raw,echo=0,link=" + toolSide});
  ASSERT_TRUE(socat.Started());
  ASSERT_TRUE(WaitForPath(slaveSide, std::chrono::seconds(5)) && WaitForPath(toolSide, std::chrono::seconds(5)));
  CSubprocess slave({"/usr/bin/python3", std::string(Z520_SOURCE_DIR) + "/tests/e2e/peers/pymodbus_slave.py", slaveSide, "1"});
  ASSERT_TRUE(slave.Started());
  const std::string ready = slave.ReadLine();
  if (ready != "ready") GTEST_SKIP() << "pymodbus did not start (is python3-pymodbus installed?)";

  CDriveApi drive(1, 38400, 1, 3, CDriveApi::Waits{});
  drive.SetDevicePath(toolSide);
  CDriveLock lock(drive);
  ASSERT_TRUE(drive.Connect());
  // The server needs a moment to open its end after saying it is ready.
  CPDIDValue value;
  bool read = false;
  for (int i = 0; i < 50 && !read; ++i) {
    read = drive.ReadPDID(1017, value);
    if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(read) << "status " << drive.LastStatus();
  EXPECT_EQ(value.Text(), "4");

  ASSERT_TRUE(drive.WritePDID(1009, CPDIDValue::MakeFromText(kTypeFloat, "0.125")));
  ASSERT_TRUE(drive.ReadPDID(1009, value));
  EXPECT_EQ(value.Text(), "0.125");

  EXPECT_FALSE(drive.ReadPDID(1999, value)) << "register 3998 is not mapped";
  EXPECT_EQ(drive.LastStatus(), 0x82);

  fs::remove_all(folder);
}

}  // namespace
