#include "base/LongOperation.h"

#include <atomic>

namespace {

// Constant-initialised and trivially destroyed: static objects may use it in their
// constructors and destructors alike.
constinit std::atomic<int> g_longOperations{0};

}  // namespace

void EnterLongOperation() { g_longOperations.fetch_add(1, std::memory_order_acq_rel); }

void LeaveLongOperation() {
  int count = g_longOperations.load(std::memory_order_acquire);
  while (count > 0 &&
         !g_longOperations.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
}

bool IsLongOperationActive() { return g_longOperations.load(std::memory_order_acquire) > 0; }
