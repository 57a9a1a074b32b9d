#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "comm/DriveCommPortApi.h"
#include "comm/ExchangePriority.h"
#include "comm/Marshall.h"
#include "base/Stopwatch.h"
#include "params/WaitCallback.h"

// Request/response channel to one Modbus RTU slave over the port: frames, sends, gathers
// the answer by its expected length, validates, classifies exceptions, retries, and reports
// every frame to OnTransaction.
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
  void SendFrame(std::span<const uint8_t> request, std::string_view description);
  int ReceiveFrame(std::span<const uint8_t> request, std::span<uint8_t> buffer, size_t fixedLength,
                   size_t lengthFieldSize, int waitMs, std::string_view description);
  int Record(std::span<const uint8_t> buffer, size_t count, std::string_view description, int status);
  size_t AwaitFirstBytes(std::span<uint8_t> head, int waitMs, bool& aborted);
  int ClassifyUnexpected(std::span<uint8_t> buffer, size_t count, std::string_view description);
  int ReadRejectionBlock(std::span<const uint8_t> head, std::string_view description);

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
