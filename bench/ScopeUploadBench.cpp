// z520bench-scope-upload --device PATH --baud N: reads a whole four-channel recording out of a
// drive answering at wire speed (z520sim --pace), as the acquisition does, and compares the
// time with the wire limit of the frames exchanged. Prints one line of key=value pairs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "scope/ScopeAcquisition.h"
#include "scope/ScopeSignals.h"

namespace {

// Each byte costs 11 bit times on the line, and each transaction two silences of 3.5 characters,
// one before the request and one before the answer, as WireSeconds adds them.
constexpr int kBitsPerCharacter = 11;
constexpr double kGapCharacters = 3.5;
constexpr int kRepeats = 3;

// Counts requests and the bytes of both directions only while counting is set, so the recording
// made before the uploads stays out of the wire limit.
class CWireCounter : public ITransactionHistory {
 public:
  void Record(std::span<const uint8_t> frame, std::string_view, int direction, int64_t, int, int status,
              int32_t) override {
    if (!counting) return;
    if (direction == CDriveModbusApi::kSent) {
      ++transactions;
      bytes += frame.size();
    } else {
      bytes += frame.size();
      // An answer whose status is not success adds one failure; a bool adds 0 or 1.
      failures += status != status::kSuccess;
    }
  }
  void AddUnloggedTag(int32_t) override {}
  // With 10 transactions and 1000 bytes at 38400 baud: (1000 + 70) characters × 11 = 11770 bits,
  // about 0.306 s.
  double WireSeconds(uint32_t baud) const {
    return (static_cast<double>(bytes) + 2 * kGapCharacters * static_cast<double>(transactions)) * kBitsPerCharacter /
           baud;
  }
  bool counting = false;
  uint64_t transactions = 0, bytes = 0, failures = 0;
};

// One recording on the drive, so that its packages can be read out again and again.
bool Record(CDriveApi& drive) {
  scope::ScopeSettings settings;
  // Channel 0 keeps its default selection; channel c from 1 up gets signal 8 - c, so 7 for c = 1.
  for (int c = 1; c < scope::kChannels; ++c) settings.channels[static_cast<size_t>(c)].selection = 8 - c;
  auto task = StartTask<scope::CScopeAcquisitionTask>(scope::MakeDriveApiRecorder(drive),
                                                      scope::BuildAcquisitionConfig(settings, true));
  while (task->Progress() < CWorkerThread::kProgressDone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!task->ErrorText().empty()) std::fprintf(stderr, "z520bench-scope-upload: %s\n", task->ErrorText().c_str());
  return task->ErrorText().empty();
}

// The first package and every next one, as the acquisition reads them.
bool Upload(CDriveApi& drive, size_t& total) {
  // The lock is held for the whole readout of one pass.
  CDriveLock lock(drive);
  FirstDataPackage first;
  if (!drive.ScopeGetFirstDataPackage(first, nullptr, nullptr)) return false;
  // A negative total clamps to 0, so nothing further is read; the 255 spare bytes keep a span of
  // at least 255 bytes at any offset below total.
  total = static_cast<size_t>(std::max<int>(first.totalBytes, 0));
  std::vector<uint8_t> buffer(total + 255);
  size_t offset = 0;
  while (offset < total) {
    int16_t number = 0;
    size_t count = 0;
    // A package of zero bytes would never advance offset, so it ends the pass as a failure.
    if (!drive.ScopeGetNextDataPackage(number, count, std::span(buffer).subspan(offset), nullptr, nullptr) || count == 0)
      return false;
    offset += count;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device;
  uint32_t baud = 38400;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--device") device = argv[i + 1];
    else if (option == "--baud") baud = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  if (device.empty()) {
    std::fputs("usage: z520bench-scope-upload --device PATH [--baud N]\n", stderr);
    return 2;
  }
  CWireCounter counter;
  CDriveApi drive(1, baud, 1, 3, CDriveApi::Waits{});
  drive.SetDevicePath(device);
  {
    CDriveLock lock(drive);
    if (!drive.Connect()) return 3;
  }
  drive.SetHistory(&counter);
  if (!Record(drive)) return 1;
  counter.counting = true;
  size_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  // Stops at the first failed pass; total keeps the size of the last pass.
  for (int r = 0; r < kRepeats && ok; ++r) ok = Upload(drive, total);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double wire = counter.WireSeconds(baud);
  // Times are per pass; a ratio of 1 means the upload ran at wire speed, and a failed pass adds
  // one to failures.
  std::printf("measure=scope-upload baud=%u bytes=%zu transactions=%llu seconds=%.4f wire_seconds=%.4f ratio=%.3f "
              "failures=%llu\n",
              baud, total, static_cast<unsigned long long>(counter.transactions / kRepeats), seconds / kRepeats,
              wire / kRepeats, wire / seconds, static_cast<unsigned long long>(counter.failures + !ok));
  return ok && counter.failures == 0 ? 0 : 1;
}
