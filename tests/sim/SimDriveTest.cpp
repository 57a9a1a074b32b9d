// The simulated drive answering hand-built requests, without a line in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "params/Parameter.h"
#include "sim/SimDrive.h"
#include "sim/SimDriveFrames.h"

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// PDIDs the tests use.
constexpr int kUnknownPdid = 5;
constexpr int kDPoles = 1017;      // unsigned byte 0..31, default 4
constexpr int kAnCnfg = 7;         // signed byte -1..8
constexpr int kPwmMinus = 1612;    // signed int16, default -32767
constexpr int kCommOffset = 1021;  // signed int16 -180..180
constexpr int kKvp = 1009;         // float 0.001..443.077
constexpr int kFiltMode = 60;      // save-and-restart
constexpr int kStatus = 253;       // read-only
constexpr int kSaveParameter = 1200;
constexpr int kFaultReset = 1201;
constexpr int kEnable = 1202;
constexpr int kEnableErrorCode = 1203;
constexpr int kColdStartPdid = 1204;
constexpr int kErrorCode = 1502;
constexpr int kWarningCode = 1015;
constexpr int kPanic = 1503;
constexpr int kBaseUnitCode = 1013;
constexpr int kOptionCardCode = 1014;
constexpr int kMotorName = 1008;
constexpr int kSerialNumber = 1411;
constexpr int kQpxMotorName = 1460;
constexpr int kVBus = 1656;
constexpr int kPing = 1936;

// The drive's time, stepped by the test.
class ManualClock {
 public:
  // The lambda holds its own shared_ptr to the time point, so the drive sees every later Advance.
  std::function<SimClock::time_point()> Source() const {
    return [now = m_now] { return *now; };
  }
  void Advance(SimClock::duration d) { *m_now += d; }

 private:
  // Starts at the real current time; only Advance moves it afterwards.
  std::shared_ptr<SimClock::time_point> m_now = std::make_shared<SimClock::time_point>(SimClock::now());
};

// Each realistic duration tested below is a few seconds, so a minute finishes any pending
// operation.
constexpr auto kLongerThanAnyOperation = 1min;

// Realistic durations on the manual clock, except firmwareRequest, which is waited in real time
// and set to 0.
SimDriveOptions OnClock(const ManualClock& clock) {
  SimDriveOptions o;
  o.realistic = true;
  o.firmwareRequest = 0ms;  // the acknowledgement's wait is real time; nothing to see here
  o.clock = clock.Source();
  return o;
}

// Accepted writes echo 6 bytes (address, function, register, count), strings 2 and motion tasks 3.
Frame Echo(const Frame& request, size_t count) {
  return Frame(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(count));
}

// Exceptions repeat the address, set the function's high bit and add one code byte.
Frame ExceptionFrame(const Frame& request, uint8_t code) {
  return {request[0], static_cast<uint8_t>(request[1] | 0x80), code};
}

class SimDriveTest : public testing::Test {
 protected:
  SimDriveTest() : drive(OnClock(clock)) {}

  void Elapse(SimClock::duration d) { clock.Advance(d); }

  // A missing answer is recorded as a failure and replaced by an empty frame, so later comparisons
  // fail instead of throwing.
  Frame Answer(const Frame& request) {
    auto answer = drive.Handle(request);
    EXPECT_TRUE(answer.has_value()) << "no answer to function " << int{request[1]};
    return answer.value_or(Frame{});
  }
  uint32_t ReadValue(int pdid) {
    const auto a = Answer(Read(pdid));
    // A 7-byte answer is address, function, byte count 4 and the value; 0xDEADBEEF stands for
    // anything else.
    return a.size() == 7 ? BE32(a, 3) : 0xDEADBEEF;
  }
  bool Accepts(const Frame& write) { return Answer(write) == Echo(write, 6); }
  bool AcceptsString(const Frame& write) { return Answer(write) == Echo(write, 2); }
  bool AcceptsTask(const Frame& set) { return Answer(set) == Echo(set, 3); }
  // Function 0x43 answers address, function and a 16-bit status; 0xFFFF stands for any other
  // length.
  uint16_t Status() {
    const auto a = Answer(CommandStatus());
    return a.size() == 4 ? BE16(a, 2) : 0xFFFF;
  }
  bool WaitIdle() {
    Elapse(kLongerThanAnyOperation);
    // Status 0 after a minute means no operation is still running.
    return Status() == 0;
  }
  bool AnswersAfter(SimClock::duration d) {
    Elapse(d);
    // Uses Handle directly so that silence is a false result rather than a failed expectation.
    return drive.Handle(Read(kPing)).has_value();
  }
  // Sub-command 6 answers 61 bytes, fourteen 32-bit values from offset 5: (61 - 5) / 4 = 14.
  std::vector<uint32_t> StatusVariables() {
    const auto a = Answer(Command(6));
    std::vector<uint32_t> v;
    if (a.size() != 61) return v;
    for (size_t at = 5; at < a.size(); at += 4) v.push_back(BE32(a, at));
    return v;
  }

  // clock must stay declared before drive: members are built in declaration order, and drive's
  // constructor reads clock.
  ManualClock clock;
  CSimDrive drive;
};

// ---- refusals -------------------------------------------------------------------------

struct Refusal {
  const char* name;
  Frame request;
  uint8_t code;
};

// Lets gtest print a failing row by its name instead of its bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SimDriveRefusal : public SimDriveTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SimDriveRefusal, AnswersWithTheException) {
  const auto& c = GetParam();
  EXPECT_EQ(Answer(c.request), ExceptionFrame(c.request, c.code));
}

Frame Truncated(Frame f, size_t size) {
  f.resize(size);
  return f;
}

