#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "comm/DriveCommPortApi.h"
#include "comm/ExchangePriority.h"
#include "comm/Marshall.h"
#include "base/Stopwatch.h"
#include "params/WaitCallback.h"

// Request/response channel to one Modbus RTU slave over the port: frames, sends, gathers
// the answer by its expected length, validates, classifies exceptions, retries, and reports
// every frame to OnTransaction.
//
// A read answer carries no register number, so an answer that comes after its attempt timed
// out would pass for the answer to the next request. Every attempt left without its answer
// is therefore remembered, and before the next request to that address the line is drained
// until those answers have come or can no longer come; an answer seen that late makes the
// wait for answers grow (bounded), announced once through the notice sink.
class CDriveModbusApi : public CDriveCommPortApi, public CMarshall {
 public:
  static constexpr size_t kFrameBufferSize = 256;
  static constexpr size_t kMaxRequestLength = kFrameBufferSize - 2;
  enum Direction { kReceived = 0, kSent = 1 };

  CDriveModbusApi(int portNumber, uint32_t baudRate, uint8_t slaveAddress, int retries);

  // Sends request (without CRC) and gathers the answer into response. The answer is fixed
  // bytes long including its CRC when lengthFieldSize is 0; otherwise fixed header bytes,
  // a 1- or 2-byte length N, N data bytes and the CRC. waitMs > 0 keeps waiting that long
  // for the first byte. Returns the status code.
  int Transact(std::span<const uint8_t> request, std::span<uint8_t> response, int fixedLength,
               int lengthFieldSize, int waitMs, std::string_view description);

  void SetWaitCallback(WaitCallback callback, void* context) {
    m_waitCallback = callback;
    m_waitContext = context;
  }
  void SetSingleAttempt() { m_singleAttempt = true; }
  // Receives one line of text when the line turns out slower than the wait for answers.
  void SetNoticeSink(std::function<void(const std::string&)> sink) { m_noticeSink = std::move(sink); }
  // How long an answer's first byte is waited for beyond the line's own time-out; grows when
  // answers come late.
  int ExtraAnswerWaitMs() const { return m_extraWaitMs; }
  // Attempts whose answers may still arrive (for tests and diagnostics).
  int UnansweredAttempts() const { return m_late.count; }
  // The address of the last whole answer that came from another slave than the one asked.
  uint8_t OtherAnswerAddress() const { return m_otherAddress; }

  static uint16_t ComputeCrc(std::span<const uint8_t> bytes);

  uint8_t SlaveAddress() const { return m_slaveAddress; }
  // Moves to another slave on the same port (the scan tries each address in turn).
  void SetSlaveAddress(uint8_t address) { m_slaveAddress = address; }
  int Retries() const { return m_retries; }
  int AttemptIndex() const { return m_attemptIndex; }
  // The whole frame of the last "enable drive rejected" answer, with its data block.
  std::span<const uint8_t> LastRejectionFrame() const {
    return std::span(m_rejection).first(m_rejectionLength);
  }

 protected:
  virtual void OnTransaction(std::span<const uint8_t> frame, std::string_view description,
                             int direction, int64_t elapsedUs, int attemptIndex, int status) = 0;

 private:
  using Clock = std::chrono::steady_clock;

  // The attempts of one address whose answers have not come (yet).
  struct LateAnswers {
    int count = 0;
    uint8_t address = 0;
    size_t frameLength = 0;  // of each answer; 0 when its length is not known in advance
    Clock::time_point lastSent{};
  };

  void SendFrame(std::span<const uint8_t> request, std::string_view description);
  int ReceiveFrame(std::span<const uint8_t> request, std::span<uint8_t> buffer, size_t fixedLength,
                   size_t lengthFieldSize, int waitMs, std::string_view description);
  int Record(std::span<const uint8_t> buffer, size_t count, std::string_view description, int status);
  size_t AwaitFirstBytes(std::span<uint8_t> head, size_t answerLength, int waitMs, bool& aborted);
  int Classify(std::span<const uint8_t> request, std::span<uint8_t> buffer, size_t count, size_t need,
               std::string_view description);
  int ReadRejectionBlock(std::span<const uint8_t> head, std::string_view description);
  void NoteAttempt(std::span<const uint8_t> request, size_t frameLength, int result);
  bool DiscardLateAnswers(uint8_t address, std::string_view description);
  bool ClearLine(uint8_t address, std::string_view description);
  void DiscardBrokenFrame();
  void GrowAnswerWait(int latencyMs);
  int LateWindowMs() const;

  LateAnswers m_late;
  uint8_t m_otherAddress = 0;
  int m_extraWaitMs = 0;
  int m_longestLatencyMs = 0;
  bool m_lateNoticeGiven = false;
  std::function<void(const std::string&)> m_noticeSink;

  int m_attemptIndex = 0;
  bool m_singleAttempt = false;
  Stopwatch m_stopwatch;
  WaitCallback m_waitCallback = nullptr;
  void* m_waitContext = nullptr;
  bool m_waitAborted = false;
  int m_retries;
  uint8_t m_slaveAddress;
  CExchangePriority m_priority;
  std::array<uint8_t, kFrameBufferSize> m_sendBuffer{};
  std::array<uint8_t, kFrameBufferSize> m_rejection{};
  size_t m_rejectionLength = 0;
};
