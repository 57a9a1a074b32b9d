/*
 * Posts five actions to a task-driven queue and polls Pending until the queue's thread has run
 * them all, then runs the handed-back replies on the test's thread. An action that returns nullptr
 * leaves no reply, so action 2 runs but is never seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ops/DriveActionQueue.h"

namespace {

TEST(DriveActionQueue, RunsActionsInOrderAndHandsBackTheirReplies) {
  auto queue = StartTask<CDriveActionQueue>();
  std::vector<int> ran;   // touched by the queue's thread only
  std::vector<int> seen;  // by the test's thread only
  for (int i = 0; i < 5; ++i)
    queue->Post([&ran, &seen, i]() -> CDriveActionQueue::Reply {
      ran.push_back(i);
      if (i == 2) return nullptr;  // nothing to show
      return [&seen, i] { seen.push_back(i); };
    });
  // Waits at most 400 × 5 ms = 2 s before the assertion below gives up.
  for (int tries = 0; tries < 400 && queue->Pending() > 0; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(queue->Pending(), 0u);
  for (auto& reply : queue->TakeReplies()) reply();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3, 4}));
  // Replies are handed back once: a second TakeReplies finds nothing.
  EXPECT_TRUE(queue->TakeReplies().empty());
}

}  // namespace
