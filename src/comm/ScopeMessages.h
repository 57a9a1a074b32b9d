#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "comm/DriveMessages.h"

// The drive's signal recorder and step function, as builders and parsers in the manner of
// DriveMessages.h. The recorder's payloads are little-endian, unlike the rest of the
// protocol; only the next package's number is big-endian.

inline constexpr int kScopeChannels = 4;
using ScopeChannelCodes = std::array<int, kScopeChannels>;

// Signal codes 1..9 and the drive variable each records. Other codes have no name and go
// out as an all-zero name field.
std::string_view ScopeChannelName(int code);
// Exact, case-sensitive match with the nine names; anything else is 0.
int ScopeChannelCode(std::string_view name);

// Record status 0..6 as the packet decoder names it; nullopt for other values.
std::optional<std::string_view> RecordStatusName(uint16_t status);
inline constexpr uint16_t kRecordValid = 0;

// sampleTime is divided by 250 (truncated toward zero); it and the sample count go out as
// their low 16 bits.
DriveRequest BuildScopeConfigRequest(uint8_t address, int32_t sampleTime, int samples,
                                     const ScopeChannelCodes& channelCodes);
// Location and slope go out as their low 16 bits.
DriveRequest BuildScopeTriggerRequest(uint8_t address, int channelCode, float level, int location, int slope);
// Times go out as their low 16 bits.
DriveRequest BuildStepFunctionRequest(uint8_t address, int time1, float velocity1, int time2, float velocity2);
DriveRequest BuildScopeRecordStatusRequest(uint8_t address);
DriveRequest BuildFirstDataPackageRequest(uint8_t address);
DriveRequest BuildNextDataPackageRequest(uint8_t address);

std::optional<uint16_t> ParseScopeRecordStatusResponse(std::span<const uint8_t> frame);

struct FirstDataPackage {
  int16_t totalBytes = 0;
  int16_t samples = 0;
  int16_t sampleTime = 0;  // in the configuration's units of 250
  ScopeChannelCodes channelCodes{};
  std::array<int8_t, kScopeChannels> bytesPerSample{};
};

// nullopt also when the drive declares fewer payload bytes than the layout needs.
std::optional<FirstDataPackage> ParseFirstDataPackageResponse(std::span<const uint8_t> frame);

struct DataPackage {
  int16_t packageNumber = 0;
  std::span<const uint8_t> data;  // within the frame given to the parser
};

std::optional<DataPackage> ParseNextDataPackageResponse(std::span<const uint8_t> frame);
