#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <string_view>

// The fuzz input read front to back. Past its end every number reads 0 and every run is
// empty, so a harness never has to check what is left before taking it; seeds stay plain
// byte strings that a person can write down field by field.
class CFuzzInput {
 public:
  explicit CFuzzInput(std::span<const uint8_t> bytes) : m_rest(bytes) {}

  bool Empty() const { return m_rest.empty(); }
  std::span<const uint8_t> Rest() const { return m_rest; }

  uint8_t Byte() { return Empty() ? 0 : Take(1).front(); }
  // Big-endian, as on the wire.
  uint16_t U16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  // Up to count bytes: fewer when the input ends first.
  std::span<const uint8_t> Take(std::size_t count) {
    const auto taken = m_rest.first(std::min(count, m_rest.size()));
    m_rest = m_rest.subspan(taken.size());
    return taken;
  }
  std::string_view TakeText(std::size_t count) {
    const auto taken = Take(count);
    return {reinterpret_cast<const char*>(taken.data()), taken.size()};
  }

 private:
  std::span<const uint8_t> m_rest;
};

// A broken property of the code under test: abort, so that libFuzzer keeps the input.
inline void FuzzCheck(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}
