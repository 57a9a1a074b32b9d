#pragma once

#include <cstdint>
#include <string>

#include "comm/TransactionHistory.h"
#include "base/WorkerThread.h"

// "Test Communications": one ping through a temporary online drive, so the operator can try
// a port, speed and address before making them the tool's settings.
struct PingRequest {
  int port = 0;
  // Empty: the port number's mapped device.
  std::string devicePath;
  uint32_t baudRate = 38400;
  int address = 0;
  int retries = 3;
};

struct PingResult {
  bool success = false;
  bool portOpened = false;
  // Status code of the ping read; 0 when the port could not be opened.
  int status = 0;
  // The text for the "Test Result" field.
  std::string text;
  // What to do about a port that would not open (permissions, busy); empty otherwise.
  std::string advice;
};

inline constexpr int kPingMinAddress = 0;
inline constexpr int kPingMaxAddress = 255;

// Opens the port, reads "Ping" once and closes the port again. Blocks for up to the retries
// times the answer time-out: windows run it on a worker (CPingTask).
PingResult TestCommunications(const PingRequest& request, ITransactionHistory* history);

// The test on a worker thread; the result is read once Progress() reaches 1000, and its text
// is also the worker's status text.
class CPingTask : public CWorkerTask {
 public:
  CPingTask(PingRequest request, ITransactionHistory* history);
  PingResult Result() const;

 protected:
  void Run() override;

 private:
  const PingRequest m_request;
  ITransactionHistory* const m_history;
  PingResult m_result;  // under WorkerLock()
};
