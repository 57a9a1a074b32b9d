// z520bench: how close the online drive comes to the wire's own limit against a drive that
// answers at real wire timing (z520sim --pace). Prints one line of key=value pairs.
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "comm/DriveApi.h"
#include "comm/UploadDriveSettingsTask.h"
#include "params/CNSTasks.h"
#include "params/DriveSettings.h"
#include "comm/StatusCodes.h"
#include "config/ConfigPageTask.h"
#include "config/ConfigPages.h"

namespace {

constexpr const char* kUsage =
    "usage: z520bench reads|describe|pages|settings-upload|cns-download --device PATH [--baud N]\n"
    "                 [--address N] [--count N] [--pdid N] [--answer-delay MS]\n"
    "  reads     read one PDID --count times (default 1000)\n"
    "  describe  read the list of indices, then the full description of each listed PDID\n"
    "            (at most --count of them; default all)\n"
    "  pages     refresh every configuration page on its worker, as a tab selection does,\n"
    "            --count times (default 5); per page the time from start to a filled page\n"
    "  settings-upload  the settings upload of a connected drive (list, descriptions, 280 tasks)\n"
    "  cns-download     read the drive into a CNS file (not measured), then download it\n"
    "Prints: measure, transactions, seconds, per_second, wire_seconds, wire_per_second, ratio,\n"
    "cpu_ms_per_1000 (user+sys of this process), failures; for reads also median_ms of one read.\n";

constexpr int kBitsPerCharacter = 11;   // start, 8 data, odd parity, stop
constexpr double kGapCharacters = 3.5;  // the silence before every frame
constexpr int kRetries = 1;             // a lost answer must show as a failure, not be hidden
constexpr int kDefaultReadPdid = 1;     // ACC: a stored value the drive API does not cache
constexpr uint16_t kFirstListIndex = 1;

struct Options {
  std::string measure;
  std::string device;
  uint32_t baud = 38400;
  uint8_t address = 1;
  std::optional<long> count;
  int pdid = kDefaultReadPdid;
  int answerDelayMs = 0;
};

// Counts what went over the line, so the wire limit follows the frames actually exchanged.
class CWireCounter : public ITransactionHistory {
 public:
  void Record(std::span<const uint8_t> frame, std::string_view, int direction, int64_t, int, int status,
              int32_t) override {
    if (direction == CDriveModbusApi::kSent) {
      ++m_transactions;
      m_requestBytes += frame.size();
    } else {
      m_answerBytes += frame.size();
      if (status != status::kSuccess) ++m_failures;
    }
  }
  void AddUnloggedTag(int32_t) override {}

  uint64_t Transactions() const { return m_transactions; }
  uint64_t Failures() const { return m_failures; }
  // Every byte takes 11 bit times and every frame waits 3.5 character times before it; the
  // drive may add a fixed delay before each answer.
  double WireSeconds(uint32_t baud, int answerDelayMs) const {
    const double characters = static_cast<double>(m_requestBytes + m_answerBytes) +
                              2 * kGapCharacters * static_cast<double>(m_transactions);
    return characters * kBitsPerCharacter / baud + static_cast<double>(m_transactions) * answerDelayMs / 1000.0;
  }

 private:
  uint64_t m_transactions = 0;
  uint64_t m_failures = 0;
  uint64_t m_requestBytes = 0;
  uint64_t m_answerBytes = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct NumberOption {
  std::string_view name;
  long low;
  long high;
  void (*store)(Options&, long);
};
constexpr NumberOption kNumberOptions[] = {
    {"--baud", 1200, 230400, [](Options& o, long v) { o.baud = static_cast<uint32_t>(v); }},
    {"--address", 1, 247, [](Options& o, long v) { o.address = static_cast<uint8_t>(v); }},
    {"--count", 1, 10'000'000, [](Options& o, long v) { o.count = v; }},
    {"--pdid", 1, 2047, [](Options& o, long v) { o.pdid = static_cast<int>(v); }},
    {"--answer-delay", 0, 60000, [](Options& o, long v) { o.answerDelayMs = static_cast<int>(v); }},
};

bool ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.measure = argv[1];
  constexpr std::string_view kMeasures[] = {"reads", "describe", "pages", "settings-upload", "cns-download"};
  if (std::find(std::begin(kMeasures), std::end(kMeasures), options.measure) == std::end(kMeasures)) return false;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--device") {
      options.device = value;
      continue;
    }
    const NumberOption* known = nullptr;
    for (const auto& option : kNumberOptions)
      if (option.name == name) known = &option;
    const auto number = ParseNumber(value);
    if (known == nullptr || !number || *number < known->low || *number > known->high) {
      std::fprintf(stderr, "z520bench: bad option %s %s\n", argv[i], argv[i + 1]);
      return false;
    }
    known->store(options, *number);
  }
  return (argc % 2) == 0 && !options.device.empty();
}

struct Sample {
  double seconds = 0;
  double cpuSeconds = 0;
};

// Wall-clock and CPU time of the work alone, without opening the port.
template <typename Work>
Sample Measure(Work work) {
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), CpuSeconds() - cpuBefore};
}

