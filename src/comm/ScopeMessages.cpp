/*
 * Builds the requests for the drive's scope configuration, trigger, step function, record status
 * and data packages, and parses the answers to the last three. Signal codes and the 20-byte name
 * fields on the wire are converted through one name table. Each builder starts from
 * StartCommandRequest with the layout info for its command and appends its payload in field order.
 * Each parser first checks the frame's shape with the same layout info, through HoldsFixedAnswer
 * or DeclaredData, before it reads fixed offsets.
 */
#include "comm/ScopeMessages.h"

#include <algorithm>
#include <bit>

#include "comm/MessageLayout.h"
#include "base/WireBytes.h"

using namespace message_layout;

namespace {

// The position in this array fixes the code: "S_SET" is code 1 and "IMM" is code 9. Reordering it
// changes what goes out on the wire.
constexpr std::string_view kChannelNames[] = {"S_SET", "PFB", "PE", "VCMD", "V", "ICMDVAL", "I", "VBUS", "IMM"};
constexpr int kFirstChannelCode = 1;

// Indexed directly by the record status value 0..6.
constexpr std::string_view kRecordStatusNames[] = {
    "Valid record data",      "Invalid record data",     "Scope not active",        "Trigger initialization",
    "Wait for trigger signal", "Tracing signals",        "Wait for trigger config",
};

// The same info both starts the request and describes the shape its answer must have.
constexpr const SubCommandInfo& kConfigInfo = SentSubCommand(command::kScopeConfig);
constexpr const SubCommandInfo& kTriggerInfo = SentSubCommand(command::kScopeTrigger);
constexpr const SubCommandInfo& kStepInfo = SentSubCommand(command::kStepFunction);
constexpr const SubCommandInfo& kRecordStatusInfo = SentSubCommand(command::kScopeGetRecordStatus);
constexpr const SubCommandInfo& kFirstPackageInfo = SentSubCommand(command::kScopeGetFirstDataPackage);
constexpr const SubCommandInfo& kNextPackageInfo = SentSubCommand(command::kScopeGetNextDataPackage);

constexpr size_t kNameWidth = 20;
// Sample time and sample count, two bytes each, then four 20-byte names.
constexpr uint16_t kConfigPayloadLength = 4 + kScopeChannels * kNameWidth;  // 84
constexpr uint16_t kTriggerPayloadLength = kNameWidth + 4 + 2 + 2;          // 28
// A single byte, unlike the two lengths above, because the step request appends its length as one
// byte, not as a big-endian 16-bit field.
constexpr uint8_t kStepPayloadLength = 2 + 4 + 2 + 4;                      // 12
constexpr int32_t kSampleTimeUnit = 250;

// First data package payload, offsets after its length field.
constexpr size_t kTotalBytesOffset = 0;
constexpr size_t kSamplesOffset = 2;
constexpr size_t kSampleTimeOffset = 4;
constexpr size_t kNamesOffset = 6;
// 6 + 4 * 20 = 86; the four bytes-per-sample values follow, giving 90.
constexpr size_t kBytesPerSampleOffset = kNamesOffset + kScopeChannels * kNameWidth;
constexpr size_t kFirstPackagePayload = kBytesPerSampleOffset + kScopeChannels;  // 90

// Next data package: package number at 3-4, big-endian and signed.
constexpr size_t kPackageNumberOffset = 3;
// Both offsets count from the start of the whole frame, not from the payload.
constexpr size_t kRecordStatusOffset = 3;

// Keeps the low 16 bits: 70000 (0x11170) goes out as 0x1170 = 4464, and -1 as 0xFFFF.
std::array<uint8_t, 2> Low16LittleEndian(int value) {
  return wire::LittleEndian(static_cast<uint16_t>(value));
}

std::array<uint8_t, kNameWidth> ChannelNameField(int code) { return wire::ZeroPadded<kNameWidth>(ScopeChannelName(code)); }

// bit_cast reads 0xFFFF as -1 instead of 65535.
int16_t SignedLittleEndianAt(std::span<const uint8_t> bytes, size_t offset) {
  return std::bit_cast<int16_t>(wire::LittleEndianAt<uint16_t>(bytes, offset));
}

}  // namespace

std::string_view ScopeChannelName(int code) {
  // Code 0 gives index -1 and code 10 gives index 9; both return an empty view.
  const int index = code - kFirstChannelCode;
  if (index < 0 || index >= static_cast<int>(std::size(kChannelNames))) return {};
  return kChannelNames[index];
}