Frame WithByte(Frame f, size_t at, uint8_t value) {
  f[at] = value;
  return f;
}

// Each row is a request and the exception code it must draw; the codes are checked as numbers
// only.
const Refusal kRefusals[] = {
    {"unknown_function", {kAddress, 0x2B, 0x0E, 0x01}, 1},
    {"read_unknown_pdid", Read(kUnknownPdid), 2},
    {"read_odd_register", {kAddress, 0x03, 0x07, 0xF3, 0, 2}, 2},
    {"read_past_the_table", Read(2000), 2},
    {"read_register_zero", Read(0), 2},
    {"read_string_pdid_as_registers", Read(kMotorName), 2},
    {"read_one_register", Read(kDPoles, 1), 10},
    {"read_four_registers", Read(kDPoles, 4), 10},
    {"read_cut_short", Truncated(Read(kDPoles), 5), 3},
    {"write_unknown_pdid", Write(kUnknownPdid, 0), 2},
    {"write_read_only", Write(kStatus, 0), 11},
    {"write_above_maximum", Write(kDPoles, 32), 3},
    {"write_below_minimum_signed_byte", Write(kAnCnfg, 0xFE), 3},         // -2
    {"write_below_minimum_signed_int16", Write(kCommOffset, 0xFF4B), 3},  // -181
    {"write_float_above_maximum", WriteFloat(kKvp, 500.0f), 3},
    {"write_float_below_minimum", WriteFloat(kKvp, 0.0f), 3},
    {"write_float_nan", WriteFloat(kKvp, std::numeric_limits<float>::quiet_NaN()), 3},
    {"write_float_infinity", WriteFloat(kKvp, std::numeric_limits<float>::infinity()), 3},
    {"write_three_registers", WithByte(Write(kDPoles, 1), 5, 3), 10},
    {"write_byte_count_not_four", WithByte(Truncated(Write(kDPoles, 1), 9), 6, 2), 10},
    {"write_byte_count_beyond_frame", WithByte(Write(kDPoles, 1), 6, 8), 3},
    {"write_cut_short", Truncated(Write(kDPoles, 1), 6), 3},
    {"describe_unknown_pdid", Describe(kUnknownPdid), 2},
    {"describe_odd_register", {kAddress, 0x42, 0x07, 0xF3}, 2},
    {"read_string_of_number", ReadString(kDPoles), 32},
    {"read_string_of_unknown", ReadString(kUnknownPdid), 32},
    {"write_string_of_number", WriteString(kDPoles, "x"), 32},
    {"write_string_read_only", WriteString(kQpxMotorName, "x"), 11},
    {"write_string_too_long", WriteString(kMotorName, std::string(33, 'M')), 35},
    {"write_string_bad_character", WriteString(kMotorName, "M\x01tor"), 36},
    {"write_string_length_beyond_frame", WithByte(WriteString(kMotorName, "abc"), 4, 9), 3},
    {"command_status_with_extra_bytes", {kAddress, 0x43, 0}, 3},
    {"list_cut_short", Truncated(ListIndices(1, 20), 4), 3},
    {"unknown_sub_command", Command(99), 14},
    {"control_variables_not_supported", Command(15), 14},
    {"command_without_sub_command", {kAddress, 0x41}, 3},
    {"status_variables_with_extra_bytes", {kAddress, 0x41, 6, 0}, 3},
    {"get_task_zero", GetTask(0), 16},
    {"get_task_181", GetTask(181), 16},
    {"get_task_200", GetTask(200), 16},
    {"get_task_301", GetTask(301), 16},
    {"set_task_200", SetTask({200}), 16},
    {"set_task_next_invalid", SetTask({.number = 12, .next = 190}), 17},
    {"set_task_record_length_wrong", WithByte(SetTask({12}), 4, 40), 10},
    {"set_task_record_cut_short", Truncated(SetTask({12}), 30), 3},
    {"get_task_cut_short", Truncated(GetTask(12), 4), 3},
    {"package_without_request", Download(1, {1, 2, 3}), 12},
    {"download_request_empty_image", DownloadRequest(0, 1), 3},
    {"download_request_without_packages", DownloadRequest(100, 0), 3},
    {"download_request_packages_too_small", DownloadRequest(1000, 4), 3},
    {"download_request_cut_short", Truncated(DownloadRequest(1000, 5), 11), 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, SimDriveRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDriveTest, RequestsToOtherAddressesGoUnanswered) {
  // Wrong addresses get no answer, not an exception.
  EXPECT_FALSE(drive.Handle(Read(kDPoles, 2, 3)));
  EXPECT_FALSE(drive.Handle(Read(kDPoles, 2, 0)));
  // The firmware address answers firmware messages only.
  EXPECT_FALSE(drive.Handle(Read(kDPoles, 2, CSimDrive::kFirmwareAddress)));
  // A frame with only an address is too short even to name a function.
  EXPECT_FALSE(drive.Handle(Frame{kAddress}));
}

// ---- parameters -----------------------------------------------------------------------

// Every numeric PDID of the table answers with its default, at its register.
TEST_F(SimDriveTest, EveryPdidReadsItsTableDefault) {
  // Walks every PDID of the table and compares the wire value with the table default.
  int checked = 0;
  CPdidIterator it;
  for (uint32_t pdid = CParameter::NextNumber(it); pdid != 0; pdid = CParameter::NextNumber(it)) {
    // These four are skipped, along with the bus voltage, because the drive reports measured
    // values for them at rest.
    if (pdid == kVBus || pdid == 282 || pdid == 1642 || pdid == 1600) continue;  // measured at rest
    CPDIDValue def, min, max;
    ASSERT_TRUE(CParameter::Limits(pdid, def, min, max));
    const auto a = Answer(Read(static_cast<int>(pdid)));
    ASSERT_EQ(a.size(), 7u) << pdid;
    // Every numeric type answers with a 4-byte value.
    EXPECT_EQ(a[2], 4);
    const auto value = CPDIDValue::FromWire(def.Type(), &a[3]);
    EXPECT_TRUE(CPDIDValue::Equal(value, def))
        << CParameter::NameFromNumber(pdid) << " " << value.Text() << " vs " << def.Text();
    ++checked;
  }
  // 657 numeric entries less the 4 skipped.
  EXPECT_EQ(checked, 657 - 4);
}

// A drive on its supply: diagnostics take a bus below 110 V on this model for a fault.
TEST_F(SimDriveTest, BusVoltageIsThatOfADriveOnItsSupply) {
  EXPECT_GT(std::bit_cast<float>(ReadValue(kVBus)), 110.0f);
  EXPECT_GT(drive.Parameter(kVBus), 110.0);
}

TEST_F(SimDriveTest, WrittenValuesReadBackAtTheTypesWidth) {
  struct Case {
    Frame write;
    int pdid;
    uint32_t readBack;
  };
  const Case cases[] = {
      {Write(kDPoles, 31), kDPoles, 31},
      {Write(kDPoles, 0xFFFFFF00), kDPoles, 0},     // a byte PDID takes the last byte only
      {Write(kAnCnfg, 0xFF), kAnCnfg, 0xFFFFFFFF},  // -1, sign-extended
      {Write(kAnCnfg, 0x0108), kAnCnfg, 8},
      {Write(kPwmMinus, 0x8001), kPwmMinus, 0xFFFF8001},
      {WriteFloat(kKvp, 0.5f), kKvp, std::bit_cast<uint32_t>(0.5f)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Accepts(c.write));
    EXPECT_EQ(ReadValue(c.pdid), c.readBack);
  }
  EXPECT_DOUBLE_EQ(drive.Parameter(kAnCnfg), 8.0);
  EXPECT_DOUBLE_EQ(drive.Parameter(kPwmMinus), -32767.0);
  EXPECT_DOUBLE_EQ(drive.Parameter(kKvp), 0.5);
}

TEST_F(SimDriveTest, RefusedWritesLeaveTheValue) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 7)));
  // 40 is above the maximum 31, and the NaN write is refused too, so 7 and KVP's default 0.055
  // remain.
  Answer(Write(kDPoles, 40));
  Answer(WriteFloat(kKvp, std::nanf("")));
  EXPECT_EQ(ReadValue(kDPoles), 7u);
  EXPECT_EQ(std::bit_cast<float>(ReadValue(kKvp)), 0.055f);
}

