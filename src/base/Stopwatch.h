#pragma once

#include <chrono>
#include <cstdint>

// Microsecond stopwatch on the monotonic clock; timing of one transaction attempt.
class Stopwatch {
 public:
  Stopwatch() { Start(); }
  void Start() { m_start = std::chrono::steady_clock::now(); }
  int64_t ElapsedMicroseconds() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};