int ScopeChannelCode(std::string_view name) {
  // Returns 0 for any name not in the table; 0 is never a real code because codes start at 1.
  const auto* it = std::find(std::begin(kChannelNames), std::end(kChannelNames), name);
  if (it == std::end(kChannelNames)) return 0;
  return static_cast<int>(it - std::begin(kChannelNames)) + kFirstChannelCode;
}

std::optional<std::string_view> RecordStatusName(uint16_t status) {
  if (status >= std::size(kRecordStatusNames)) return std::nullopt;
  return kRecordStatusNames[status];
}

DriveRequest BuildScopeConfigRequest(uint8_t address, int32_t sampleTime, int samples,
                                     const ScopeChannelCodes& channelCodes) {
  DriveRequest request = StartCommandRequest(address, kConfigInfo);
  request.Append(wire::BigEndian(kConfigPayloadLength));
  // Integer division truncates: a sampleTime of 1000 sends 4, and 999 sends 3.
  request.Append(Low16LittleEndian(sampleTime / kSampleTimeUnit));
  request.Append(Low16LittleEndian(samples));
  for (int code : channelCodes) request.Append(ChannelNameField(code));
  return request;
}

DriveRequest BuildScopeTriggerRequest(uint8_t address, int channelCode, float level, int location, int slope) {
  DriveRequest request = StartCommandRequest(address, kTriggerInfo);
  request.Append(wire::BigEndian(kTriggerPayloadLength));
  request.Append(ChannelNameField(channelCode));
  request.Append(wire::LittleEndianFloat(level));
  request.Append(Low16LittleEndian(location));
  request.Append(Low16LittleEndian(slope));
  return request;
}

DriveRequest BuildStepFunctionRequest(uint8_t address, int time1, float velocity1, int time2, float velocity2) {
  DriveRequest request = StartCommandRequest(address, kStepInfo);
  request.Append(kStepPayloadLength);
  request.Append(Low16LittleEndian(time1));
  request.Append(wire::LittleEndianFloat(velocity1));
  request.Append(Low16LittleEndian(time2));
  request.Append(wire::LittleEndianFloat(velocity2));
  return request;
}

DriveRequest BuildScopeRecordStatusRequest(uint8_t address) { return StartCommandRequest(address, kRecordStatusInfo); }
DriveRequest BuildFirstDataPackageRequest(uint8_t address) { return StartCommandRequest(address, kFirstPackageInfo); }
DriveRequest BuildNextDataPackageRequest(uint8_t address) { return StartCommandRequest(address, kNextPackageInfo); }

std::optional<uint16_t> ParseScopeRecordStatusResponse(std::span<const uint8_t> frame) {
  // A frame not matching the record status answer's fixed shape yields nullopt before any offset
  // is read.
  if (!HoldsFixedAnswer(frame, kRecordStatusInfo.shape)) return std::nullopt;
  return wire::BigEndianAt<uint16_t>(frame, kRecordStatusOffset);
}

std::optional<FirstDataPackage> ParseFirstDataPackageResponse(std::span<const uint8_t> frame) {
  const auto payload = DeclaredData(frame, kFirstPackageInfo.shape);
  // A payload longer than 90 bytes is accepted and the extra bytes are ignored.
  if (!payload || payload->size() < kFirstPackagePayload) return std::nullopt;
  FirstDataPackage package;
  package.totalBytes = SignedLittleEndianAt(*payload, kTotalBytesOffset);
  package.samples = SignedLittleEndianAt(*payload, kSamplesOffset);
  package.sampleTime = SignedLittleEndianAt(*payload, kSampleTimeOffset);
  for (size_t channel = 0; channel < kScopeChannels; ++channel) {
    const auto nameField = payload->subspan(kNamesOffset + channel * kNameWidth, kNameWidth);
    package.channelCodes[channel] = ScopeChannelCode(wire::ZeroTerminated(nameField));
    package.bytesPerSample[channel] = static_cast<int8_t>((*payload)[kBytesPerSampleOffset + channel]);
  }
  return package;
}

std::optional<DataPackage> ParseNextDataPackageResponse(std::span<const uint8_t> frame) {
  const auto data = DeclaredData(frame, kNextPackageInfo.shape);
  if (!data) return std::nullopt;
  // The package number comes from the frame itself; the data span points into the caller's frame,
  // so the frame must outlive the result.
  return DataPackage{std::bit_cast<int16_t>(wire::BigEndianAt<uint16_t>(frame, kPackageNumberOffset)), *data};
}
