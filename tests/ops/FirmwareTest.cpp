// The firmware file check and the download against the simulated drive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "comm/StatusTexts.h"
#include "ops/FirmwareFile.h"
#include "ops/FirmwareTasks.h"
#include "ops/OpsFixture.h"

namespace {

// Function byte that Packages uses to pick the download frames out of the recorded history.
constexpr uint8_t kDownloadFunction = 0x48;

// An image of the given size carrying the signature names (all but `leaveOut`) as
// zero-terminated strings, the rest filled with a pattern.
std::vector<uint8_t> MakeImage(size_t size, std::string_view leaveOut = {}) {
  std::vector<uint8_t> image(size);
  // The repeating pattern never holds a zero, so a signature name counts only where this helper
  // writes its own terminator.
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(0x41 + i % 7);
  // Names are packed one after another from index 20, each followed by a zero; NameNotTerminated
  // and NamesBelowIndex16 rely on the first name starting exactly here.
  size_t at = 20;
  for (const auto name : firmware::kSignatureNames) {
    if (name == leaveOut) continue;
    std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += name.size();
    image[at++] = 0;
  }
  return image;
}

class TempFile {
 public:
  TempFile(std::string_view name, const std::vector<uint8_t>& bytes)
      : m_path(std::filesystem::temp_directory_path() / ("z520-fw-" + std::to_string(::getpid()) + "-" + std::string(name))) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before CheckFile opens it.
    std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::filesystem::remove(m_path); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace

TEST(FirmwareFile, BlocksOf248WithTheRemainderLast) {
  // 1000 bytes are four 248-byte blocks (992) plus one of 8, so 5; 496 is exactly two blocks; a
  // single byte still needs one.
  EXPECT_EQ(firmware::BlockCount(1000), 5);
  EXPECT_EQ(firmware::BlockCount(496), 2);
  EXPECT_EQ(firmware::BlockCount(1), 1);
}

struct FileCase {
  const char* name;
  const char* fileName;
  std::vector<uint8_t> bytes;
  bool valid;
  const char* message;  // a piece of it
};

class FirmwareFileCheck : public testing::TestWithParam<FileCase> {};

TEST_P(FirmwareFileCheck, AcceptsOnlyAWholeSignedBinFile) {
  const TempFile file(GetParam().fileName, GetParam().bytes);
  const auto check = firmware::CheckFile(file.Path());
  EXPECT_EQ(check.valid, GetParam().valid) << check.message;
  EXPECT_NE(check.message.find(GetParam().message), std::string::npos) << check.message;
  if (check.valid) {
    // A valid check carries the file's bytes unchanged as the image to download.
    EXPECT_EQ(check.image, GetParam().bytes);
    EXPECT_EQ(check.fileText, file.Path().filename().string());
    // The info text opens with the size in whole kilobytes: the 1000-byte images show 0 KB.
    EXPECT_EQ(check.infoText.rfind("0 KB which is " + std::to_string(GetParam().bytes.size()) + " bytes\nLast modified ", 0), 0u);
  } else {
    EXPECT_EQ(check.fileText, firmware::kNoFileSelected);
    EXPECT_TRUE(check.image.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ops, FirmwareFileCheck,
    testing::Values(FileCase{"Valid", "a.bin", MakeImage(1000), true, ""},
                    FileCase{"UpperCaseExtension", "b.BIN", MakeImage(1000), true, ""},
                    FileCase{"WrongExtension", "c.hex", MakeImage(1000), false, "does not end in \".bin\""},
                    FileCase{"WithoutWSLOOP", "d.bin", MakeImage(1000, "WSLOOP"), false, "missing: WSLOOP"},
                    FileCase{"Empty", "e.bin", {}, false, "missing: ACC, ACCR"},
                    // A name inside another string without its own zero does not count.
                    FileCase{"NameNotTerminated", "f.bin",
                             [] {
                               auto image = MakeImage(1000);
                               // The expected message ends in ')', so it matches only when ACC is
                               // the sole missing name; ACCR after it keeps its own zero and is
                               // still found.
                               image[20 + 3] = 'X';  // "ACC\0" becomes "ACCX"
                               return image;
                             }(),
                             false, "missing: ACC)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareFile, MissingFileIsRefused) {
  const auto check = firmware::CheckFile("/nonexistent/z520/firmware.bin");
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.fileText, firmware::kNoFileSelected);
  EXPECT_NE(check.message.find("/nonexistent/z520/firmware.bin"), std::string::npos);
}

TEST(FirmwareFile, NamesBelowIndex16AreNotSearched) {
  std::vector<uint8_t> image = MakeImage(400);
  // Move "ACC\0" to the very start, where the backwards walk stops before reaching it.
  image[20] = 'Z';
  image[0] = 'A', image[1] = 'C', image[2] = 'C', image[3] = 0;
  // Only ACC is reported: the other names, further into the image, are still found.
  const auto missing = firmware::MissingSignatureNames(image);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0], "ACC");
}

class FirmwareDownload : public OpsTest {
 protected:
  void SetUp() override {
    Connect();
    // The switch must be set, or ReadConditions would not report the drive ready for a download.
    sim->Drive().SetDownloadSwitch(true);
  }
  std::vector<COpsHistory::Frame> Packages() const { return history.WithFunction(kDownloadFunction); }
};

TEST_F(FirmwareDownload, ImageOf1000BytesGoesAsFourFullBlocksAndOneOf8) {
  const auto image = MakeImage(1000);
  auto task = StartTask<CDownloadFirmwareTask>(*drive, image);
  ASSERT_TRUE(WaitForEnd(*task));
  EXPECT_EQ(task->GetStatusText(), "");
  EXPECT_EQ(task->CurrentBlocks().current, 5);
  EXPECT_EQ(task->CurrentBlocks().total, 5);
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 5u);
  // Byte 4 of each package holds its data length: 248 for the four full blocks and 8 for the
  // remaining 1000 − 992.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(packages[i].bytes[4], 248) << "block " << i + 1;
  EXPECT_EQ(packages[4].bytes[4], 8);
  EXPECT_EQ(sim->Drive().FirmwareImage(), image);
}

TEST_F(FirmwareDownload, ARefusedBlockEndsTheDownloadWithItsNumber) {
  // Block 3 is refused with code 10, which the status text shows through ErrorText(0x80 + 10).
  sim->Drive().RefuseFirmwarePackage(3, 10);
  auto task = StartTask<CDownloadFirmwareTask>(*drive, MakeImage(1000));
  ASSERT_TRUE(WaitForEnd(*task));
  EXPECT_EQ(task->GetStatusText(), firmware::BlockFailedText(3) + std::string(ErrorText(0x80 + 10)));
  EXPECT_EQ(task->FailedBlock(), 3);
  // Only blocks 1 and 2 and the refused block 3 are sent.
  EXPECT_EQ(Packages().size(), 3u) << "the remaining blocks are not sent";
  EXPECT_FALSE(drive->IsLocked());
}

TEST_F(FirmwareDownload, ItCanBeSentAgainWithoutARestartAfterAFailure) {
  sim->Drive().RefuseFirmwarePackage(2, 10);
  const auto image = MakeImage(1000);
  auto first = StartTask<CDownloadFirmwareTask>(*drive, image);
  ASSERT_TRUE(WaitForEnd(*first));
  ASSERT_EQ(first->FailedBlock(), 2);
  // With the refusal cleared, the second attempt's blocks are accepted.
  sim->Drive().RefuseFirmwarePackage(0, 0);
  // The drive stays in download mode: it no longer answers normally.
  EXPECT_TRUE(firmware::ReadConditions(*drive).NothingAnswers());
  auto again = StartTask<CDownloadFirmwareTask>(*drive, image);
  ASSERT_TRUE(WaitForEnd(*again));
  EXPECT_EQ(again->GetStatusText(), "");
  EXPECT_EQ(sim->Drive().FirmwareImage(), image);
}

TEST_F(OpsTest, FirmwareLinePulledMidDownloadNamesTheBlock) {
  // Answers: the request, then blocks 1 and 2; block 3 gets no answer.
  Connect({}, [] {
    SimLineOptions line;
    // The three answered frames are the request and blocks 1 and 2, so the failure is reported
    // against block 3 with ErrorText(2).
    line.faults.push_back({SimFaultKind::kDropAfter, 3});
    return line;
  }());
  auto task = StartTask<CDownloadFirmwareTask>(*drive, MakeImage(1000));
  ASSERT_TRUE(WaitForEnd(*task));
  EXPECT_EQ(task->GetStatusText(), firmware::BlockFailedText(3) + std::string(ErrorText(2)));
}

TEST_F(OpsTest, FirmwareRequestWithoutAnAnswerFails) {
  Connect({}, [] {
    SimLineOptions line;
    line.faults.push_back({SimFaultKind::kSilent, 0});
    return line;
  }());
  auto task = StartTask<CDownloadFirmwareTask>(*drive, MakeImage(300));
  // Waits up to 60 s for the unanswered request to give up.
  ASSERT_TRUE(WaitForEnd(*task, std::chrono::seconds(60)));
  EXPECT_EQ(task->GetStatusText(), std::string(firmware::kRequestFailed) + std::string(ErrorText(2)));
  // No package is sent when the request goes unanswered.
  EXPECT_TRUE(history.WithFunction(kDownloadFunction).empty());
}

TEST_F(OpsTest, ConditionsFollowTheDriveAndItsSwitch) {
  Connect();
  auto found = firmware::ReadConditions(*drive);
  EXPECT_EQ(found.software, EnableState::kDisabled);
  // Without the switch the drive reports 2 and is not ready; with it the value becomes 1 and
  // ReadyForStart holds while the drive still answers.
  EXPECT_EQ(found.dipSwitch, 2);
  EXPECT_FALSE(found.ReadyForStart());
  sim->Drive().SetDownloadSwitch(true);
  found = firmware::ReadConditions(*drive);
  EXPECT_EQ(found.dipSwitch, 1);
  EXPECT_TRUE(found.ReadyForStart());
  EXPECT_FALSE(found.NothingAnswers());
}
