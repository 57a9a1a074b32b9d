#pragma once

#include <chrono>

// What the recorder and the motor model see of the rest of the simulated drive.
class ISimDriveState {
 public:
  virtual ~ISimDriveState() = default;
  // The PDID's present value as a number (integers converted), 0 for unknown PDIDs.
  virtual double Parameter(int pdid) const = 0;
  // Stores a measured value (velocity, position, current, bus voltage...) into its PDID,
  // converted to the PDID's type.
  virtual void SetMeasured(int pdid, double value) = 0;
  virtual bool IsEnabled() const = 0;
  virtual int OperatingMode() const = 0;
};

using SimClock = std::chrono::steady_clock;
