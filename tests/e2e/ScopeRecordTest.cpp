// The scope's acquisition against the simulated drive: a reversing step recorded around its
// start, and the effect of the velocity loop's gain on the recorded response.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "comm/DriveApi.h"
#include "params/PdidTypes.h"
#include "scope/ScopeAcquisition.h"
#include "scope/ScopeTuning.h"
#include "sim/SimulatedDrive.h"

namespace {

using namespace scope;

// SetUp connects, selects OPMODE 0 and enables the drive under a lock that is released when SetUp
// returns, so the acquisition task and the step in RecordStep can take it later.
class ScopeRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    drive = std::make_unique<CDriveApi>(1, 38400, 1, 3, CDriveApi::Waits{});
    drive->SetDevicePath(sim.DevicePath());
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
    ASSERT_TRUE(drive->WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, 0)));
    ASSERT_TRUE(drive->EnableDrive());
  }

  // Velocity command and feedback around a 1000 RPM step of 200 ms each way.
  std::vector<float> RecordStep() {
    ScopeSettings settings;
    settings.channels[0].selection = 3;  // velocity command
    settings.channels[1].selection = 5;  // velocity feedback
    settings.rateIndex = 1;              // 0.5 ms: 0.512 s over two channels
    settings.triggerLevel = 500;
    settings.triggerDelay = -20;
    // The acquisition starts first and gets 300 ms before the step is sent, and the negative
    // trigger delay keeps samples from before the trigger, so the recording starts at rest.
    auto task = StartTask<CScopeAcquisitionTask>(MakeDriveApiRecorder(*drive), BuildAcquisitionConfig(settings, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
      CDriveLock lock(*drive);
      EXPECT_TRUE(drive->StepFunction(200, 1000.0f, 200, -1000.0f));
    }
    // Polls every 20 ms for up to 20 s; the checks below run whether or not the task has finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (task->Progress() < CWorkerThread::kProgressDone && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(task->ErrorText(), "");
    // Channels are numbered from 1: channel 1 is the velocity command and channel 2, which is
    // returned, the feedback; 1024 samples at 0.5 ms give the 0.512 s.
    EXPECT_EQ(task->GetChannelData(1).size(), 1024u);
    return task->GetChannelData(2);
  }

  CSimulatedDrive sim;
  std::unique_ptr<CDriveApi> drive;
};

TEST_F(ScopeRecordTest, AStepRecordingShowsTheVelocityRisingToTheStep) {
  const auto velocity = RecordStep();
  ASSERT_EQ(velocity.size(), 1024u);
  EXPECT_NEAR(velocity.front(), 0.0f, 20.0f);  // recorded from before the step
  const float peak = *std::max_element(velocity.begin(), velocity.end());
  EXPECT_GT(peak, 900.0f);
  EXPECT_LT(*std::min_element(velocity.begin(), velocity.end()), -900.0f);  // and back
}

TEST_F(ScopeRecordTest, AHigherKvpChangesTheRecordedResponse) {
  float gentle = 0.02f;
  ASSERT_TRUE(WriteTuningValue(*drive, "KVP", gentle));
  const auto slow = RecordStep();
  // Lets the first step finish before the gain changes, so the second recording also starts from
  // rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the step has ended
  float stiff = 0.3f;
  ASSERT_TRUE(WriteTuningValue(*drive, "KVP", stiff));
  const auto fast = RecordStep();
  ASSERT_EQ(slow.size(), fast.size());
  // Samples until the feedback first reaches 90 % of the step.
  const auto rise = [](const std::vector<float>& v) {
    // The index of the first sample at or above 900, or the vector's size when there is none; if
    // neither recording reaches 900, both equal 1024 and the comparison fails.
    return std::find_if(v.begin(), v.end(), [](float x) { return x >= 900.0f; }) - v.begin();
  };
  EXPECT_LT(rise(fast), rise(slow));
}

}  // namespace

namespace {

// Only the exit code matters here: the output is discarded, and -1 stands for a program ended by a
// signal.
int Ctl(const std::string& arguments) {
  const std::string command = std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " +
                              testing::TempDir() + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ScopeCtl, RecordWritesTheWindowsTextExport) {
  const std::string out = testing::TempDir() + "/z520-record.csv";
  std::filesystem::remove(out);
  ASSERT_EQ(Ctl("--simulate record --channels VCMD,I --rate 1.00 --trigger free --out " + out), 0);
  std::ifstream file(out, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // rfind at position 0 checks that the file starts with this header, its lines ending in carriage
  // return and line feed; --rate 1.00 shows as 1 msec and free triggering as None.
  EXPECT_EQ(all.rfind("Sample Rate, 1, msec\r\nTrigger, None\r\n", 0), 0u) << all.substr(0, 80);
  EXPECT_NE(all.find("Sample #, Velocity Command, Current Feedback\r\n1, "), std::string::npos);
  // A row numbered 1024 shows that the recording ran to its last sample.
  EXPECT_NE(all.find("\r\n1024, "), std::string::npos);
}

TEST(ScopeCtl, BadArgumentsSendNothing) {
  const char* cases[] = {
      "record --channels VCMD,XYZ --out /tmp/x.csv", "record --channels VCMD --rate 3 --out /tmp/x.csv",
      "record --channels VCMD --out /tmp/x.pdf",     "record --channels V,V,V,V,V --out /tmp/x.csv",
      "step 0",                                      "step -5",
      "step 1000 --time 0",                          "record --channels VCMD --level 1e3 --out /tmp/x.csv",
  };
  // Each case must be rejected with exit code 2: an unknown channel, rate 3, a .pdf output, five
  // channels, a zero or negative step, a zero time and a level of 1e3.
  for (const char* arguments : cases) EXPECT_EQ(Ctl(std::string("--simulate ") + arguments), 2) << arguments;
}

}  // namespace
