#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/DriveMessages.h"
#include "base/WorkerThread.h"
#include "status/FaultText.h"

class CDriveApi;

// One polling cycle's worth of what the status view shows. Fields keep their older values
// when a cycle fails part-way.
struct DriveStatusSnapshot {
  static constexpr int kInputCount = 10;

  StatusVariables variables;
  bool haveVariables = false;
  int32_t prbase = 16;
  int32_t pgeari = 1;
  int32_t pgearo = 1;
  float currentFeedback = 0.0f;  // I
  int32_t positionError = 0;     // PE
  int32_t firmwareVersion = 0;
  int32_t firmwareRevision = 0;
  uint32_t baseUnitVersion = 0;  // VerLW(BU)
  uint32_t driveModel = 0;
  int32_t opmode = 0;
  float velocityCommand = 0.0f;
  std::string motorName;
  std::string qpxMotorName;
  int32_t commutationMode = 0;
  std::array<int32_t, kInputCount> inputModes{};
  uint32_t driveStatusBU = 0;
  uint32_t statusGroupBU = 0;
  int32_t o3 = 0;
  int32_t o3Mode = 0;

  FaultSummary summary = FaultSummary::kCommDown;
  std::string faultText;
  // Counts cycles that read everything; the view knows a full snapshot once it is above 0.
  uint64_t completeCycles = 0;
  // Empty after a good cycle; else why the cycle failed, shown in place of the fault text.
  std::string failureText;

  const std::string& StatusMessage() const { return failureText.empty() ? faultText : failureText; }
  int64_t CountsPerRevolution() const { return int64_t{1} << std::clamp(prbase, 0, 62); }
  // Bit 0 is the hardware enable (its input is low active), bits 1..9 the input word's.
  uint32_t InputBits() const;
};

// Reads one snapshot under the drive's lock. publish is called whenever a stage is complete
// (status variables, gearing, versions, input functions) so the view can show partial
// progress. False with snapshot.failureText set at the first failed read.
bool PollDriveStatusOnce(CDriveApi& drive, DriveStatusSnapshot& snapshot,
                         const std::function<void(const DriveStatusSnapshot&)>& publish);

// The status view's poller: one snapshot cycle after another, pausing 50 ms after a good
// cycle and 200 ms after a failed one so the serial line stays free for others, and leaving
// the drive alone while a long operation runs.
class CDriveStatusSnapshotPoller : public CWorkerTask {
 public:
  struct Options {
    std::chrono::milliseconds pauseAfterSuccess{50};
    std::chrono::milliseconds pauseAfterFailure{200};
    std::chrono::milliseconds pauseWhileBusy{100};
  };
  explicit CDriveStatusSnapshotPoller(CDriveApi& drive) : CDriveStatusSnapshotPoller(drive, Options{}) {}
  CDriveStatusSnapshotPoller(CDriveApi& drive, Options options) : m_drive(drive), m_options(options) {}

  DriveStatusSnapshot Snapshot() const;

 protected:
  void Run() override;

 private:
  void Publish(const DriveStatusSnapshot& snapshot);

  CDriveApi& m_drive;
  const Options m_options;
  DriveStatusSnapshot m_working;    // the thread's own
  DriveStatusSnapshot m_published;  // under WorkerLock()
};

// ---- The form ----

enum class Lamp { kNone, kOff, kOn };

struct StatusField {
  std::string group;
  std::string label;
  std::string text;
  std::string unit;
  Lamp lamp = Lamp::kNone;
};

// Every group and field of the status form, in the form's order. portNumber 0 means no
// drive: the communication text is then "None".
std::vector<StatusField> FormatDriveStatus(const DriveStatusSnapshot& snapshot, int portNumber, int modbusAddress);

std::string CommunicationText(int portNumber, int modbusAddress);
std::string FirmwareText(int32_t version, int32_t revision);
std::string BaseUnitVersionText(uint32_t verLw);
std::string FeedbackTypeText(int32_t commutationMode);
// "%.4f" in the C locale whatever the process locale.
std::string FixedText(double value);

inline constexpr std::string_view kOutput3Note = "Output 3 is active low. LED off means condition is active.";