// SetMeasured rounds to the nearest whole number and saturates at the type's bounds: 300.7 becomes
// 255 and -3.6 becomes -4, even below the -1 minimum.
TEST_F(SimDriveTest, MeasurementsTakeThePdidsType) {
  drive.SetMeasured(kDPoles, 300.7);  // beyond an unsigned byte
  EXPECT_EQ(ReadValue(kDPoles), 255u);
  drive.SetMeasured(kAnCnfg, -3.6);  // measurements are not held to the limits
  EXPECT_EQ(ReadValue(kAnCnfg), static_cast<uint32_t>(-4));
  EXPECT_DOUBLE_EQ(drive.Parameter(kAnCnfg), -4.0);
  drive.SetMeasured(kKvp, 1.25);
  EXPECT_EQ(std::bit_cast<float>(ReadValue(kKvp)), 1.25f);
  drive.SetMeasured(kMotorName, 3.0);  // strings have no number: nothing happens
  EXPECT_EQ(drive.String(kMotorName), "ZM-060-30");
  EXPECT_EQ(drive.OperatingMode(), 8);
}

// Describe answers 70 bytes: name from offset 3 ending by 26, type byte at 27, minimum, maximum,
// default and attribute as 32-bit values from 28, unit text from 44 and a 16-bit unit type at 68.
TEST_F(SimDriveTest, DescriptionCarriesTheTableRow) {
  struct Case {
    int pdid;
    uint8_t typeByte;
    uint32_t minimum, maximum, defaultValue, attribute;
    const char* unit;
    uint16_t unitType;
  };
  const Case cases[] = {
      {kDPoles, 0, 0, 31, 4, 0x1007, "Polepairs", 0},
      {kKvp, 6, std::bit_cast<uint32_t>(0.001f), std::bit_cast<uint32_t>(443.077f), std::bit_cast<uint32_t>(0.055f),
       0x1107, "A/(rad/s)", 8},
      {kMotorName, 7, 0, 0, 0, 0x7007, "", 0},
  };
  for (const auto& c : cases) {
    const auto a = Answer(Describe(c.pdid));
    ASSERT_EQ(a.size(), 70u);  // 72 with the CRC
    const std::string name(reinterpret_cast<const char*>(&a[3]));
    EXPECT_EQ(name, CParameter::NameFromNumber(static_cast<uint32_t>(c.pdid)));
    EXPECT_EQ(a[26], 0) << "the name ends within its field";
    EXPECT_EQ(a[27], c.typeByte);
    EXPECT_EQ(BE32(a, 28), c.minimum);
    EXPECT_EQ(BE32(a, 32), c.maximum);
    EXPECT_EQ(BE32(a, 36), c.defaultValue);
    EXPECT_EQ(BE32(a, 40), c.attribute);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[44])), c.unit);
    EXPECT_EQ(BE16(a, 68), c.unitType);
  }
}

