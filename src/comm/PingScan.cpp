/*
 * Searches for a drive that answers "Ping" by trying every address in each phase's range, port by
 * port. ScanAll walks kScanPhases and hands each port to ScanPort. Publish records every try in
 * m_snapshot, and Finish marks the end of the scan. The window copies the snapshot through
 * Snapshot() and turns it into field texts with ScanDisplayTexts.
 */
#include "comm/PingScan.h"

#include <utility>

#include "comm/DriveApi.h"
#include "comm/PortDevices.h"
#include "params/PDIDValue.h"

ScanFieldTexts ScanDisplayTexts(const ScanSnapshot& snapshot) {
  // Checked before the port test, so a scan that was stopped also shows "?" in every field.
  if (snapshot.ended && !snapshot.found) return {"?", "?", "?"};
  if (snapshot.port < 0) return {};
  return {PortDevices().DisplayName(snapshot.port), std::to_string(snapshot.baudRate), std::to_string(snapshot.address)};
}

CPingScanTask::CPingScanTask(std::vector<unsigned> ports, int retries, ITransactionHistory* history)
    : m_ports(std::move(ports)), m_retries(retries), m_history(history) {}

ScanSnapshot CPingScanTask::Snapshot() const {
  CMutexLock lock(WorkerLock());
  return m_snapshot;
}

void CPingScanTask::Run() { Finish(ScanAll()); }

CPingScanTask::Outcome CPingScanTask::ScanAll() {
  for (const ScanPhase& phase : kScanPhases) {
    // Each phase gets its own share of the bar; the last phase has share 0, which takes the rest.
    SetProgressRange(phase.progressPercent);
    // With 3 ports, phase 0 covers 11 addresses (0 to 10), so stepsOfPhase is 33.
    const int addresses = phase.lastAddress - phase.firstAddress + 1;
    const int stepsOfPhase = static_cast<int>(m_ports.size()) * addresses;
    // The counter is shared across ports by reference. With 3 ports, address 0 on the second port
    // is step 12 of 33.
    int stepsDone = 0;
    for (const unsigned port : m_ports)
      if (const Outcome outcome = ScanPort(port, phase, stepsOfPhase, stepsDone); outcome != Outcome::kNothing)
        return outcome;
  }
  return Outcome::kNothing;
}

CPingScanTask::Outcome CPingScanTask::ScanPort(unsigned port, const ScanPhase& phase, int stepsOfPhase, int& stepsDone) {
  const int portNumber = static_cast<int>(port);
  // One drive per port and speed: the port is opened once and stays open across addresses.
  CDriveApi drive(portNumber, phase.baudRate, 0, m_retries, CDriveApi::Waits{0, 0, 0});
  drive.SetHistory(m_history);
  for (int address = phase.firstAddress; address <= phase.lastAddress; ++address) {
    // The step is counted before the stop check, so the bar already includes the address about to
    // be tried.
    ++stepsDone;
    SetProgressFraction(static_cast<double>(stepsDone) / stepsOfPhase);
    if (IsStopRequested()) return Outcome::kStopped;
    // Published before the try, so on success the snapshot still names the address that answered.
    Publish(port, phase.baudRate, address);
    CDriveLock lock(drive);
    drive.SetSlaveAddress(static_cast<uint8_t>(address));
    // A failed connect skips only this address, and the next address tries to connect again.
    if (!drive.Connect()) continue;
    CPDIDValue value;
    if (drive.ReadPDIDByName("Ping", value)) return Outcome::kFound;
  }
  return Outcome::kNothing;
}

void CPingScanTask::Publish(unsigned port, uint32_t baudRate, int address) {
  CMutexLock lock(WorkerLock());
  m_snapshot.port = static_cast<int>(port);
  m_snapshot.baudRate = static_cast<int>(baudRate);
  m_snapshot.address = address;
}

void CPingScanTask::Finish(Outcome outcome) {
  CMutexLock lock(WorkerLock());
  m_snapshot.ended = true;
  // found and stopped cannot both be set, because each compares against a different outcome.
  m_snapshot.found = outcome == Outcome::kFound;
  m_snapshot.stopped = outcome == Outcome::kStopped;
}
