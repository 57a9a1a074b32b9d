#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/WorkerThread.h"
#include "comm/DriveMessages.h"

class CDriveBase;
class CDriveApi;

// The control loop the operation mode closes, which decides the gains and limits worth checking.
enum class LoopClass { kVelocity = 0, kCurrent = 1, kPosition = 2 };
LoopClass LoopClassOf(int32_t opmode);

// Drive models whose bus runs from the mains rather than a low-voltage supply.
bool IsHighVoltageModel(uint32_t model);

// The eleven plausibility tests. Each writes its lines into the mailbox with AppendMessage
// and takes the drive's lock for its own exchanges only, so other windows keep polling
// between tests. A stop request ends the run before the next test.
class CDiagnosticTests {
 public:
  static constexpr int kTestCount = 11;
  using StatusReader = std::function<bool(StatusVariables&)>;

  // readStatus makes the "Get Status Variables" exchange; the caller holds the lock around it.
  CDiagnosticTests(CDriveBase& drive, StatusReader readStatus, CWorkerThread& mailbox);
  // For the online drive.
  CDiagnosticTests(CDriveApi& drive, CWorkerThread& mailbox);

  // Runs tests 1..11 and reports progress in the mailbox; false when stopped early.
  bool RunAll();
  // One test, 1..11.
  void RunTest(int number);

  int Failures() const { return m_failures; }
  LoopClass Loop() const { return m_loopClass; }

 private:
  struct Limit;
  void Line(std::string_view text) { m_mailbox.AppendMessage(text); }
  void Failed(std::initializer_list<std::string_view> lines);
  // Reads name under the lock: false (counted) when the read fails.
  bool Read(std::string_view name, CPDIDValue& value);
  void CheckParameter(std::string_view name, const std::function<bool(const CPDIDValue&)>& passes,
                      std::initializer_list<std::string_view> failureLines);
  void CheckLimit(const Limit& limit);

  void TestFaults();
  void TestConfiguration();
  void TestOperationMode();
  void TestLoopGains();
  void TestCurrentLimits();
  void TestRamps();
  void TestVelocityLimits();
  void TestPositionErrorLimit();
  void TestBusVoltage();
  void TestWarnings();
  void Summary();

  CDriveBase& m_drive;
  StatusReader m_readStatus;
  CWorkerThread& m_mailbox;
  int m_failures = 0;
  LoopClass m_loopClass = LoopClass::kVelocity;
};

// The diagnostics page's worker: the test run on a thread of its own.
class CDiagnosticsTask : public CWorkerTask {
 public:
  explicit CDiagnosticsTask(CDriveApi& drive) : m_drive(drive) {}
  int Failures() const { return m_failures.load(); }

 protected:
  void Run() override;

 private:
  CDriveApi& m_drive;
  std::atomic<int> m_failures{0};
};

// ---- The page's direct queries; each takes the drive's lock itself. ----

// The five status words as "Faults:" ... "Option card faults:" blocks with their texts, or
// "No faults" and the like; lines end in CR LF.
std::string StatusVariablesReport(const StatusVariables& variables);
// Reads the status variables and reports them, or gives the text of the drive's last error.
std::string ReadStatusVariablesReport(CDriveApi& drive);

// "number name" per PDID the drive lists, then an empty line and "Total indices is N".
std::string ReadPdidListReport(CDriveApi& drive);

// "'name'", "not defined" for an empty name, or the failure text; qpx picks QPX.Motor.Name.
std::string ReadMotorNameReport(CDriveBase& drive, bool qpx);