// A string answer is address, function, a length byte and the text; a string write is answered
// with address and function only.
TEST_F(SimDriveTest, StringsReadAndWrite) {
  auto a = Answer(ReadString(kSerialNumber));
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(std::string(a.begin() + 3, a.end()), "Z520SIM-000001");
  EXPECT_EQ(a[2], a.size() - 3);

  const std::string name(32, 'N');  // the longest a name may be
  EXPECT_EQ(Answer(WriteString(kMotorName, name)), (Frame{kAddress, 0x65}));
  a = Answer(ReadString(kMotorName));
  EXPECT_EQ(std::string(a.begin() + 3, a.end()), name);

  EXPECT_EQ(Answer(WriteString(kMotorName, "")), (Frame{kAddress, 0x65}));
  // The empty name reads back with length 0 and no text.
  EXPECT_EQ(Answer(ReadString(kMotorName)), (Frame{kAddress, 0x64, 0}));
}

// Walked as the tool walks it: batches of at most the count asked for, each starting after
// the last number of the one before, until a batch comes back empty.
TEST_F(SimDriveTest, ListOfIndicesWalksTheWholeTable) {
  std::vector<uint16_t> listed;
  int first = 1;
  for (int batch = 0; batch < 100; ++batch) {
    // Asking for 20 indices gives at most 40 bytes, two per index.
    const auto a = Answer(ListIndices(first, 20));
    ASSERT_GE(a.size(), 3u);
    ASSERT_EQ(a.size(), 3u + a[2]);
    ASSERT_LE(a[2], 40);
    if (a[2] == 0) break;
    for (size_t at = 3; at < a.size(); at += 2) listed.push_back(BE16(a, at));
    // The next batch starts after the last number returned.
    first = listed.back() + 1;
  }
  // 660 indices, matching the count PDID 1999 reports.
  EXPECT_EQ(listed.size(), 660u);
  EXPECT_EQ(listed.size(), ReadValue(1999)) << "QuantityOfIndices";
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  for (uint16_t pdid : listed) EXPECT_FALSE(CParameter::NameFromNumber(pdid).empty()) << pdid;
  EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), uint16_t{kMotorName}));

  // A count too large for one frame is cut to what fits.
  const auto big = Answer(ListIndices(1, 255));
  // 255 asked for gives 250 bytes, 125 indices, cut to fit one frame.
  EXPECT_EQ(big[2], 250);
  EXPECT_EQ(Answer(ListIndices(1, 0)), (Frame{kAddress, 0x45, 0}));
  // Starting at 1999 returns that number alone, 0x07CF, the last in the table.
  EXPECT_EQ(Answer(ListIndices(1999, 20)), (Frame{kAddress, 0x45, 2, 0x07, 0xCF}));
}

// ---- enable, faults, status -----------------------------------------------------------

TEST_F(SimDriveTest, EnableStateShowsInStatus) {
  // Status 2 is software disable, 1 hardware disable, and the two together read 3.
  EXPECT_EQ(ReadValue(kStatus), 2u) << "starts software disabled";
  // Sub-command 11 enables and 12 disables; both answer by echoing the request.
  EXPECT_EQ(Answer(Command(11)), Command(11));
  EXPECT_EQ(ReadValue(kStatus), 0u);
  EXPECT_EQ(ReadValue(4), 1u) << "ACTIVE";
  EXPECT_TRUE(drive.IsEnabled());

  drive.SetHardwareEnable(false);
  EXPECT_EQ(ReadValue(kStatus), 1u);
  EXPECT_FALSE(drive.IsEnabled());
  // The sixth status variable reads 1 with the hardware input off.
  EXPECT_EQ(StatusVariables().at(5), 1u) << "hardware enable input, low active";

  EXPECT_EQ(Answer(Command(12)), Command(12));
  EXPECT_EQ(ReadValue(kStatus), 3u);
  EXPECT_EQ(StatusVariables().at(6), 3u);

  drive.SetHardwareEnable(true);
  // Writing 1 or 0 to kEnable enables or disables like sub-commands 11 and 12.
  EXPECT_TRUE(Accepts(Write(kEnable, 1)));
  EXPECT_EQ(ReadValue(kStatus), 0u);
  EXPECT_EQ(ReadValue(kEnable), 1u);
  EXPECT_TRUE(Accepts(Write(kEnable, 0)));
  EXPECT_EQ(ReadValue(kStatus), 2u);
}

struct RaisedCondition {
  const char* name;
  // Member pointer to the CSimDrive method that raises this condition.
  void (CSimDrive::*raise)(uint32_t);
  size_t variable;  // 0-based index in the status variables
  int pdid;
  uint32_t inhibits;  // 0: enabling stays possible
};

void PrintTo(const RaisedCondition& c, std::ostream* os) { *os << c.name; }

class SimDriveCondition : public SimDriveTest, public testing::WithParamInterface<RaisedCondition> {};

