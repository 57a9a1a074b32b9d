// Drive commands sent by the online drive and answered by the simulated drive over a
// pseudo-terminal: the long operations, firmware download, and a recorded step response.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "sim/SimulatedDrive.h"

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh simulated drive and a CDriveApi connected to its pseudo-terminal; the
// drive stays locked from SetUp to TearDown, so the test bodies call it without taking the lock.
class RoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    drive.SetDevicePath(sim.DevicePath());
    drive.Lock();
    ASSERT_TRUE(drive.Connect());
  }
  void TearDown() override { drive.Unlock(); }

  // Polls done every 10 ms until it returns true or the time-out, 10 s by default, passes; false
  // means done never succeeded in time.
  template <typename Done>
  bool Eventually(Done done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool Idle() {
    // Starts non-zero so a failed GetCommandStatus is never read as idle.
    uint16_t busy = 1;
    return drive.GetCommandStatus(busy) && busy == 0;
  }
  std::string Text(std::string_view name) {
    CPDIDValue value;
    // A failed read yields the status in angle brackets, for example "<2>" for status 2, which the
    // firmware test waits to see disappear.
    return drive.ReadPDIDByName(name, value) ? value.Text() : "<" + std::to_string(drive.LastStatus()) + ">";
  }

  CSimulatedDrive sim;
  CDriveApi drive{1, 38400, 1, 3, CDriveApi::Waits{}};
};

// VLIMP is saved as 2500, then changed to 1200 without saving, so LoadNV must bring back 2500;
// factory defaults then give the table value 3000.
TEST_F(RoundTrip, SaveLoadAndFactoryDefaults) {
  ASSERT_TRUE(drive.WritePDIDByName("VLIMP", CPDIDValue::MakeFromText(kTypeFloat, "2500")));
  ASSERT_TRUE(drive.WritePDIDByName("Save.Parameter", CPDIDValue::Make(kTypeUnsignedByte, 1)));
  EXPECT_TRUE(Eventually([&] { return Text("Save.Parameter") == "0"; })) << "the save ends";

  ASSERT_TRUE(drive.WritePDIDByName("VLIMP", CPDIDValue::MakeFromText(kTypeFloat, "1200")));
  ASSERT_TRUE(drive.LoadNV());
  ASSERT_TRUE(Eventually([&] { return Idle(); }));
  EXPECT_EQ(Text("VLIMP"), "2500") << "loading brings back what was saved";

  ASSERT_TRUE(drive.SetFactoryDefaults());
  ASSERT_TRUE(Eventually([&] { return Idle(); }));
  EXPECT_EQ(Text("VLIMP"), "3000") << "factory defaults are the table's";
}

TEST_F(RoundTrip, ColdStartIsSilentThenFresh) {
  ASSERT_TRUE(drive.EnableDrive());
  ASSERT_TRUE(drive.ColdStart());
  CPDIDValue value;
  // One attempt only, so the read made during the reboot reports kNoResponse.
  drive.SetSingleAttempt();
  EXPECT_FALSE(drive.ReadPDIDByName("STATUS", value)) << "rebooting";
  EXPECT_EQ(drive.LastStatus(), status::kNoResponse);
  ASSERT_TRUE(Eventually([&] { return drive.ReadPDIDByName("STATUS", value); }));
  // Only the bit of value 2 in STATUS is checked; the mask ignores the others.
  EXPECT_EQ(value.Long() & 2u, 2u) << "a fresh drive starts software-disabled";
}

TEST_F(RoundTrip, FirmwareDownloadAtAddressTwo) {
  std::vector<uint8_t> image(1000);
  std::iota(image.begin(), image.end(), uint8_t{0});
  constexpr size_t kPackage = 200;
  // Rounds up: (1000 + 199) / 200 = 5 packages, while 1001 bytes would need 6.
  const auto packages = static_cast<uint16_t>((image.size() + kPackage - 1) / kPackage);
  int waits = 0;
  ASSERT_TRUE(drive.DownloadFirmwareRequest(
      static_cast<uint32_t>(image.size()), packages,
      [](int, int, void* context) {
        // Counts each call in waits through the context pointer.
        ++*static_cast<int*>(context);
        return false;
      },
      &waits))
      << drive.LastStatus();
  // Packages are numbered from 1 and cut at offsets (n - 1) * 200; the last takes what remains,
  // which for 1000 bytes is a full 200 at offset 800.
  for (uint16_t n = 1; n <= packages; ++n) {
    const size_t offset = (n - 1) * kPackage;
    const auto data = std::span(image).subspan(offset, std::min(kPackage, image.size() - offset));
    ASSERT_TRUE(drive.DownloadFirmwarePackage(n, data)) << "package " << n << ": " << drive.LastStatus();
  }
  EXPECT_EQ(sim.Drive().FirmwareImage(), image);
  // After the full image the download is over, so even package 1 is refused.
  EXPECT_FALSE(drive.DownloadFirmwarePackage(1, std::span(image).first(10)))
      << "a package without a request is out of order";
  EXPECT_TRUE(Eventually([&] { return Text("Ping") != "<2>"; })) << "the drive comes back after its restart";
}

