#pragma once

#include <string>

#include "sim/SimDrive.h"
#include "sim/SimLine.h"

// A simulated drive serving on a pseudo-terminal of its own, for tests and the programs:
// the drive and its line, started together and stopped together.
class CSimulatedDrive {
 public:
  explicit CSimulatedDrive(SimDriveOptions drive = {}, SimLineOptions line = {});
  // Stops serving, ending any answer the drive is still working on, and joins the line.
  ~CSimulatedDrive();
  CSimulatedDrive(const CSimulatedDrive&) = delete;
  CSimulatedDrive& operator=(const CSimulatedDrive&) = delete;

  // Creates the pseudo-terminal and starts answering on it; false with errno in
  // LastError() when the terminal cannot be made.
  bool Start();
  // A symbolic link to the device, removed again on destruction.
  bool Link(const std::string& path);
  const std::string& DevicePath() const { return m_line.DevicePath(); }
  int LastError() const { return m_line.LastError(); }

  CSimDrive& Drive() { return m_drive; }
  CSimLine& Line() { return m_line; }

 private:
  CSimDrive m_drive;
  CSimLine m_line;  // after the drive: it answers through it, so it goes first
  bool m_started = false;
};