TEST_P(SimDriveCondition, ShowsAndGovernsEnabling) {
  const auto& c = GetParam();
  ASSERT_EQ(Answer(Command(11)), Command(11));
  (drive.*c.raise)(0x00010004);
  const auto variables = StatusVariables();
  ASSERT_EQ(variables.size(), 14u);
  // Of variables 8 to 14 (indices 7 to 13), skipping indices 9 and 10, only the condition's own
  // holds the raised word.
  for (size_t i = 7; i < 14; ++i)
    if (i != 9 && i != 10) {
      EXPECT_EQ(variables[i], i == c.variable ? 0x00010004u : 0u) << "variable " << i + 1;
    }
  // The panic PDID keeps only the low 16 bits, 0x0004.
  const uint32_t expected = c.pdid == kPanic ? 0x0004 : 0x00010004;  // Panic is 16 bits wide
  EXPECT_EQ(ReadValue(c.pdid), expected);

  if (c.inhibits == 0) {
    EXPECT_EQ(ReadValue(kStatus), 0u) << "a warning leaves the drive enabled";
    return;
  }
  EXPECT_EQ(ReadValue(kStatus), 2u) << "the condition disabled the drive";
  // Enabling is refused with exception code 18 on function 0xC1, ending with the inhibit value
  // that kEnableErrorCode also reads.
  const Frame rejected{kAddress, 0xC1, 18, 0x00, 0x04, 0, 0, 0, static_cast<uint8_t>(c.inhibits)};
  EXPECT_EQ(Answer(Command(11)), rejected);
  EXPECT_EQ(ReadValue(kEnableErrorCode), c.inhibits);
  const auto write = Answer(Write(kEnable, 1));
  // A kEnable write is refused the same way, on 0x90, the write function with its high bit set.
  EXPECT_EQ(write, (Frame{kAddress, 0x90, 18, 0x00, 0x04, 0, 0, 0, static_cast<uint8_t>(c.inhibits)}));
}

INSTANTIATE_TEST_SUITE_P(
    Words, SimDriveCondition,
    testing::Values(RaisedCondition{"fault", &CSimDrive::RaiseFault, 8, kErrorCode, siminhibit::kFault},
                    RaisedCondition{"panic", &CSimDrive::RaisePanic, 7, kPanic, siminhibit::kPanic},
                    RaisedCondition{"base_unit", &CSimDrive::RaiseBaseUnitFault, 11, kBaseUnitCode,
                                    siminhibit::kBaseUnitFault},
                    RaisedCondition{"option_card", &CSimDrive::RaiseOptionCardFault, 12, kOptionCardCode,
                                    siminhibit::kOptionCardFault},
                    RaisedCondition{"warning", &CSimDrive::RaiseWarning, 13, kWarningCode, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Sub-command 14 resets for a while, then clears faults, warnings, base-unit and option-card
// faults, while the panic still prevents enabling.
TEST_F(SimDriveTest, ResetClearsFaultsAndWarningsButNotPanics) {
  drive.RaiseFault(0x4);
  drive.RaiseWarning(0x100);
  drive.RaiseBaseUnitFault(0x1);
  drive.RaisePanic(0x2);
  EXPECT_EQ(Answer(Command(14)), Command(14));
  EXPECT_NE(Status(), 0) << "busy resetting";
  ASSERT_TRUE(WaitIdle());
  const auto f = drive.Faults();
  EXPECT_EQ(f.faults | f.warnings | f.baseUnit | f.optionCard, 0u);
  EXPECT_EQ(f.panics, 0x2u);
  EXPECT_EQ(Answer(Command(11))[1], 0xC1) << "the panic still inhibits";

  // ClearFaults removes the panic too, so the fault reset by PDID can be checked alone.
  drive.ClearFaults();
  drive.RaiseFault(0x1);
  EXPECT_TRUE(Accepts(Write(kFaultReset, 1)));
  // The reset PDID reads 1 while the reset runs and 0 once it ends.
  EXPECT_EQ(ReadValue(kFaultReset), 1u);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ReadValue(kFaultReset), 0u);
  EXPECT_EQ(ReadValue(kErrorCode), 0u);
  EXPECT_EQ(Answer(Command(11)), Command(11));
}

// ---- non-volatile memory --------------------------------------------------------------

TEST_F(SimDriveTest, SaveReadsBusyUntilTheCopyIsMade) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 9)));
  ASSERT_TRUE(Accepts(Write(kSaveParameter, 1)));
  EXPECT_EQ(ReadValue(kSaveParameter), 1u);
  EXPECT_EQ(Status(), 0x8000);
  EXPECT_EQ(drive.NonVolatileValue(kDPoles).Byte(), 4) << "not copied before the save ends";
  Elapse(drive.Durations().saveNv);
  EXPECT_EQ(ReadValue(kSaveParameter), 0u);
  EXPECT_EQ(drive.NonVolatileValue(kDPoles).Byte(), 9);
  EXPECT_EQ(Status(), 0);
}

// While a save runs, load (1), defaults (2) and a second save get code 13, and enabling is refused
// with code 18.
TEST_F(SimDriveTest, OneLongOperationAtATime) {
  ASSERT_TRUE(Accepts(Write(kSaveParameter, 1)));
  EXPECT_EQ(Answer(Command(1)), ExceptionFrame(Command(1), 13));
  EXPECT_EQ(Answer(Command(2)), ExceptionFrame(Command(2), 13));
  EXPECT_EQ(Answer(Write(kSaveParameter, 1)), ExceptionFrame(Write(kSaveParameter, 1), 13));
  EXPECT_EQ(Answer(Command(11))[2], 18) << "no enabling while busy";
  EXPECT_EQ(drive.EnableInhibits(), siminhibit::kCommandInExecution);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Answer(Command(1)), Command(1));
}

// Nothing was saved, so load brings back the table defaults; status reads 0x8001 while it runs.
TEST_F(SimDriveTest, LoadBringsBackTheSavedValues) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 6)));
  ASSERT_TRUE(AcceptsString(WriteString(kMotorName, "Other")));
  EXPECT_EQ(Answer(Command(1)), Command(1));
  EXPECT_EQ(Status(), 0x8001);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ReadValue(kDPoles), 4u);
  EXPECT_EQ(drive.String(kMotorName), "ZM-060-30");
}

