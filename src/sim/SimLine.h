#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

// What the simulated drive does with one whole request frame (CRC checked, CRC removed):
// the answer without its CRC, or nothing to stay silent.
class ISimResponder {
 public:
  virtual ~ISimResponder() = default;
  virtual std::optional<std::vector<uint8_t>> Handle(std::span<const uint8_t> request) = 0;
};

// Faults the line can inject into the answers, for tests and demonstrations.
enum class SimFaultKind { kSilent, kBadCrc, kTruncate, kWrongAddress, kException, kDropAfter, kNoise };

struct SimFault {
  SimFaultKind kind;
  int argument = 0;
};

// Parses "silent", "bad-crc", "truncate:N", "wrong-address", "exception:CODE", "drop-after:N",
// "noise[:PERCENT]"; false when the text is none of these.
bool ParseSimFault(std::string_view text, SimFault& fault);

struct SimLineOptions {
  uint32_t baudRate = 38400;
  // Real wire timing: 11 bits per byte, the 3.5-character gap, answers paced byte by byte.
  bool pace = false;
  int answerDelayMs = 0;
  std::vector<SimFault> faults;
  // Sends every received byte straight back, as an RS-485 adapter with its echo on.
  bool echo = false;
};

// Length of a request frame by its function code, or 0 while more bytes are needed to know;
// std::nullopt for a function whose length is unknown (its end is found by the line gap).
std::optional<size_t> ExpectedRequestLength(std::span<const uint8_t> bytes);

// The drive's end of a pseudo-terminal: the tool opens the slave device like a serial
// adapter; this side gathers request frames, hands them to the responder, and writes the
// answers. A request sent with line settings other than the drive's (speed, data bits, odd
// parity) is ignored, as a drive on a mismatched line would not understand it.
class CSimLine {
 public:
  CSimLine(ISimResponder& responder, SimLineOptions options);
  ~CSimLine();
  CSimLine(const CSimLine&) = delete;
  CSimLine& operator=(const CSimLine&) = delete;

  // Creates the pseudo-terminal; false with errno in LastError() on failure.
  bool Open();
  // Makes a symbolic link at path pointing to the device (replacing an old link).
  bool Link(const std::string& path);
  const std::string& DevicePath() const { return m_devicePath; }
  int LastError() const { return m_lastError; }

  // Serves on a thread of its own until Stop() or destruction.
  void Start();
  void Stop();

  uint64_t FramesAnswered() const { return m_answered.load(); }
  uint64_t FramesReceived() const { return m_received.load(); }

 private:
  void Serve();
  bool ReadAvailable(std::vector<uint8_t>& pending, int timeoutMs);
  void ProcessFrame(std::span<const uint8_t> frame, std::chrono::steady_clock::time_point arrival);
  bool LineMatches() const;
  std::vector<uint8_t> ApplyFaults(std::vector<uint8_t> answer, bool& silent);
  void WriteAnswer(std::span<const uint8_t> answer, size_t requestLength,
                   std::chrono::steady_clock::time_point arrival);
  std::chrono::nanoseconds CharacterTime() const;
  bool WaitUnlessStopped(std::chrono::steady_clock::time_point deadline) const;

  ISimResponder& m_responder;
  SimLineOptions m_options;
  int m_master = -1;
  int m_slave = -1;  // held open so the device keeps its settings between the tool's opens
  int m_stopPipe[2] = {-1, -1};
  std::string m_devicePath;
  std::string m_linkPath;
  int m_lastError = 0;
  std::thread m_thread;
  std::atomic<uint64_t> m_answered{0};
  std::atomic<uint64_t> m_received{0};
  std::minstd_rand m_noise{520};
};
