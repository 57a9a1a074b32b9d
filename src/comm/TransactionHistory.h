#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Where the online drive reports every frame it sends and every outcome it receives. The
// communication history implements it; tests record into a list.
class ITransactionHistory {
 public:
  virtual ~ITransactionHistory() = default;
  virtual void Record(std::span<const uint8_t> frame, std::string_view description, int direction,
                      int64_t elapsedUs, int attemptIndex, int status, int32_t recordTag) = 0;
  // Frames of this tag (a polling thread) are not recorded.
  virtual void AddUnloggedTag(int32_t tag) = 0;
  // The thread ended: a later thread that gets its id is recorded again.
  virtual void RemoveUnloggedTag(int32_t /*tag*/) {}
};
