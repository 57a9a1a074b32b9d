// The simulated drive's request handling, frame after frame on a clock the input steps.
//
// Input: frames, each [flags][time step in 2 ms][length][length bytes]. Flags bit 0 appends
// a correct CRC; bits 1-3 pick an event from outside before the frame (power cycle, fault,
// download switch, hardware enable).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "comm/Crc.h"
#include "sim/SimDrive.h"
#include "sim/SimLine.h"

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kAddress = 1;
constexpr size_t kFrameBufferSize = 256;  // the tool's receive buffer, CRC included
constexpr uint8_t kEnableRejected = 18;   // the one exception answer with a data block

struct World {
  std::shared_ptr<SimClock::time_point> now = std::make_shared<SimClock::time_point>();
  bool downloadSwitch = false;
  bool hardwareEnable = true;
};

using Event = void (*)(CSimDrive&, World&);
// Half the frames come without an event.
constexpr Event kEvents[] = {
    nullptr, nullptr, nullptr, nullptr,
    [](CSimDrive& drive, World&) { drive.PowerCycle(); },
    [](CSimDrive& drive, World&) { drive.RaiseFault(1); },
    [](CSimDrive& drive, World& world) { drive.SetDownloadSwitch(world.downloadSwitch = !world.downloadSwitch); },
    [](CSimDrive& drive, World& world) { drive.SetHardwareEnable(world.hardwareEnable = !world.hardwareEnable); },
};

// Short busy times on the input's clock. The firmware request's acknowledgement is the one
// wait in real time: none here.
SimDriveOptions Options(const World& world) {
  SimDriveOptions options;
  options.address = kAddress;
  options.firmwareRequest = 0ms;
  options.clock = [now = world.now] { return *now; };
  return options;
}

std::vector<uint8_t> WithCrc(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> frame(bytes.begin(), bytes.end());
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

// The line's gate: a whole frame with an intact CRC reaches the drive without it.
void Deliver(CSimDrive& drive, std::span<const uint8_t> frame) {
  if (frame.size() < 4 || ComputeCrc(frame) != 0) return;
  const auto request = frame.first(frame.size() - 2);
  const auto answer = drive.Handle(request);
  if (!answer) return;
  FuzzCheck(answer->size() >= 2, "answer without function code");
  FuzzCheck((*answer)[0] == request[0], "answer from another address");
  // Function codes 128-255 are exception codes already; the drive refuses them unchanged.
  FuzzCheck(((*answer)[1] & 0x7F) == (request[1] & 0x7F), "answer to another function");
  const bool exception = ((*answer)[1] & 0x80) != 0;
  FuzzCheck(!exception || answer->size() == 3 || (*answer)[2] == kEnableRejected, "exception answer malformed");
  FuzzCheck(answer->size() + 2 <= kFrameBufferSize, "answer longer than a Modbus frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  World world;
  CSimDrive drive(Options(world));
  while (!input.Empty()) {
    const uint8_t flags = input.Byte();
    *world.now += input.Byte() * 2ms;  // up to half a second: longer than any busy time
    if (const Event event = kEvents[(flags >> 1) % std::size(kEvents)]) event(drive, world);
    const auto bytes = input.Take(input.Byte());
    (void)ExpectedRequestLength(bytes);
    Deliver(drive, (flags & 1) != 0 ? WithCrc(bytes) : std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  (void)drive.CommandStatus();
  (void)drive.StatusWord();
  return 0;
}
