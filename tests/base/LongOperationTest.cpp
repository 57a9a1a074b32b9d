/*
 * Tests the process-wide long-operation state. IsLongOperationActive stays true while any Enter is
 * unmatched, whether that Enter came from CLongOperationScope objects or from bare Enter and Leave
 * calls. Ending an inner scope does not end an outer one. A stray Leave must not hide a later
 * operation. Many threads entering and leaving together must keep the count exact.
 */
#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "base/LongOperation.h"

namespace {

TEST(LongOperationTest, ActiveWhileAnyScopeLives) {
  EXPECT_FALSE(IsLongOperationActive());
  // An empty optional holds no scope, so nothing is entered until emplace.
  std::optional<CLongOperationScope> dialog;  // entered only when Start is pressed
  EXPECT_FALSE(IsLongOperationActive());
  dialog.emplace();
  {
    CLongOperationScope taskProgress;
    EXPECT_TRUE(IsLongOperationActive());
  }
  // The inner scope has ended but the dialog's is still alive, so activity is counted and not a
  // single flag.
  EXPECT_TRUE(IsLongOperationActive());
  dialog.reset();
  EXPECT_FALSE(IsLongOperationActive());
}

TEST(LongOperationTest, StrayLeaveDoesNotHideALaterOperation) {
  // This Leave has no matching Enter. The scope that follows must still show as active, so such a
  // Leave may not push the count below zero.
  LeaveLongOperation();
  CLongOperationScope operation;
  EXPECT_TRUE(IsLongOperationActive());
}

TEST(LongOperationTest, CountsExactlyAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPairs = 200000;
  std::latch start(kThreads);
  std::latch allEntered(kThreads);
  std::latch leave(1);
  std::vector<std::thread> threads;
  {
    CLongOperationScope held;  // stays in throughout: a lost increment would end it early
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int n = 0; n < kPairs; ++n) {
          EnterLongOperation();
          LeaveLongOperation();
        }
        // Each thread finishes holding one Enter until leave is released, so activity is checked
        // with eight extra holders besides held.
        EnterLongOperation();
        allEntered.count_down();
        leave.wait();
        LeaveLongOperation();
      });
    }
    allEntered.wait();
    EXPECT_TRUE(IsLongOperationActive());
    leave.count_down();
    for (auto& thread : threads) thread.join();
    // All threads have left by now and only held remains.
    EXPECT_TRUE(IsLongOperationActive());
  }
  EXPECT_FALSE(IsLongOperationActive()) << "a lost decrement would keep the pollers quiet for ever";
}

}  // namespace