// Factory defaults disable the drive and restore table values and the motor name, but keep the
// serial number and leave non-volatile memory at the saved 12.
TEST_F(SimDriveTest, FactoryDefaultsRestoreTheTableButNotTheIdentity) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 12)));
  ASSERT_TRUE(AcceptsString(WriteString(kMotorName, "Custom")));
  ASSERT_TRUE(AcceptsString(WriteString(kSerialNumber, "SN-77")));
  ASSERT_TRUE(Accepts(Write(kSaveParameter, 1)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Answer(Command(11)), Command(11));

  EXPECT_EQ(Answer(Command(2)), Command(2));
  EXPECT_EQ(Status(), 0x8002);
  EXPECT_EQ(ReadValue(kStatus), 2u) << "disabled for the reset";
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ReadValue(kDPoles), 4u);
  EXPECT_EQ(drive.String(kMotorName), "ZM-060-30");
  EXPECT_EQ(drive.String(kSerialNumber), "SN-77");
  EXPECT_EQ(drive.NonVolatileValue(kDPoles).Byte(), 12) << "non-volatile memory changes only by a save";
}

// ---- cold start -----------------------------------------------------------------------

TEST_F(SimDriveTest, ColdStartIsSilentThenFresh) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 3)));  // not saved
  // Writing kFiltMode sets bit 0x40 in the status and in the seventh status variable.
  ASSERT_TRUE(Accepts(Write(kFiltMode, 2)));
  EXPECT_EQ(ReadValue(kStatus) & 0x40, 0x40u) << "cold start required";
  EXPECT_EQ(StatusVariables().at(6) & 0x40, 0x40u);
  ASSERT_TRUE(AcceptsTask(SetTask({5})));
  ASSERT_TRUE(AcceptsTask(SetTask({250})));
  ASSERT_EQ(Answer(Command(11)), Command(11));
  drive.RaiseWarning(1);

  // After sub-command 13 the drive answers nothing until coldStart has elapsed.
  EXPECT_EQ(Answer(Command(13)), Command(13));
  EXPECT_FALSE(drive.Handle(Read(kPing)));
  EXPECT_FALSE(drive.Handle(Command(6)));
  EXPECT_TRUE(drive.IsSilent());
  ASSERT_TRUE(AnswersAfter(drive.Durations().coldStart));

  // Afterwards unsaved values, enabling and warnings are gone; task 5 remains and task 250 does
  // not.
  EXPECT_EQ(ReadValue(kDPoles), 4u);
  EXPECT_EQ(ReadValue(kStatus), 2u) << "disabled, no restart pending";
  EXPECT_EQ(drive.Faults().warnings, 0u);
  EXPECT_TRUE(drive.MotionTask(5)) << "EEPROM tasks survive";
  EXPECT_FALSE(drive.MotionTask(250)) << "RAM tasks do not";
}

TEST_F(SimDriveTest, ColdStartByItsPdidAnswersFirst) {
  // The write is echoed before the drive falls silent, and the PDID reads 0 after the restart.
  EXPECT_TRUE(Accepts(Write(kColdStartPdid, 1)));
  EXPECT_FALSE(drive.Handle(Read(kPing)));
  ASSERT_TRUE(AnswersAfter(drive.Durations().coldStart));
  EXPECT_EQ(ReadValue(kColdStartPdid), 0u);
}

// PowerCycle silences the drive like a cold start, and afterwards it reads the saved 8, not the
// later 2.
TEST_F(SimDriveTest, SavedValuesSurviveAColdStart) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 8)));
  ASSERT_TRUE(Accepts(Write(kSaveParameter, 1)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Accepts(Write(kDPoles, 2)));
  drive.PowerCycle();
  EXPECT_FALSE(drive.Handle(Read(kPing)));
  ASSERT_TRUE(AnswersAfter(drive.Durations().coldStart));
  EXPECT_EQ(ReadValue(kDPoles), 8u);
}

// A cold start cuts a save short: nothing reaches non-volatile memory.
TEST_F(SimDriveTest, ColdStartAbandonsALongOperation) {
  ASSERT_TRUE(Accepts(Write(kDPoles, 8)));
  ASSERT_TRUE(Accepts(Write(kSaveParameter, 1)));
  ASSERT_EQ(Answer(Command(13)), Command(13));
  ASSERT_TRUE(AnswersAfter(drive.Durations().coldStart));
  // Waiting a minute after the restart shows the abandoned save does not resume.
  Elapse(kLongerThanAnyOperation);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(ReadValue(kDPoles), 4u);
}

// ---- motion tasks ---------------------------------------------------------------------

TEST_F(SimDriveTest, MotionTaskRoundTrip) {
  // The 64-bit position is negative and must survive the round trip.
  const TaskFields task{.number = 201,
                        .position = -123456789012,
                        .velocity = 1500,
                        .acceleration = 7000,
                        .deceleration = 8000,
                        .control = 0x2018,
                        .next = 3,
                        .delay = 250};
  EXPECT_EQ(Answer(SetTask(task)), Echo(SetTask(task), 3));
  const auto a = Answer(GetTask(201));
  // The answer is address, function, sub-command, the 16-bit record length 42 at offset 3 and the
  // record from offset 5: 5 + 42 = 47.
  ASSERT_EQ(a.size(), 47u);
  EXPECT_EQ(BE16(a, 3), 42);
  EXPECT_EQ(Frame(a.begin() + 5, a.end()), TaskRecord(task));
}

