/*
 * Start opens and starts the line only once, and destruction interrupts the drive's pending answer
 * before stopping the line.
 */
#include "sim/SimulatedDrive.h"

#include <utility>

CSimulatedDrive::CSimulatedDrive(SimDriveOptions drive, SimLineOptions line)
    : m_drive(std::move(drive)), m_line(m_drive, std::move(line)) {}

CSimulatedDrive::~CSimulatedDrive() {
  m_drive.Interrupt();
  m_line.Stop();
}

bool CSimulatedDrive::Start() {
  if (m_started) return true;
  if (!m_line.Open()) return false;
  m_line.Start();
  m_started = true;
  return true;
}

bool CSimulatedDrive::Link(const std::string& path) { return m_line.Link(path); }
