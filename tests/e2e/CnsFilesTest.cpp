// CNS backup, restore and diff with z520ctl against a simulated drive that lives on between
// the runs, as a drive on a real line does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/AtomicFile.h"
#include "params/CNSFile.h"
#include "sim/SimulatedDrive.h"

namespace {

// Result of one z520ctl run; exitCode stays -1 when popen fails or the child ends without exiting
// normally, such as when a signal kills it.
struct CtlRun {
  int exitCode;
  std::string output;  // standard output and error together
};

// Each test gets its own folder and one simulated drive that keeps running across every Ctl call
// of the test, so a value written by one run is what the next run reads.
class CnsFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders; create_directories does nothing if the folder is already there.
    folder = std::filesystem::temp_directory_path() / ("cns_e2e_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Empty line options give a drive with no line faults; FailedBackupKeepsTheOldFile replaces it
    // with a faulty one.
    StartDrive({});
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The old drive is destroyed before the new one is built, so the fixture never holds two drives
  // at once. ASSERT_TRUE here returns only from this helper, not from the test that called it.
  void StartDrive(SimLineOptions line) {
    sim.reset();
    sim = std::make_unique<CSimulatedDrive>(SimDriveOptions{}, line);
    ASSERT_TRUE(sim->Start());
  }

  // Every run targets the fixture's drive at address 1 and uses the test folder as its data dir.
  // Stderr is merged into the captured output, and stdin comes from /dev/null, so a run that reads
  // stdin gets end of file instead of blocking the test.
  CtlRun Ctl(const std::string& arguments) {
    const std::string command = std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + folder.string() +
                                " --device " + sim->DevicePath() + " --address 1 " + arguments + " 2>&1 </dev/null";
    // Starting at -1 means a failed popen returns -1 with empty output, which never equals an
    // expected code.
    CtlRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
    // pclose gives a wait status; a child killed by a signal is mapped to -1 instead of being read
    // as an exit code.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // Returns an absolute path as a string so it can be joined straight into a command line.
  std::string Path(const char* name) const { return (folder / name).string(); }

  std::filesystem::path folder;
  std::unique_ptr<CSimulatedDrive> sim;
};

// VLIMP starts at 3000 on the drive. It is backed up, changed to 2500, compared with the file,
// refused for restore without confirmation, and finally restored, after which the diff is empty.
TEST_F(CnsFilesTest, BackupChangeRestoreBringsTheValueBack) {
  const auto backup = Ctl("backup " + Path("a.cns"));
  ASSERT_EQ(backup.exitCode, 0) << backup.output;
  EXPECT_NE(backup.output.find("Saved"), std::string::npos);

  ASSERT_EQ(Ctl("write VLIMP=2500").exitCode, 0);
  const auto diff = Ctl("diff " + Path("a.cns"));
  EXPECT_EQ(diff.exitCode, 1) << diff.output;
  // An exact match: PDID, name, drive value, file value and unit in fixed-width columns, so any
  // change to the column widths fails this check.
  EXPECT_EQ(diff.output, "290   VLIMP                    drive 2500           file 3000           RPM\n");

  const auto json = Ctl("--json diff " + Path("a.cns"));
  EXPECT_NE(json.output.find("\"pdids\":[{\"pdid\":290,\"name\":\"VLIMP\",\"drive\":\"2500\",\"file\":\"3000\""),
            std::string::npos)
      << json.output;

  // Without --yes the restore exits 2 and writes nothing; the read that follows proves the drive
  // still holds 2500.
  const auto unconfirmed = Ctl("restore " + Path("a.cns"));
  EXPECT_EQ(unconfirmed.exitCode, 2) << unconfirmed.output;
  EXPECT_NE(Ctl("read VLIMP").output.find("2500"), std::string::npos);

  const auto restore = Ctl("restore " + Path("a.cns") + " --yes");
  EXPECT_EQ(restore.exitCode, 0) << restore.output;
  EXPECT_NE(Ctl("read VLIMP").output.find("VLIMP (290) = 3000 RPM"), std::string::npos);
  const auto same = Ctl("diff " + Path("a.cns"));
  EXPECT_EQ(same.exitCode, 0) << same.output;
  EXPECT_EQ(same.output, "No differences\n");
}

// Task 7 is saved with position 1234 and then changed to 99. The restore uses --no-pdids, so only
// the tasks in the file can bring 1234 back.
TEST_F(CnsFilesTest, MotionTasksTravelWithTheFile) {
  ASSERT_EQ(Ctl("set-task 7 position=1234 velocity=100 accel=50 decel=60").exitCode, 0);
  ASSERT_EQ(Ctl("backup " + Path("t.cns")).exitCode, 0);
  ASSERT_EQ(Ctl("set-task 7 position=99").exitCode, 0);
  const auto diff = Ctl("diff " + Path("t.cns"));
  EXPECT_EQ(diff.exitCode, 1);
  EXPECT_NE(diff.output.find("task 7: drive position 99"), std::string::npos) << diff.output;
  ASSERT_EQ(Ctl("restore " + Path("t.cns") + " --no-pdids --yes").exitCode, 0);
  EXPECT_NE(Ctl("get-task 7").output.find("position 1234"), std::string::npos);
}

// Both files are made by hand, with no drive involved. CR LF against LF and "3000 RPM" against
// "3000.0" must compare equal, so only DPoles (4 against 5) is reported.
TEST_F(CnsFilesTest, TwoFilesDifferOnlyWhereTheirValuesDo) {
  // In these tests a false result from the file helpers is taken as success.
  ASSERT_FALSE(ReplaceFileAtomically(Path("a.cns"), "290 VLIMP = 3000 RPM\r\n1017 DPoles = 4\r\n"));
  ASSERT_FALSE(ReplaceFileAtomically(Path("b.cns"), "290 VLIMP = 3000.0\n1017 DPoles = 5\n"));
  const auto diff = Ctl("diff " + Path("a.cns") + " " + Path("b.cns"));
  EXPECT_EQ(diff.exitCode, 1);
  // With two files the value columns are labelled A and B instead of drive and file.
  EXPECT_EQ(diff.output, "1017  DPoles                   A 4              B 5              Polepairs\n");
  EXPECT_EQ(Ctl("diff " + Path("a.cns") + " " + Path("a.cns")).exitCode, 0);
}

TEST_F(CnsFilesTest, DamagedFileIsListedAndWritesNothingWhenNothingIsUsable) {
  ASSERT_FALSE(ReplaceFileAtomically(Path("bad.cns"), "Z520OptionCard\nhello world\n290 VLIMP 2500\n\x01\x02\n"));
  const auto run = Ctl("restore " + Path("bad.cns") + " --yes");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("bad.cns:2: not a line of a CNS file: hello world"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("bad.cns:3:"), std::string::npos);
  EXPECT_NE(run.output.find("holds nothing to write"), std::string::npos);

  // One usable line and one bad line: the restore goes ahead with exit 0 and reports the bad line.
  ASSERT_FALSE(ReplaceFileAtomically(Path("mixed.cns"), "290 VLIMP = 2200\n1017 DPoles = four\n"));
  const auto mixed = Ctl("restore " + Path("mixed.cns") + " --yes");
  EXPECT_EQ(mixed.exitCode, 0) << mixed.output;
  EXPECT_NE(mixed.output.find("line 2: PDID 1017 (DPoles): \"four\" is not a whole number"), std::string::npos);
  // "four" is refused, so DPoles keeps its default of 4.
  EXPECT_NE(Ctl("read VLIMP DPoles").output.find("DPoles (1017) = 4 Polepairs"), std::string::npos);
}

// After enable, restore exits 1, and VLIMP keeps its starting 3000 instead of the file's 2200.
TEST_F(CnsFilesTest, RestoreRefusesAnEnabledDrive) {
  ASSERT_FALSE(ReplaceFileAtomically(Path("a.cns"), "290 VLIMP = 2200\n"));
  ASSERT_EQ(Ctl("enable").exitCode, 0);
  const auto run = Ctl("restore " + Path("a.cns") + " --yes");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("the drive is enabled"), std::string::npos) << run.output;
  EXPECT_NE(Ctl("read VLIMP").output.find("3000"), std::string::npos);
}

// The file is given known contents first, so the test can prove that a backup which fails partway
// leaves it byte for byte unchanged.
TEST_F(CnsFilesTest, FailedBackupKeepsTheOldFile) {
  ASSERT_FALSE(ReplaceFileAtomically(Path("a.cns"), "old\r\n"));
  StartDrive(SimLineOptions{.faults = {{SimFaultKind::kDropAfter, 30}}});
  const auto run = Ctl("--retries 1 backup " + Path("a.cns"));
  EXPECT_EQ(run.exitCode, 1);
  // With --retries 1 the message counts 2 failures: the first attempt plus one retry.
  EXPECT_NE(run.output.find("Drive failed to respond 2 times."), std::string::npos) << run.output;
  std::string contents;
  ASSERT_FALSE(ReadWholeFile(Path("a.cns"), contents));
  EXPECT_EQ(contents, "old\r\n");
  // A target folder that does not exist is refused with exit 2.
  EXPECT_EQ(Ctl("backup /nonexistent-folder/a.cns").exitCode, 2);
}

}  // namespace