// Decodes channel 1 (a float signal, 4 bytes a sample) from the uploaded sample sets.
std::vector<float> ChannelOne(const std::vector<uint8_t>& data, const FirstDataPackage& first) {
  // A sample set holds one sample of each channel, and negative widths count as zero. With widths
  // {4, 4, 0, 0} a set is 8 bytes and channel 1's floats sit at offsets 0, 8, 16 and so on; a zero
  // set size yields no values instead of an endless loop.
  size_t setSize = 0;
  for (const int8_t width : first.bytesPerSample) setSize += static_cast<size_t>(std::max<int8_t>(width, 0));
  std::vector<float> values;
  for (size_t i = 0; setSize > 0 && i + 4 <= data.size(); i += setSize)
    values.push_back(std::bit_cast<float>(CMarshall::GetU32(&data[i])));
  return values;
}

TEST_F(RoundTrip, RecordedStepResponseRisesTowardTheStepVelocity) {
  ASSERT_TRUE(drive.WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, 0)));
  ASSERT_TRUE(drive.EnableDrive()) << drive.LastStatus();
  ASSERT_TRUE(drive.ScopeConfig(1000, 2048, {5, 4, 0, 0}));  // V and VCMD every millisecond
  ASSERT_TRUE(drive.ScopeTrigger(9, 0.0f, 0, 1));            // immediately
  uint16_t recordStatus = 1;
  constexpr uint16_t kTracing = 5;
  // The step is sent only once the recording is tracing (status 5), so the first samples show the
  // motor at rest; status 0 afterwards marks the end of the recording.
  ASSERT_TRUE(Eventually([&] { return drive.ScopeRecordStatus(recordStatus) && recordStatus == kTracing; }));
  ASSERT_TRUE(drive.StepFunction(400, 1000.0f, 400, 0.0f));
  ASSERT_TRUE(Eventually([&] { return drive.ScopeRecordStatus(recordStatus) && recordStatus == 0; }));

  FirstDataPackage first;
  ASSERT_TRUE(drive.ScopeGetFirstDataPackage(first, nullptr, nullptr));
  EXPECT_EQ(first.channelCodes[0], 5);
  EXPECT_EQ(first.channelCodes[1], 4);
  EXPECT_EQ(first.bytesPerSample[0], 4);
  // 255 bytes beyond totalBytes leave room for a package that runs past the total; the extra is
  // cut off after the loop.
  std::vector<uint8_t> data(static_cast<size_t>(first.totalBytes) + 255);
  size_t offset = 0;
  // Packages must arrive numbered 1, 2, 3 and so on; each fills the span from the current offset,
  // and count advances it until totalBytes is reached.
  for (int16_t expected = 1; offset < static_cast<size_t>(first.totalBytes); ++expected) {
    int16_t number = 0;
    size_t count = 0;
    ASSERT_TRUE(drive.ScopeGetNextDataPackage(number, count, std::span(data).subspan(offset), nullptr, nullptr));
    ASSERT_EQ(number, expected);
    offset += count;
  }
  data.resize(static_cast<size_t>(first.totalBytes));
  const auto velocity = ChannelOne(data, first);
  // One float per sample set, so the count must equal the number of samples.
  ASSERT_EQ(velocity.size(), static_cast<size_t>(first.samples));
  EXPECT_NEAR(velocity.front(), 0.0f, 50.0f) << "at rest when the recording starts";
  const float peak = *std::max_element(velocity.begin(), velocity.end());
  EXPECT_GT(peak, 900.0f) << "the motor reaches the step velocity";
  EXPECT_LT(peak, 1600.0f);
  // Some 300 ms into the recording the motor runs at the step velocity.
  EXPECT_NEAR(velocity[300], 1000.0f, 50.0f);
}

}  // namespace