TEST_F(SimDriveTest, UndefinedTaskReadsAsEmpty) {
  const auto a = Answer(GetTask(17));
  ASSERT_EQ(a.size(), 47u);
  // Byte 5 is the low byte of the record's task number.
  EXPECT_EQ(a[5], 17);
  // Control sits at record offset 2 + 8 + 4 + 4 + 4 + 4 = 26, answer offset 31, and reads all ones
  // for an undefined task.
  const uint32_t control = uint32_t{a[31]} | uint32_t{a[32]} << 8 | uint32_t{a[33]} << 16 | uint32_t{a[34]} << 24;
  EXPECT_EQ(control, 0xFFFFFFFFu);
  // Acceleration sits at record offset 18, answer offset 23, and reads 0.
  const uint32_t acceleration = uint32_t{a[23]} | uint32_t{a[24]} << 8 | uint32_t{a[25]} << 16 | uint32_t{a[26]} << 24;
  EXPECT_EQ(acceleration, 0u);

  // Storing an empty record clears the task.
  ASSERT_TRUE(Answer(SetTask({17})).size() == 3);
  ASSERT_TRUE(drive.MotionTask(17));
  // The same record with acceleration 0 removes the task that the default record stored.
  ASSERT_TRUE(Answer(SetTask({.number = 17, .acceleration = 0})).size() == 3);
  EXPECT_FALSE(drive.MotionTask(17));
}

// While enabled, task 180 cannot be written or cleared, and erase-all (10) is refused with code
// 15, yet task 201 can be set; hardware disabling alone lifts the refusal.
TEST_F(SimDriveTest, EepromTasksNeedTheDriveDisabled) {
  ASSERT_EQ(Answer(Command(11)), Command(11));
  EXPECT_EQ(Answer(SetTask({180})), ExceptionFrame(SetTask({180}), 15));
  EXPECT_EQ(Answer(SetTask({201})).size(), 3u) << "RAM tasks change while enabled";
  EXPECT_EQ(Answer(Command(10)), ExceptionFrame(Command(10), 15));
  EXPECT_EQ(Answer(Write(1213, 180)), ExceptionFrame(Write(1213, 180), 15)) << "MT.Clear";
  drive.SetHardwareEnable(false);
  EXPECT_EQ(Answer(SetTask({180})).size(), 3u) << "hardware disabled is disabled";
}

TEST_F(SimDriveTest, ClearAllRemovesTheEepromTasks) {
  // Tasks 1, 90 and 180 are erased by sub-command 10; 201 and 300 survive it.
  for (int number : {1, 90, 180, 201, 300}) ASSERT_EQ(Answer(SetTask({number})).size(), 3u) << number;
  const auto a = Answer(Command(10));
  EXPECT_EQ(a, (Frame{kAddress, 0x41, 10, 0, 3}));
  // Status reads 0x800A while the erase runs; setting task 2 meanwhile gets code 13.
  EXPECT_EQ(Status(), 0x800A);
  EXPECT_EQ(Answer(SetTask({2})), ExceptionFrame(SetTask({2}), 13));
  EXPECT_TRUE(AcceptsTask(SetTask({250}))) << "RAM tasks are not part of the erase";
  ASSERT_TRUE(WaitIdle());
  for (int number : {1, 90, 180}) EXPECT_FALSE(drive.MotionTask(number)) << number;
  for (int number : {201, 300}) EXPECT_TRUE(drive.MotionTask(number)) << number;

  // Writing a task number to PDID 1213 clears that task; 181 names none and gets code 16.
  ASSERT_TRUE(Accepts(Write(1213, 300)));  // MT.Clear
  EXPECT_FALSE(drive.MotionTask(300));
  EXPECT_EQ(Answer(Write(1213, 181)), ExceptionFrame(Write(1213, 181), 16));
}

// ---- firmware -------------------------------------------------------------------------

class SimDriveFirmware : public SimDriveTest {
 protected:
  // Filling each block with its package number makes every block recognisable in the final image.
  static Frame Block(int number, size_t size) { return Frame(size, static_cast<uint8_t>(number)); }
};

TEST_F(SimDriveFirmware, DownloadInOrderThenRestart) {
  // 600 bytes in 3 packages of up to 248: 248 + 248 + 104 = 600.
  ASSERT_EQ(Answer(DownloadRequest(600, 3)), (Frame{2, 0x47}));
  EXPECT_TRUE(drive.InDownloadMode());
  EXPECT_FALSE(drive.Handle(Read(kPing))) << "silent at its own address";

  EXPECT_EQ(Answer(Download(1, Block(1, 248))), (Frame{2, 0x48, 0, 1}));
  // Package 3 before package 2 is refused with code 12.
  EXPECT_EQ(Answer(Download(3, Block(3, 104))), ExceptionFrame(Download(3, Block(3, 104)), 12));
  EXPECT_EQ(Answer(Download(1, Block(1, 248))), (Frame{2, 0x48, 0, 1})) << "a retried block is answered again";
  EXPECT_EQ(Answer(Download(2, Block(2, 248))), (Frame{2, 0x48, 0, 2}));
  // 105 bytes would make 601, one more than announced, and is refused with code 10.
  EXPECT_EQ(Answer(Download(3, Block(3, 105))), ExceptionFrame(Download(3, Block(3, 105)), 10))
      << "more than announced";
  // The block that completes the image is answered, after which the drive restarts and falls
  // silent.
  EXPECT_EQ(Answer(Download(3, Block(3, 104))), (Frame{2, 0x48, 0, 3}));

  EXPECT_FALSE(drive.Handle(Read(kPing))) << "restarting";
  ASSERT_TRUE(AnswersAfter(drive.Durations().firmwareRestart));
  EXPECT_FALSE(drive.InDownloadMode());
  auto expected = Block(1, 248);
  for (const auto& block : {Block(2, 248), Block(3, 104)}) expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(drive.FirmwareImage(), expected);
}

