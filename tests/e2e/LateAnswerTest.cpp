// Answers that come after their attempt timed out, from the simulated drive over a
// pseudo-terminal: they are never taken for the answer to a later request.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "sim/SimulatedDrive.h"

namespace {

// Read-write parameters of different types; each is given a value of its own first.
struct Probe {
  const char* name;
  const char* value;
};
constexpr Probe kProbes[] = {
    {"VLIMP", "2111"}, {"KVP", "0.077"}, {"ACC", "7001"}, {"DEC", "8002"}, {"ANOFF1", "-17"},
};

CPDIDValue ValueOf(const Probe& p) {
  const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(CParameter::NumberFromName(p.name)));
  CPDIDValue value;
  UserValueError error;
  EXPECT_TRUE(CPDIDValue::ParseUserValue(type, p.value, value, error)) << p.name;
  return value;
}

std::unique_ptr<CDriveApi> Open(const CSimulatedDrive& sim, std::vector<std::string>* notices = nullptr) {
  auto drive = std::make_unique<CDriveApi>(1, 38400, 1, 3, CDriveApi::Waits{});
  drive->SetDevicePath(sim.DevicePath());
  if (notices) drive->SetNoticeSink([notices](const std::string& text) { notices->push_back(text); });
  drive->Lock();
  EXPECT_TRUE(drive->Connect());
  return drive;
}

// The distinct values as the drive holds them, written and read back on a prompt line.
std::map<std::string, std::string> GiveDistinctValues(CSimulatedDrive& sim) {
  auto drive = Open(sim);
  std::map<std::string, std::string> values;
  for (const auto& p : kProbes) {
    EXPECT_TRUE(drive->WritePDIDByName(p.name, ValueOf(p))) << p.name << ": status " << drive->LastStatus();
    CPDIDValue back;
    EXPECT_TRUE(drive->ReadPDIDByName(p.name, back)) << p.name;
    values[p.name] = back.Text();
  }
  drive->Unlock();
  return values;
}

struct DelayCase {
  const char* name;
  int answerDelayMs;
  int minimumGood;  // of the reads
  int reads = 200;
};

class LateAnswers : public testing::TestWithParam<DelayCase> {};

TEST_P(LateAnswers, ReadsGiveTheRightValueOrFail) {
  const DelayCase& c = GetParam();
  SimLineOptions line;
  CSimulatedDrive prompt(SimDriveOptions{}, line);
  ASSERT_TRUE(prompt.Start());
  const auto expected = GiveDistinctValues(prompt);

  line.answerDelayMs = c.answerDelayMs;
  CSimulatedDrive slow(SimDriveOptions{}, line);
  ASSERT_TRUE(slow.Start());
  std::vector<std::string> notices;
  auto drive = Open(slow, &notices);
  for (const auto& p : kProbes) {
    const CPDIDValue value = ValueOf(p);
    // A write may fail while the wait for answers grows; it is repeated until it holds.
    bool written = false;
    for (int attempt = 0; attempt < 5 && !written; ++attempt) written = drive->WritePDIDByName(p.name, value);
    ASSERT_TRUE(written) << p.name << ": status " << drive->LastStatus();
  }

  int good = 0;
  int failed = 0;
  for (int i = 0; i < c.reads; ++i) {
    const Probe& p = kProbes[static_cast<size_t>(i) % std::size(kProbes)];
    CPDIDValue value;
    if (!drive->ReadPDIDByName(p.name, value)) {
      ++failed;
      continue;
    }
    ASSERT_EQ(value.Text(), expected.at(p.name)) << "read " << i << " of " << p.name << " took another answer";
    ++good;
  }
  EXPECT_GE(good, c.minimumGood) << failed << " reads failed";
  if (c.answerDelayMs > 40) {
    EXPECT_EQ(notices.size(), 1u) << "the longer wait is announced once";
    EXPECT_GT(drive->ExtraAnswerWaitMs(), 0);
  }
  drive->Unlock();
}

INSTANTIATE_TEST_SUITE_P(Delays, LateAnswers,
                         testing::Values(DelayCase{"prompt", 0, 200}, DelayCase{"past_the_time_out", 70, 190},
                                         DelayCase{"just_past_the_time_out", 35, 190},
                                         // Slower than the drain after a failed attempt: the
                                         // answers owed come while the next request waits.
                                         DelayCase{"slower_than_the_drain", 600, 10, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
