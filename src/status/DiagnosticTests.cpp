/*
 * Runs eleven plausibility checks against a drive and offers a few direct text reports. RunAll
 * resets the failure count and loop class, then calls RunTest for 1..11, which dispatches through
 * a table of member pointers. Each test writes its lines to the mailbox through Line and adds to
 * m_failures when a read fails or a check fails. TestOperationMode sets m_loopClass, and
 * TestLoopGains and TestPositionErrorLimit read it later, so the table order matters. The free
 * functions at the end build CR LF reports from the status words, the drive's PDID index list and
 * the motor name.
 */
#include "status/DiagnosticTests.h"

#include <array>
#include <string>

#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"
#include "status/ReportText.h"

namespace {

// Drive.Model codes of the mains-powered models.
constexpr std::array<std::pair<uint32_t, uint32_t>, 3> kHighVoltageModels = {{
    {0x0101001A, 0x0101001F},
    {0x0102000E, 0x0102000E},
    {0x0102001A, 0x0102001F},
}};

// Every check except the bus voltage fails when its value is at or below the threshold. The bus
// voltage check fails only below its minimum, so a value exactly equal to the minimum passes.
constexpr double kCurrentLimitMinimum = 10.0;
constexpr int64_t kRampMinimum = 10;
constexpr double kVelocityMinimum = 80.0;
constexpr int64_t kPositionErrorMinimum = 10;
// TestBusVoltage uses 110 for models in kHighVoltageModels and 18 for every other model, including
// when Drive.Model cannot be read.
constexpr double kHighVoltageBusMinimum = 110.0;
constexpr double kLowVoltageBusMinimum = 18.0;

// TestWarnings reports only these bits of Warning.Code; any other set bit is ignored.
constexpr uint32_t kWarningNotHomed = 0x100;
constexpr uint32_t kWarningPositiveLimit = 0x200;
constexpr uint32_t kWarningNegativeLimit = 0x400;

// The passing line is the name, " OK", a dotted gap and the value's own text.
std::string OkLine(std::string_view name, const CPDIDValue& value) {
  return "   ... " + std::string(name) + " OK   .........   " + value.Text();
}

}  // namespace

// Opmodes 0 and 1 count as velocity and 2 and 3 as current. Every other code, including negative
// and unknown ones, counts as position.
LoopClass LoopClassOf(int32_t opmode) {
  if (opmode == 0 || opmode == 1) return LoopClass::kVelocity;
  if (opmode == 2 || opmode == 3) return LoopClass::kCurrent;
  return LoopClass::kPosition;
}

// The ranges are inclusive, so 0x0102000E matches only its own single-entry range.
bool IsHighVoltageModel(uint32_t model) {
  for (const auto& [first, last] : kHighVoltageModels)
    if (model >= first && model <= last) return true;
  return false;
}

// A threshold check: fails when the value, as a float or an integer, is at or below it.
struct CDiagnosticTests::Limit {
  std::string_view name;
  std::string_view message;  // followed by the threshold as "%f"
  double threshold;
  // When set, the check compares IntegerValue against the threshold truncated to int64 instead of
  // comparing NumericValue against the double.
  bool integer;
};

// TestFaults calls readStatus while it holds the drive lock.
CDiagnosticTests::CDiagnosticTests(CDriveBase& drive, StatusReader readStatus, CWorkerThread& mailbox)
    : m_drive(drive), m_readStatus(std::move(readStatus)), m_mailbox(mailbox) {}

// The lambda captures drive by reference, so the drive must outlive this object.
CDiagnosticTests::CDiagnosticTests(CDriveApi& drive, CWorkerThread& mailbox)
    : CDiagnosticTests(static_cast<CDriveBase&>(drive),
                       [&drive](StatusVariables& variables) { return drive.GetStatusVariables(variables); }, mailbox) {}

// Returns false only when a stop request is seen before a test starts. A stop that arrives during
// test 11 still returns true.
bool CDiagnosticTests::RunAll() {
  m_failures = 0;
  // Both values are reset so that a second run of the same object starts clean. Test 3 sets the
  // loop class again before tests 4 and 8 read it.
  m_loopClass = LoopClass::kVelocity;
  m_mailbox.SetProgressRange(100);
  for (int k = 1; k <= kTestCount; ++k) {
    if (m_mailbox.IsStopRequested()) return false;
    RunTest(k);
    // k * 0.09090909 is about k/11, so after test 11 the fraction is just under 1.0.
    m_mailbox.SetProgressFraction(k * 0.09090909);
  }
  return true;
}

