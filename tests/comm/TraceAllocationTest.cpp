// Recording a frame must not allocate: it happens inside every exchange, on every thread.
// This file replaces the global operator new of the comm test program to count the
// allocations made by the counting thread while counting is switched on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "comm/StatusCodes.h"
#include "comm/Trace.h"

namespace {
thread_local bool t_counting = false;
thread_local int t_allocations = 0;

void* CountedAllocation(std::size_t size) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* CountedAllocationOrThrow(std::size_t size) {
  if (void* memory = CountedAllocation(size)) return memory;
  throw std::bad_alloc();
}
}  // namespace

// The whole unaligned family is replaced, so that every pointer is freed by the family that
// allocated it (sanitizers check that pairing).
void* operator new(std::size_t size) { return CountedAllocationOrThrow(size); }
void* operator new[](std::size_t size) { return CountedAllocationOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
// Kept out of line: inlined into callers, the free() would look to the compiler like a
// mismatch with the operator new it sees there.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

class CountAllocations {
 public:
  CountAllocations() {
    t_allocations = 0;
    t_counting = true;
  }
  ~CountAllocations() { t_counting = false; }
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  int Count() const { return t_allocations; }
};

TEST(TraceAllocation, RecordingAllocatesNothing) {
  CTrace trace(8);
  trace.AddUnloggedTag(99);
  const std::vector<uint8_t> frame(300, 0xAB);
  const std::string description(60, 'd');  // cut on the way in
  {
    const CountAllocations counter;
    for (int i = 0; i < 100; ++i) {  // turns the ring many times over
      trace.Record(frame, description, 1, 0, 0, status::kRequestSent, 1);
      trace.Record(frame, description, 0, 1234, 0, status::kSuccess, 1);
      trace.Record(frame, description, 1, 0, 0, status::kRequestSent, 99);
    }
    EXPECT_EQ(counter.Count(), 0);
  }
  EXPECT_EQ(trace.Kept().end, 200);

  const CountAllocations counter;
  TraceRow row;
  ASSERT_TRUE(trace.FormatRow(199, false, row));
  EXPECT_GT(counter.Count(), 0) << "the counter sees allocations at all";
}

}  // namespace
