#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/TransactionHistory.h"
#include "base/WorkerThread.h"

// One pass of the port scan: a speed and a range of addresses, tried on every port.
struct ScanPhase {
  uint32_t baudRate;
  int firstAddress;
  int lastAddress;
  // Share of the progress bar in percent; 0 takes the rest.
  int progressPercent;
};

// The most likely addresses at the fastest speed first, so a drive with a default address is
// found within a fraction of a second per port. The shares follow the number of addresses
// (11, 245 and 256 of 768), truncated to whole percent.
inline constexpr std::array<ScanPhase, 4> kScanPhases = {{
    {38400, 0, 10, 1100 / 768},
    {38400, 11, 255, 24500 / 768},
    {19200, 0, 255, 25600 / 768},
    {9600, 0, 255, 0},
}};

// What the scan window shows: the port, speed and address now tried (-1 before the first
// try). Once the scan has ended with found set they name the drive; ended without found
// means nothing answered (or the scan was stopped) and the window shows "?".
struct ScanSnapshot {
  int port = -1;
  int baudRate = -1;
  int address = -1;
  bool ended = false;
  bool found = false;
  bool stopped = false;
};

// The texts of the window's three fields: the port with its device, the speed and the
// address; "?" in all three once the scan has ended without a drive, empty before the first try.
struct ScanFieldTexts {
  std::string port;
  std::string baudRate;
  std::string address;
  bool operator==(const ScanFieldTexts&) const = default;
};
ScanFieldTexts ScanDisplayTexts(const ScanSnapshot& snapshot);

// "Communications Scan" on a worker thread: every phase goes through the ports in list order
// and the scan ends at the first address whose "Ping" read succeeds. Port numbers name devices
// through PortDevices(). A stop request is honoured before the next address.
class CPingScanTask : public CWorkerTask {
 public:
  CPingScanTask(std::vector<unsigned> ports, int retries, ITransactionHistory* history);

  // Safe to call from the window's timer at any time.
  ScanSnapshot Snapshot() const;

 protected:
  void Run() override;

 private:
  enum class Outcome { kNothing, kFound, kStopped };
  Outcome ScanAll();
  Outcome ScanPort(unsigned port, const ScanPhase& phase, int stepsOfPhase, int& stepsDone);
  void Publish(unsigned port, uint32_t baudRate, int address);
  void Finish(Outcome outcome);

  const std::vector<unsigned> m_ports;
  const int m_retries;
  ITransactionHistory* const m_history;
  ScanSnapshot m_snapshot;  // under WorkerLock()
};