void CDiagnosticTests::RunTest(int number) {
  using Test = void (CDiagnosticTests::*)();
  // The order is required: entry 3 sets the loop class for entries 4 and 8, and entry 11 prints
  // the total that the other entries have counted.
  static constexpr std::array<Test, kTestCount> kTests = {
      &CDiagnosticTests::TestFaults,         &CDiagnosticTests::TestConfiguration,
      &CDiagnosticTests::TestOperationMode,  &CDiagnosticTests::TestLoopGains,
      &CDiagnosticTests::TestCurrentLimits,  &CDiagnosticTests::TestRamps,
      &CDiagnosticTests::TestVelocityLimits, &CDiagnosticTests::TestPositionErrorLimit,
      &CDiagnosticTests::TestBusVoltage,     &CDiagnosticTests::TestWarnings,
      &CDiagnosticTests::Summary,
  };
  // Number 1 maps to kTests[0] (TestFaults). Numbers outside 1..11 do nothing.
  if (number >= 1 && number <= kTestCount) (this->*kTests[static_cast<size_t>(number - 1)])();
}

// Each call counts one failure, however many lines it writes, and ends with a blank separator
// line.
void CDiagnosticTests::Failed(std::initializer_list<std::string_view> lines) {
  for (const auto line : lines) Line(line);
  Line("");
  ++m_failures;
}

// Callers hold the drive lock. Unlike Failed, a read failure prints one line and no blank line
// after it.
bool CDiagnosticTests::Read(std::string_view name, CPDIDValue& value) {
  if (m_drive.ReadPDIDByName(name, value)) return true;
  Line("Failed to read " + std::string(name));
  ++m_failures;
  return false;
}

// The lock is held only for this single read and check, so a test with several parameters releases
// the lock between them. A failed read counts once and skips the passes check.
void CDiagnosticTests::CheckParameter(std::string_view name, const std::function<bool(const CPDIDValue&)>& passes,
                                      std::initializer_list<std::string_view> failureLines) {
  CDriveLock lock(m_drive);
  CPDIDValue value;
  if (!Read(name, value)) return;
  if (passes(value))
    Line(OkLine(name, value));
  else
    Failed(failureLines);
}

void CDiagnosticTests::CheckLimit(const Limit& limit) {
  // The failure text is built before CheckParameter takes the lock: the message followed by the
  // threshold from SixDecimals.
  const std::string message = std::string(limit.message) + SixDecimals(limit.threshold);
  CheckParameter(
      limit.name,
      [&limit](const CPDIDValue& value) {
        // With a threshold of 80.0, an integer limit such as PVMAX passes only at 81 or more. A
        // float limit passes at any value above 80.0, such as 80.5.
        return limit.integer ? IntegerValue(value) > static_cast<int64_t>(limit.threshold)
                             : NumericValue(value) > limit.threshold;
      },
      {message});
}

// A nonzero value in any of the five words, warnings included, fails this test. A failed status
// read counts one failure but writes no blank line.
void CDiagnosticTests::TestFaults() {
  CDriveLock lock(m_drive);
  StatusVariables variables;
  if (!m_readStatus(variables)) {
    Line("Failed to read status variables.");
    ++m_failures;
    return;
  }
  const bool troubled = variables.PanicWord() != 0 || variables.FaultWord() != 0 ||
                        variables.BaseUnitFaultWord() != 0 || variables.OptionCardFaultWord() != 0 ||
                        variables.WarningWord() != 0;
  if (troubled)
    Failed({"Drive is currently faulted or in a warning state."});
  else
    Line("   ... drive shows no faults or warnings");
}

void CDiagnosticTests::TestConfiguration() {
  CDriveLock lock(m_drive);
  CPDIDValue value;
  // The read is made directly rather than through Read, so the failure line says "configuration"
  // rather than the parameter name. Any nonzero integer counts as configured.
  if (!m_drive.ReadPDIDByName("Motor.Configured", value)) {
    Line("Failed to read configuration");
    ++m_failures;
    return;
  }
  if (IntegerValue(value) == 0)
    Failed({"This drive is not currently configured."});
  else
    Line("   ... drive configured");
}

// Writes nothing when the read succeeds. When the read fails, it falls back to velocity, so KVP is
// still checked.
void CDiagnosticTests::TestOperationMode() {
  CDriveLock lock(m_drive);
  CPDIDValue value;
  if (!m_drive.ReadPDIDByName("OPMODE", value)) {
    Line("Failed to read OpMode");
    ++m_failures;
    m_loopClass = LoopClass::kVelocity;
    return;
  }
  m_loopClass = LoopClassOf(static_cast<int32_t>(IntegerValue(value)));
}

