// z520ctl's offline drives and motor database against temporary data folders.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/AtomicFile.h"
#include "base/FileLock.h"
#include "params/CNSFile.h"
#include "params/OfflineCollection.h"

namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when popen fails or the process did not exit normally.
struct CtlRun {
  int exitCode;
  std::string output;  // standard output and error together
};

// Lines end in CRLF: a header, parameter lines with number, name, value and an optional unit, then
// a task table with one row for task 3, which the round trip checks field by field.
constexpr const char* kCnsText =
    "Z520OptionCard\r\n"
    "Motor Model:  RKX42G\r\n"
    "Drive Model:  Z520\r\n"
    "Firmware Version:  1.0\r\n"
    "290          VLIMP                    = 2500         RPM\r\n"
    "1009         KVP                      = 0.0123\r\n"
    "Task             Distance         Velocity         Accel            Decel            Control Word     Next Task        Delay\r\n"
    "3                -4000            300              1000             2000             8193             7                50\r\n";

// Every z520ctl run gets this per-process temporary folder as --data-dir, so it sees only this
// test's files; the folder is emptied before the test and removed after it.
class OfflineCtlTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("offline_e2e_" + std::to_string(::getpid()));
    // Removed first, so files left by an earlier crashed run with the same process id cannot leak
    // into this one.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  CtlRun Ctl(const std::string& arguments) {
    const std::string command =
        std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + folder.string() + " " + arguments + " 2>&1 </dev/null";
    CtlRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string Path(const char* name) const { return (folder / name).string(); }
  fs::path Drives() const { return folder / "OfflineDrives.xml"; }
  std::string Text(const fs::path& path) const {
    std::string text;
    ReadWholeFile(path, text);
    return text;
  }
  // ReplaceFileAtomically returns a false value on success, hence ASSERT_FALSE; CCNSFile::ReadFile
  // below follows the same rule.
  void Write(const fs::path& path, const std::string& text) { ASSERT_FALSE(ReplaceFileAtomically(path, text)); }

  fs::path folder;
};

TEST_F(OfflineCtlTest, ImportShowExportRoundTrip) {
  Write(Path("in.cns"), kCnsText);
  const auto imported = Ctl("offline import Bench " + Path("in.cns"));
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  // Names match without regard to case: "bench" finds "Bench", and "BENCH" further down counts as
  // a name already in use.
  const auto show = Ctl("--json offline show bench");
  ASSERT_EQ(show.exitCode, 0) << show.output;
  EXPECT_NE(show.output.find(R"({"pdid":290,"name":"VLIMP","value":"2500","unit":"RPM"})"), std::string::npos)
      << show.output;
  EXPECT_NE(show.output.find(R"("task":3,"position":"-4000")"), std::string::npos) << show.output;

  const auto exported = Ctl("offline export Bench " + Path("out.cns"));
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  CCNSFile out;
  ASSERT_FALSE(out.ReadFile(Path("out.cns")));
  EXPECT_EQ(out.ValueOf(290), "2500");
  EXPECT_EQ(out.ValueOf(1009), "0.0123");
  // Position and next task come back as numbers from the exported task row: -4000 and 7.
  EXPECT_EQ(out.TaskOf(3).position, -4000);
  EXPECT_EQ(out.TaskOf(3).nextTask, 7);

  // The exported file makes the same drive again.
  ASSERT_EQ(Ctl("offline import Copy " + Path("out.cns")).exitCode, 0);
  const auto copy = Ctl("--json offline show Copy");
  EXPECT_NE(copy.output.find(R"("name":"VLIMP","value":"2500")"), std::string::npos) << copy.output;

  // A name in use, or a file with nothing usable, makes nothing and leaves the file alone.
  const std::string before = Text(Drives());
  const auto again = Ctl("offline import BENCH " + Path("in.cns"));
  // Exit code 2 marks a name clash, an unknown name or bad arguments; code 1 marks a file that
  // cannot be used or a write that was refused.
  EXPECT_EQ(again.exitCode, 2) << again.output;
  EXPECT_NE(again.output.find("already an offline drive named \"Bench\""), std::string::npos) << again.output;
  Write(Path("empty.cns"), "Z520OptionCard\r\nnonsense line\r\n");
  const auto empty = Ctl("offline import Empty " + Path("empty.cns"));
  EXPECT_EQ(empty.exitCode, 1) << empty.output;
  EXPECT_NE(empty.output.find("empty.cns:2"), std::string::npos) << empty.output;
  EXPECT_EQ(Ctl("offline import Missing " + Path("missing.cns")).exitCode, 1);
  EXPECT_EQ(Text(Drives()), before);
}

TEST_F(OfflineCtlTest, DeleteKeepsThePreviousFileAsBackup) {
  Write(Path("in.cns"), kCnsText);
  ASSERT_EQ(Ctl("offline import One " + Path("in.cns")).exitCode, 0);
  ASSERT_EQ(Ctl("offline import Two " + Path("in.cns")).exitCode, 0);
  const auto unknown = Ctl("offline delete Three");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.output.find("no offline drive named 'Three'"), std::string::npos) << unknown.output;
  const std::string before = Text(Drives());
  const auto deleted = Ctl("offline delete One");
  ASSERT_EQ(deleted.exitCode, 0) << deleted.output;
  // Before the file is rewritten, its old contents are kept as "Backup 1 of OfflineDrives.xml".
  EXPECT_EQ(Text(folder / "Backup 1 of OfflineDrives.xml"), before);
  const auto list = Ctl("--json offline list");
  EXPECT_NE(list.output.find(R"("drives":[{"name":"Two",)"), std::string::npos) << list.output;
  EXPECT_EQ(list.output.find("\"One\""), std::string::npos) << list.output;
  EXPECT_EQ(Ctl("offline bogus").exitCode, 2);
  EXPECT_EQ(Ctl("offline show").exitCode, 2);
}

