/*
 * Tests CMutex. The holder cannot lock it again, CMutexLock unlocks it at the end of its scope,
 * and another thread blocks until the holder unlocks. Increments made under the lock from four
 * threads add up to the exact total.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "base/Mutex.h"

namespace {

TEST(MutexTest, IsNotReentrantAndScopedLockReleasesIt) {
  CMutex mutex;
  {
    CMutexLock lock(mutex);
    EXPECT_TRUE(mutex.IsHeld());
    EXPECT_FALSE(mutex.TryLock()) << "the holder itself must not get it a second time";
  }
  EXPECT_FALSE(mutex.IsHeld());
  ASSERT_TRUE(mutex.TryLock());
  mutex.Unlock();
}

TEST(MutexTest, OtherThreadWaitsUntilTheHolderUnlocks) {
  CMutex mutex;
  std::latch waiting(1);
  bool acquired = false;  // written by the other thread only under the mutex
  mutex.Lock();
  std::thread other([&] {
    waiting.count_down();
    CMutexLock lock(mutex);
    acquired = true;
  });
  waiting.wait();
  // The other thread may or may not have reached the lock yet. Either way it cannot set acquired
  // while this thread holds the mutex.
  EXPECT_FALSE(acquired);
  mutex.Unlock();
  other.join();
  // join orders the other thread's write before this read.
  EXPECT_TRUE(acquired);
}

TEST(MutexTest, KeepsConcurrentUpdatesWhole) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  CMutex mutex;
  int counter = 0;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // The latch makes all four threads start together, so they contend for the lock.
      start.arrive_and_wait();
      for (int n = 0; n < kIncrements; ++n) {
        CMutexLock lock(mutex);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // With 4 threads of 20000 increments, any lost update would leave the count below 80000.
  EXPECT_EQ(counter, kThreads * kIncrements);
}

}  // namespace