// KIP(BU) is checked in every mode, KVP in the velocity and position classes, and KPP only in
// position. For example, opmode 2 (current) checks only KIP(BU).
void CDiagnosticTests::TestLoopGains() {
  const auto nonZero = [](const CPDIDValue& value) { return NumericValue(value) != 0.0; };
  CheckParameter("KIP(BU)", nonZero,
                 {"The current loop gain (Kip) is equal to 0.", "This will prevent current from flowing to the motor",
                  "and prevent the motor from moving at all."});
  if (m_loopClass == LoopClass::kVelocity || m_loopClass == LoopClass::kPosition)
    CheckParameter("KVP", nonZero,
                   {"The velocity loop gain (KVP) is equal to 0.", "This will prevent controlled velocity of the motor."});
  if (m_loopClass == LoopClass::kPosition)
    CheckParameter("KPP", nonZero,
                   {"The position loop gain (KPP) is equal to 0.",
                    "This will prevent controlled positioning of the motor."});
}

// Both current limits are compared as floats against 10.0, and the threshold text is formatted
// once for both messages.
void CDiagnosticTests::TestCurrentLimits() {
  const auto above = [](const CPDIDValue& value) { return NumericValue(value) > kCurrentLimitMinimum; };
  const std::string threshold = SixDecimals(kCurrentLimitMinimum);
  const std::string negative = "The negative current limit (ILmtMinus) is less than or equal to " + threshold;
  const std::string positive = "The positive current limit (ILmtPlus) is less than or equal to " + threshold;
  CheckParameter("ILmtMinus", above,
                 {negative, "This will prevent current having a negative polarity from flowing to the motor."});
  CheckParameter("ILmtPlus", above,
                 {positive, "This will prevent current having a positive polarity from flowing to the motor."});
}

void CDiagnosticTests::TestRamps() {
  // Ramps are compared as integers: an ACC of 10 fails and 11 passes. The threshold prints as "10"
  // through to_string.
  const auto above = [](const CPDIDValue& value) { return IntegerValue(value) > kRampMinimum; };
  const std::string threshold = std::to_string(kRampMinimum);
  CheckParameter("ACC", above, {"Acceleration Limit (ACC) is less than or equal to " + threshold});
  CheckParameter("DEC", above, {"Deceleration Limit (DEC) is less than or equal to " + threshold});
}

void CDiagnosticTests::TestVelocityLimits() {
  // Each of the seven entries locks and reads separately. The PVMAX entries compare as integers
  // and the rest as floats.
  static constexpr Limit kLimits[] = {
      {"VLIM", "Velocity Loop Limit (VLIM) is less than or equal to ", kVelocityMinimum, false},
      {"VLIMN", "Velocity Loop Limit (VLIMN) is less than or equal to ", kVelocityMinimum, false},
      {"VLIMP", "Velocity Loop Limit (VLIMP) is less than or equal to ", kVelocityMinimum, false},
      {"PVMAX", "Velocity Clamp within the Position Loop (PVMAX) is less than or equal to ", kVelocityMinimum, true},
      {"PVMAXN", "Velocity Clamp within the Position Loop (PVMAXN) is less than or equal to ", kVelocityMinimum, true},
      {"PVMAXP", "Velocity Clamp within the Position Loop (PVMAXP) is less than or equal to ", kVelocityMinimum, true},
      {"MSPEED", "Maximum Motor Velocity Limit (MSPEED) is less than or equal to ", kVelocityMinimum, false},
  };
  for (const auto& limit : kLimits) CheckLimit(limit);
}

void CDiagnosticTests::TestPositionErrorLimit() {
  // Writes no line at all unless the loop class is position.
  if (m_loopClass != LoopClass::kPosition) return;
  CheckLimit({"PEMAX", "Position Error Maximum (PEMAX) is less than or equal to ",
              static_cast<double>(kPositionErrorMinimum), true});
}

void CDiagnosticTests::TestBusVoltage() {
  CDriveLock lock(m_drive);
  CPDIDValue model;
  // A failed model read is not reported or counted; it only selects the low-voltage minimum. For
  // example, a high-voltage model at 100 V fails, while a low-voltage model at exactly 18.0 V
  // passes.
  const bool highVoltage = m_drive.ReadPDIDByName("Drive.Model", model) && IsHighVoltageModel(model.Long());
  const double minimum = highVoltage ? kHighVoltageBusMinimum : kLowVoltageBusMinimum;
  CPDIDValue value;
  if (!Read("VBus(BU)", value)) return;
  if (NumericValue(value) >= minimum)
    Line(OkLine("VBus(BU)", value));
  else
    Failed({"The bus voltage is abnormally low.", "The present value is " + SixDecimals(NumericValue(value)) + " volts"});
}