TEST_F(SimDriveFirmware, LastBlockMustCompleteTheImage) {
  ASSERT_EQ(Answer(DownloadRequest(300, 2)), (Frame{2, 0x47}));
  ASSERT_EQ(Answer(Download(1, Block(1, 248))).size(), 4u);
  // 248 + 10 = 258 falls short of the 300 announced, so the last package is refused and download
  // mode stays on.
  EXPECT_EQ(Answer(Download(2, Block(2, 10))), ExceptionFrame(Download(2, Block(2, 10)), 10));
  EXPECT_TRUE(drive.InDownloadMode());
}

TEST_F(SimDriveFirmware, RefusedWhileEnabled) {
  ASSERT_EQ(Answer(Command(11)), Command(11));
  EXPECT_EQ(Answer(DownloadRequest(600, 3)), ExceptionFrame(DownloadRequest(600, 3), 15));
  EXPECT_FALSE(drive.InDownloadMode());
}

// With switch S13-4 down a cold start enters download mode; the download's own restart
// leaves it.
TEST_F(SimDriveFirmware, SwitchDownStartsIntoDownloadMode) {
  drive.SetDownloadSwitch(true);
  // Bit 0x08 of PDID 1403 shows the switch.
  EXPECT_EQ(ReadValue(1403) & 0x08, 0x08u) << "OC.setup.SW3";
  ASSERT_EQ(Answer(Command(13)), Command(13));
  Elapse(drive.Durations().coldStart);
  // After the cold start the drive answers, but only as the download target.
  EXPECT_FALSE(drive.IsSilent());
  EXPECT_TRUE(drive.InDownloadMode());
  EXPECT_FALSE(drive.Handle(Read(kPing)));
  // A 10-byte image fits one package; its restart returns the drive to normal answers.
  ASSERT_EQ(Answer(DownloadRequest(10, 1)), (Frame{2, 0x47}));
  ASSERT_EQ(Answer(Download(1, Block(1, 10))).size(), 4u);
  ASSERT_TRUE(AnswersAfter(drive.Durations().firmwareRestart));
}

// ---- options ----------------------------------------------------------------------------

TEST(SimDriveOptions, BusyTimesFollowTheChoiceUnlessGiven) {
  // Default options give every duration under 1 s.
  const auto shortTimes = SimDriveOptions{}.Durations();
  for (auto d :
       {shortTimes.saveNv, shortTimes.loadNv, shortTimes.factoryDefaults, shortTimes.coldStart,
        shortTimes.eraseMotionTasks, shortTimes.resetFaults, shortTimes.firmwareRequest, shortTimes.firmwareRestart})
    EXPECT_LT(d, 1s);

  // Realistic options give every duration at least 3 s, except loadNv, which keeps the 5 ms given
  // explicitly.
  SimDriveOptions realistic;
  realistic.realistic = true;
  realistic.loadNv = 5ms;
  const auto real = realistic.Durations();
  EXPECT_EQ(real.loadNv, 5ms);
  for (auto d : {real.saveNv, real.factoryDefaults, real.coldStart, real.eraseMotionTasks, real.firmwareRequest,
                 real.firmwareRestart})
    EXPECT_GE(d, 3s);
}

// ---- hostile input ----------------------------------------------------------------------

// Random frames of every function the drive knows: never a crash, and every answer belongs
// to its request.
TEST(SimDriveHostile, RandomFramesAreAnsweredOrIgnoredSafely) {
  ManualClock clock;
  SimDriveOptions options = OnClock(clock);
  // Zero restart times keep silences from swallowing most of the random frames.
  options.coldStart = 0ms;
  options.firmwareRestart = 0ms;
  CSimDrive drive(options);
  // A fixed seed makes every run send the same frames.
  std::minstd_rand random(520);
  const uint8_t functions[] = {0x03, 0x10, 0x41, 0x42, 0x43, 0x45, 0x47, 0x48, 0x64, 0x65, 0x2B};
  int answered = 0;
  for (int i = 0; i < 20000; ++i) {
    // Frames of 2 to 61 bytes.
    Frame f(2 + random() % 60);
    for (auto& b : f) b = static_cast<uint8_t>(random());
    // One frame in four goes to the firmware address.
    f[0] = random() % 4 == 0 ? CSimDrive::kFirmwareAddress : kAddress;
    f[1] = functions[random() % std::size(functions)];
    // Half of the 0x41 frames get a sub-command below 26, so they reach sub-command handlers
    // rather than the unknown-sub-command refusal.
    if (f.size() > 2 && f[1] == 0x41 && random() % 2 == 0) f[2] = static_cast<uint8_t>(random() % 26);
    const auto answer = drive.Handle(f);
    if (!answer) continue;
    ++answered;
    ASSERT_GE(answer->size(), 2u);
    // Every answer repeats the address and, with the exception bit masked, the function.
    EXPECT_EQ((*answer)[0], f[0]);
    EXPECT_EQ((*answer)[1] & 0x7F, f[1]);
    // Exceptions are 3 bytes, except code 18, which carries more bytes after the code.
    if (((*answer)[1] & 0x80) != 0 && (*answer)[2] != 18) {
      EXPECT_EQ(answer->size(), 3u);
    }
    // Up to 1999 ms pass between frames, letting long operations finish mid-run.
    clock.Advance(random() % 2000 * 1ms);
    // An occasional power cycle brings the drive back out of download mode.
    if (drive.InDownloadMode() && random() % 50 == 0) drive.PowerCycle();
  }
  // More than 1000 answers shows that most frames got past the address and length checks.
  EXPECT_GT(answered, 1000);
}

}  // namespace
