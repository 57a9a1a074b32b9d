#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/WorkerThread.h"
#include "params/PDIDValue.h"

class CDriveBase;

// Watches up to five drive variables for a window: every pass (100 ms) it reads each slot
// whose interval has passed and queues the value; the window takes the values on its timer.
// It leaves the drive alone while a long operation runs, and stops a pass at the first
// failed read so a dropped line costs one time-out, not five.
class CTrackingTask : public CWorkerTask {
 public:
  static constexpr int kSlots = 5;
  static constexpr std::chrono::milliseconds kPassInterval{100};

  // With registerAsPolling the thread asks an online drive to keep its exchanges out of the
  // history, as every polling thread does.
  CTrackingTask(CDriveBase& drive, bool registerAsPolling) : m_drive(drive), m_registerAsPolling(registerAsPolling) {}

  // Slot 1..5; an unknown PDID name leaves the slot empty. Empties the slot's queue.
  void AddTracked(int slot, int pdid, std::chrono::milliseconds interval);
  bool AddTracked(int slot, std::string_view name, std::chrono::milliseconds interval);
  void RemoveTracked(int slot);
  // The oldest queued value of the slot, or none.
  std::optional<CPDIDValue> TakeTracked(int slot);

  // One pass now, for the thread and for tests.
  void Pass(std::chrono::steady_clock::time_point now);

 protected:
  void Run() override;

 private:
  struct Slot {
    int pdid = 0;
    std::chrono::milliseconds interval{0};
    std::optional<std::chrono::steady_clock::time_point> lastRead;
    std::deque<CPDIDValue> values;
  };
  // Bounds a queue that no window takes from, so a forgotten slot cannot grow for ever.
  static constexpr size_t kMaxQueued = 100;
  static bool ValidSlot(int slot) { return slot >= 1 && slot <= kSlots; }

  CDriveBase& m_drive;
  const bool m_registerAsPolling;
  std::array<Slot, kSlots> m_slots;  // under WorkerLock()
};
