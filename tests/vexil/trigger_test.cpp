/*
 * Checks trigger_t, an event that is either manual-reset or automatic-reset. on signals it and off
 * clears it. wait takes a timeout in milliseconds and returns whether the trigger was signalled,
 * with 0 as a poll and INFINITE as no limit. A manual trigger stays signalled through any number
 * of waits, while an automatic one is consumed by the single wait it releases.
 */
#include "vexil/threads/trigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vexil::internals::trigger_t;

TEST(Trigger, WaitZeroOnUnsignalledReturnsFalseAtOnce) {
  for (const bool manual : {true, false}) {
    trigger_t trigger(manual);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(trigger.wait(0));
    // The 5 s bound is loose on purpose: it only shows that wait(0) does not block.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(Trigger, ManualResetStaysSignalledUntilOff) {
  trigger_t trigger(true);
  EXPECT_TRUE(trigger.on());
  // on returns true even when the trigger is already signalled, and waits on a manual trigger do
  // not clear it.
  EXPECT_TRUE(trigger.on());
  EXPECT_TRUE(trigger.wait(0));
  EXPECT_TRUE(trigger.wait(0));
  EXPECT_TRUE(trigger.off());
  EXPECT_FALSE(trigger.wait(0));
}

TEST(Trigger, AutomaticResetIsConsumedByOneWait) {
  trigger_t trigger(false);
  EXPECT_TRUE(trigger.on());
  EXPECT_TRUE(trigger.wait(0));
  EXPECT_FALSE(trigger.wait(0));
}

TEST(Trigger, FiniteWaitTimesOut) {
  trigger_t trigger(true);
  const auto start = std::chrono::steady_clock::now();
  // An unsignalled 50 ms wait returns false, and not before 50 ms have passed.
  EXPECT_FALSE(trigger.wait(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Trigger, InfiniteWaiterIsReleasedByOnFromAnotherThread) {
  trigger_t trigger(true);
  std::atomic<bool> released{false};
  std::thread waiter([&] { released = trigger.wait(trigger_t::INFINITE); });
  // The sleep gives the waiter time to block before on is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(trigger.on());
  waiter.join();
  EXPECT_TRUE(released);
}

TEST(Trigger, OneOnOfAutomaticTriggerReleasesExactlyOneOfTwoWaiters) {
  trigger_t trigger(false);
  std::atomic<int> released{0};
  auto wait_long = [&] {
    if (trigger.wait(trigger_t::INFINITE)) ++released;
  };
  std::thread first(wait_long), second(wait_long);
  EXPECT_TRUE(trigger.on());
  // The second release only comes from the second on below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls until the first release, then waits 100 ms more so that a wrong second release would
  // have time to show.
  while (released.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(released.load(), 1);
  EXPECT_FALSE(trigger.wait(0));  // the signal was consumed
  // The second on releases the remaining waiter, so both joins can finish.
  EXPECT_TRUE(trigger.on());
  first.join();
  second.join();
  EXPECT_EQ(released.load(), 2);
}

}  // namespace