void CDiagnosticTests::TestWarnings() {
  struct WarningLine {
    uint32_t bit;
    std::string_view text;
  };
  static constexpr WarningLine kWarnings[] = {
      {kWarningNotHomed, "Drive has not been homed yet (no reference point set at start of motion task)."},
      {kWarningPositiveLimit, "Positive stop limit switch activated"},
      {kWarningNegativeLimit, "Negative stop limit switch activated"},
  };
  CDriveLock lock(m_drive);
  CPDIDValue value;
  if (!m_drive.ReadPDIDByName("Warning.Code", value)) {
    Line("Failed to read Warning.Code");
    ++m_failures;
    return;
  }
  bool any = false;
  for (const auto& warning : kWarnings) {
    // A set bit prints its text and a blank line but does not add to m_failures, so Warning.Code
    // bits alone never fail this test.
    if ((value.Long() & warning.bit) == 0) continue;
    Line(warning.text);
    Line("");
    any = true;
  }
  if (!any) Line("   ... Warning.Code OK");
}

// The count includes failed reads as well as failed checks.
void CDiagnosticTests::Summary() {
  Line("");
  if (m_failures == 0)
    Line("All diagnostic tests passed.");
  else
    Line("Some tests (" + std::to_string(m_failures) + ") failed.");
}

void CDiagnosticsTask::Run() {
  CDiagnosticTests tests(m_drive, *this);
  // The result of RunAll is discarded, and the failure count is stored whether or not the run was
  // stopped early.
  tests.RunAll();
  m_failures.store(tests.Failures());
}

// The words appear in the order faults, panics, warnings, base unit, option card. A word with no
// text adds its "none" line. A word with text adds its heading and a three-space indent, turns
// each newline into CR LF plus the indent, and ends with CR LF.
std::string StatusVariablesReport(const StatusVariables& variables) {
  struct Word {
    std::optional<std::string> text;
    std::string_view heading;
    std::string_view none;
  };
  const Word words[] = {
      {RenderFaults(variables.FaultWord()), "Faults:\r\n", "No faults\r\n"},
      {RenderPanics(variables.PanicWord()), "Panics:\r\n", "No panics\r\n"},
      {RenderWarnings(variables.WarningWord()), "Warnings:\r\n", "No warnings\r\n"},
      {RenderBaseUnitFaults(variables.BaseUnitFaultWord()), "Base unit faults:\r\n", "No base unit faults\r\n"},
      {RenderOptionCardFaults(variables.OptionCardFaultWord()), "Option card faults:\r\n", "No option card faults\r\n"},
  };
  std::string report;
  for (const auto& word : words) {
    if (!word.text) {
      report += word.none;
      continue;
    }
    report += word.heading;
    report += "   ";
    // For example, "A\nB" becomes "   A\r\n   B" before the closing CR LF.
    for (const char c : *word.text) report += c == '\n' ? std::string("\r\n   ") : std::string(1, c);
    report += "\r\n";
  }
  return report;
}

std::string ReadStatusVariablesReport(CDriveApi& drive) {
  CDriveLock lock(drive);
  StatusVariables variables;
  // On failure, the text of the drive's last status is returned instead of a report.
  if (!drive.GetStatusVariables(variables)) return std::string(ErrorText(drive.LastStatus()));
  return StatusVariablesReport(variables);
}

// Pages through the list: each request starts at next, and the following request starts after the
// last index returned. The loop stops at a failed or empty answer, or once next passes 0xFFFF.
std::string ReadPdidListReport(CDriveApi& drive) {
  // next is a uint32_t, so index 0xFFFF plus one becomes 0x10000 and ends the loop instead of
  // wrapping to 0.
  constexpr uint32_t kLastIndex = 0xFFFF;
  CDriveLock lock(drive);
  std::string report;
  int count = 0;
  uint32_t next = 1;
  std::vector<uint16_t> indices;
  while (next <= kLastIndex && drive.ReadListIndices(static_cast<uint16_t>(next), indices) && !indices.empty()) {
    for (const uint16_t index : indices) {
      // Entries are separated by CR LF with none before the first. With no entries, the report is
      // just two CR LF pairs and "Total indices is 0".
      if (count > 0) report += "\r\n";
      report += std::to_string(index) + " " + std::string(CParameter::NameFromNumber(index));
      ++count;
    }
    // A drive that answers with an index below the request would have us ask for ever.
    if (indices.back() < next) break;
    next = uint32_t{indices.back()} + 1;
  }
  report += "\r\n\r\nTotal indices is " + std::to_string(count);
  return report;
}

// Connect is called under the lock before the read, and a failure of either gives the failure
// text. A name of M1 gives "'M1'".
std::string ReadMotorNameReport(CDriveBase& drive, bool qpx) {
  CDriveLock lock(drive);
  std::string name;
  if (!drive.Connect() || !drive.ReadStringByName(qpx ? "QPX.Motor.Name" : "Motor.Name", name))
    return qpx ? "The read QPX motor name failed" : "The read motor name failed";
  return name.empty() ? "not defined" : "'" + name + "'";
}