TEST_F(OfflineCtlTest, WritersRefuseWhileAnotherProgramHoldsTheLock) {
  Write(Path("in.cns"), kCnsText);
  ASSERT_EQ(Ctl("offline import One " + Path("in.cns")).exitCode, 0);
  const std::string before = Text(Drives());
  CFileLock lock;
  std::string message;
  // The lock file sits next to OfflineDrives.xml, and its holder text is what the refused writers
  // print back.
  ASSERT_TRUE(lock.Acquire(folder / "OfflineDrives.xml.lock", "z520octools (process 4242)", message)) << message;
  for (const std::string& command : {"offline import Two " + Path("in.cns"), std::string("offline delete One")}) {
    const auto refused = Ctl(command);
    EXPECT_EQ(refused.exitCode, 1) << command;
    EXPECT_NE(refused.output.find("held by z520octools (process 4242)"), std::string::npos) << refused.output;
  }
  EXPECT_EQ(Text(Drives()), before);
  // Readers do not need the lock.
  EXPECT_EQ(Ctl("offline list").exitCode, 0);
  lock.Release();
  EXPECT_EQ(Ctl("offline delete One").exitCode, 0);
}

TEST_F(OfflineCtlTest, DamagedFileListsWhatItCanAndNamesWhatWasDropped) {
  // Four empty drives are saved to XML and then damaged on purpose.
  COfflineCollection saved(folder, 9);
  for (const char* name : {"first", "broken", "third", "cut"}) {
    auto drive = std::make_unique<CDriveOffline>(&saved);
    drive->SetName(name);
    saved.Add(std::move(drive));
  }
  std::string text = saved.ToXml();
  // Only the first PDID element inside the "broken" drive gets the extra "<<", so just that drive
  // is unreadable.
  const size_t broken = text.find("<PDID", text.find("<Drive name=\"broken\""));
  text.replace(broken, 5, "<PDID <<");
  // The text is cut 300 characters after the start of "cut", so the file ends partway through that
  // drive.
  text.resize(text.find("<Drive name=\"cut\"") + 300);
  Write(Drives(), text);

  const auto list = Ctl("offline list");
  // The listing exits with 1 but still prints the readable drives, and gives a reason for each
  // dropped one.
  EXPECT_EQ(list.exitCode, 1);
  for (const char* expected : {"first ", "third ", "dropped: \"broken\":", "dropped: \"cut\": cut off"})
    EXPECT_NE(list.output.find(expected), std::string::npos) << expected << "\n" << list.output;
  const auto json = Ctl("--json offline list");
  EXPECT_NE(json.output.find(R"("dropped":[{"name":"broken","reason":)"), std::string::npos) << json.output;

  // A change would lose the dropped drives for good: only with --force.
  const auto refused = Ctl("offline delete first");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
  // The refused delete leaves the damaged file exactly as it was.
  EXPECT_EQ(Text(Drives()), text);
  ASSERT_EQ(Ctl("offline delete first --force").exitCode, 0);
  // The backup taken by the forced delete still holds the damaged text, dropped drives included.
  EXPECT_EQ(Text(folder / "Backup 1 of OfflineDrives.xml"), text);
  const auto after = Ctl("offline list");
  // After the forced rewrite the file holds only readable drives, so the listing exits with 0.
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_NE(after.output.find("third"), std::string::npos);
}

TEST_F(OfflineCtlTest, MotorsListAndShow) {
  // A user motors file with one linear and one rotary motor; the listing must show them next to
  // built-in motors such as RKX74L.
  Write(folder / "MotorsDataBase.xml",
        "<?xml version=\"1.0\" ?>\n<Motors>\n<LinearMotor name=\"Lin1\"><PoleSpacing value=\"12.500000\" />"
        "</LinearMotor>\n<RotaryMotor name=\"Mine\"><Ke value=\"33.000000\" /></RotaryMotor>\n</Motors>\n");
  const auto list = Ctl("motors list");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("RKX74L"), std::string::npos);
  EXPECT_NE(list.output.find("Mine"), std::string::npos);
  EXPECT_NE(list.output.find("Lin1"), std::string::npos);
  const auto rotary = Ctl("--json motors show rkx42g");
  // Built-in motors are marked builtIn, and stored values lose their trailing zeros: 33.000000
  // shows as "33" and 12.500000 as "12.5 mm".
  EXPECT_NE(rotary.output.find(R"("name":"RKX42G","kind":"rotary","builtIn":true,"ke":"47.5","kt":"0.74")"),
            std::string::npos)
      << rotary.output;
  const auto mine = Ctl("--json motors show MINE");
  EXPECT_NE(mine.output.find(R"("ke":"33","kt":"0.95")"), std::string::npos) << mine.output;
  const auto linear = Ctl("motors show Lin1");
  EXPECT_NE(linear.output.find("Pole Spacing         12.5 mm"), std::string::npos) << linear.output;
  // An unknown motor name gives exit code 2, as an unknown offline drive does.
  EXPECT_EQ(Ctl("motors show Nobody").exitCode, 2);
}

}  // namespace