// Keeps each read's duration, so that the median shows the steady exchange apart from
// the odd late wake-up on a busy machine.
void ReadRepeatedly(CDriveApi& drive, int pdid, long count, std::vector<double>& seconds) {
  CPDIDValue value;
  seconds.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    {
      CDriveLock lock(drive);
      drive.ReadPDID(pdid, value);
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The drive's whole list, batch by batch, as "z520ctl list" reads it.
std::vector<uint16_t> ReadIndexList(CDriveApi& drive) {
  std::vector<uint16_t> all;
  uint16_t first = kFirstListIndex;
  while (true) {
    std::vector<uint16_t> batch;
    CDriveLock lock(drive);
    if (!drive.ReadListIndices(first, batch) || batch.empty()) break;
    all.insert(all.end(), batch.begin(), batch.end());
    if (batch.back() == 0xFFFF || batch.back() < first) break;
    first = static_cast<uint16_t>(batch.back() + 1);
  }
  return all;
}

void DescribeAll(CDriveApi& drive, std::optional<long> limit, size_t& described) {
  const std::vector<uint16_t> indices = ReadIndexList(drive);
  const size_t count = limit ? std::min(indices.size(), static_cast<size_t>(*limit)) : indices.size();
  CPDIDDescription description;
  for (size_t i = 0; i < count; ++i) {
    CDriveLock lock(drive);
    if (drive.ReadFullDescription(indices[i], description)) ++described;
  }
}

// Each page's refresh as the window runs it: a worker started, its end signalled at once.
// Prints one line per page with the median time against the wire time of its reads.
bool RefreshPages(CDriveApi& drive, CWireCounter& counter, const Options& options) {
  const long rounds = options.count.value_or(5);
  bool allRead = true;
  for (const auto& view : ConfigViews())
    for (const auto& page : view.pages) {
      ConfigPlan plan;
      for (const std::string_view pdid : PageReads(page)) plan.reads.emplace_back(pdid);
      std::vector<double> seconds;
      const uint64_t transactionsBefore = counter.Transactions();
      const double wireBefore = counter.WireSeconds(options.baud, options.answerDelayMs);
      for (long round = 0; round < rounds; ++round) {
        std::binary_semaphore done{0};
        const auto start = std::chrono::steady_clock::now();
        auto task = StartTask<CConfigPageTask>(drive, plan, [&done] { done.release(); });
        done.acquire();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const ConfigOutcome outcome = task->Outcome();
        for (const auto& [pdid, value] : outcome.values.All()) allRead = allRead && value.ok;
      }
      const double wire = (counter.WireSeconds(options.baud, options.answerDelayMs) - wireBefore) / static_cast<double>(rounds);
      const double median = Median(seconds);
      std::printf("measure=page page=%s baud=%u reads=%llu median_ms=%.2f wire_ms=%.2f times_wire=%.3f\n",
                  std::string(page.key).c_str(), options.baud,
                  static_cast<unsigned long long>((counter.Transactions() - transactionsBefore) / static_cast<uint64_t>(rounds)),
                  median * 1e3, wire * 1e3, median / wire);
    }
  return allRead;
}

void PrintResult(const Options& options, const CWireCounter& counter, const Sample& sample, size_t items,
                 const std::vector<double>& readSeconds) {
  const double transactions = static_cast<double>(counter.Transactions());
  const double wire = counter.WireSeconds(options.baud, options.answerDelayMs);
  std::printf(
      "measure=%s baud=%u transactions=%llu items=%zu seconds=%.4f per_second=%.2f wire_seconds=%.4f "
      "wire_per_second=%.2f ratio=%.3f cpu_ms_per_1000=%.2f failures=%llu",
      options.measure.c_str(), options.baud, static_cast<unsigned long long>(counter.Transactions()), items,
      sample.seconds, transactions / sample.seconds, wire, transactions / wire, wire / sample.seconds,
      transactions > 0 ? sample.cpuSeconds * 1e6 / transactions : 0.0,
      static_cast<unsigned long long>(counter.Failures()));
  if (!readSeconds.empty()) std::printf(" median_ms=%.3f", Median(readSeconds) * 1e3);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CWireCounter counter;  // outlives the drive that reports to it
  CDriveApi drive(1, options.baud, options.address, kRetries, CDriveApi::Waits{});
  drive.SetDevicePath(options.device);
  {
    CDriveLock lock(drive);
    if (!drive.Connect()) {
      std::fprintf(stderr, "z520bench: %s\n", drive.OpenErrorAdvice().c_str());
      return 3;
    }
  }
  drive.SetHistory(&counter);

  size_t items = 0;
  Sample sample;
  std::vector<double> readSeconds;
  if (options.measure == "pages") return RefreshPages(drive, counter, options) && counter.Failures() == 0 ? 0 : 1;
  if (options.measure == "reads") {
    const long count = options.count.value_or(1000);
    sample = Measure([&] { ReadRepeatedly(drive, options.pdid, count, readSeconds); });
    items = static_cast<size_t>(count);
  } else if (options.measure == "settings-upload") {
    // Without the fast flag every present PDID is described by the drive: the transactions
    // the line carries most of.
    CDriveSettings snapshot;
    sample = Measure([&] { StartTask<CUploadDriveSettingsTask>(drive, snapshot, false)->Join(false); });
    items = static_cast<size_t>(snapshot.PresentCount());
  } else if (options.measure == "cns-download") {
    drive.SetHistory(nullptr);
    auto upload = StartTask<CUploadCNSTask>(drive);
    upload->Join(false);
    drive.SetHistory(&counter);
    const CCNSFile file = upload->File();
    sample = Measure([&] {
      // As the dialog and z520ctl restore do: the standard list and no extra PDIDs, so the
      // commands the file holds (MOVE, STOP, ...) are not written.
      CnsDownloadOptions options;
      options.extraSelection = CExtraPdidSelection{};
      auto download = StartTask<CDownloadCNSTask>(drive, file, options);
      download->Join(false);
      items = static_cast<size_t>(download->WrittenPdids() + download->WrittenTasks());
    });
  } else {
    sample = Measure([&] { DescribeAll(drive, options.count, items); });
  }
  PrintResult(options, counter, sample, items, readSeconds);
  return counter.Failures() == 0 ? 0 : 1;
}
