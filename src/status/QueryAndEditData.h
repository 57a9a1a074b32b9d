#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerThread.h"
#include "params/PDIDValue.h"

class CDriveApi;

// What a get or put shows: the result text and, for a get, the value field.
struct QueryResult {
  bool ok = false;
  std::string text;
  std::string value;
};

// "1017" or "DPoles" (any case) to a PDID number 1..1999; nothing otherwise.
std::optional<int> PdidFromText(std::string_view text);

// A PDID's type: the drive's own description first, then the built-in table.
uint32_t QueryTypeOf(CDriveApi& drive, int pdid);

// The three lines after the raw bytes, by the table type: interpretation, value field, type
// description. Types outside 1..7 give nothing.
struct TypeInterpretation {
  std::string line;
  std::string value;
  std::string description;
};
std::optional<TypeInterpretation> InterpretValue(const CPDIDValue& value, uint32_t type);

// Connects and reads under the drive's lock; portNumber is shown when the port cannot be opened.
QueryResult QueryGet(CDriveApi& drive, int portNumber, int pdid);

// The whole text must be one number of the type and fit it: "12x", "", "300" for a byte and
// "nan" are refused with a reason, and nothing is written.
bool ParseValueStrictly(uint32_t type, std::string_view text, CPDIDValue& value, std::string& reason);

// Parses strictly, then writes under the drive's lock.
QueryResult QueryPut(CDriveApi& drive, int pdid, std::string_view text);

// "Unassigned", or "NAME (N)".
std::string PresetLabel(int pdid);

// ---- Tracking: up to three PDIDs read at their own rates ----

struct TrackSlot {
  int pdid = 0;  // 0: unused
  double rateHz = 10.0;
  bool enabled = false;
};

struct TrackSample {
  int slot = 0;
  double seconds = 0.0;  // since the tracker started
  double value = 0.0;
  std::string text;
  bool ok = false;
};

// Reads each enabled slot's PDID whenever its period is due, one exchange per lock, and leaves
// the drive alone while a long operation runs. Samples wait in a bounded queue for the window's
// timer; the newest text per slot is kept as well.
class CPdidTracker : public CWorkerTask {
 public:
  static constexpr size_t kSlots = 3;
  static constexpr double kLowestRateHz = 0.1;
  static constexpr double kHighestRateHz = 50.0;
  static constexpr size_t kMaxQueued = 4096;

  CPdidTracker(CDriveApi& drive, std::array<TrackSlot, kSlots> slots);

  void SetSlots(const std::array<TrackSlot, kSlots>& slots);
  std::vector<TrackSample> TakeSamples();

 protected:
  void Run() override;

 private:
  CDriveApi& m_drive;
  std::array<TrackSlot, kSlots> m_slots;  // under WorkerLock()
  std::deque<TrackSample> m_queue;        // under WorkerLock()
};
