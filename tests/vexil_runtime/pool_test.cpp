// The thread pool: reuse of idle workers, task names, waiting for tasks.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/native_thread.h"
#include "support.h"
#include "vexil/threads/pool.h"

namespace {

using namespace vexrt_test;
using vexil::internals::thread_pool;
using vexil::internals::thread_t;

// A worker returns to the idle list before its task's wait returns, so a second task runs on the
// same thread. Two tasks blocked at once need two workers.
TEST(ThreadPool, IdleWorkerIsReusedAndBusyOnesAreNot) {
  thread_pool::pointer pool(new thread_pool());
  std::atomic<unsigned> first{0}, second{0};
  auto task = pool->run(work([&first] { first = lumero::platform::current_thread_id(); }), "first");
  ASSERT_TRUE(task.wait(thread_t::INFINITE));
  EXPECT_EQ(pool->idle_count(), 1u);  // back in the list before the wait returned
  ASSERT_TRUE(pool->run(work([&second] { second = lumero::platform::current_thread_id(); }), "second")
                  .wait(thread_t::INFINITE));
  EXPECT_EQ(first.load(), second.load());

  // release holds both tasks inside the pool until on(), so no worker is idle when the second run
  // starts.
  vexil::internals::trigger_t release(true);
  std::atomic<unsigned> a{0}, b{0};
  auto one = pool->run(work([&] {
                         a = lumero::platform::current_thread_id();
                         release.wait(thread_t::INFINITE);
                       }),
                       "a");
  auto two = pool->run(work([&] {
                         b = lumero::platform::current_thread_id();
                         release.wait(thread_t::INFINITE);
                       }),
                       "b");
  // wait(0) only polls: false while the task is still blocked.
  EXPECT_FALSE(one.wait(0));
  release.on();
  ASSERT_TRUE(one.wait(thread_t::INFINITE));
  ASSERT_TRUE(two.wait(thread_t::INFINITE));
  EXPECT_NE(a.load(), b.load());
  // Both workers are back in the idle list once their tasks finish.
  EXPECT_EQ(pool->idle_count(), 2u);
}

TEST(ThreadPool, WorkerCarriesTheTaskNameWhileItRuns) {
  thread_pool::pointer pool(new thread_pool());
  std::string inside;
  unsigned id = 0;
  auto task = pool->run(work([&] {
                          // Read from inside the task, the worker's name is the task name.
                          inside = thread_t::current()->name();
                          id = lumero::platform::current_thread_id();
                        }),
                        "::vexil::some_task_with_a_long_name");
  ASSERT_TRUE(task.wait(thread_t::INFINITE));
  EXPECT_EQ(inside, "::vexil::some_task_with_a_long_name");
  // Named back before the task's end is announced.
  EXPECT_EQ(system_thread_name(id), "::vexil::thread");
  std::string unnamed;
  // A null task name leaves the worker with the pool's default name.
  ASSERT_TRUE(pool->run(work([&] { unnamed = thread_t::current()->name(); }), nullptr).wait(thread_t::INFINITE));
  EXPECT_EQ(unnamed, "::vexil::thread");
}

TEST(ThreadPool, TaskWaitIsFalseWhileRunningAndTrueEverAfter) {
  thread_pool::pointer pool(new thread_pool());
  vexil::internals::trigger_t release(true);
  auto task = pool->run(work([&release] { release.wait(thread_t::INFINITE); }), "slow");
  EXPECT_FALSE(task.wait(0));
  release.on();
  EXPECT_TRUE(task.wait(thread_t::INFINITE));
  EXPECT_TRUE(task.wait(0));
  // A default-constructed task has nothing to wait for, so wait gives false rather than blocking.
  EXPECT_FALSE(thread_pool::task().wait(0));
}

TEST(ThreadPool, PoolOutlivesItsLastHolderWhileATaskRuns) {
  vexil::internals::trigger_t release(true);
  std::atomic<bool> finished{false};
  thread_pool::task task;
  {
    // Leaving this scope drops the only pointer the test holds while the task still runs.
    thread_pool::pointer pool(new thread_pool());
    task = pool->run(work([&] {
                       release.wait(thread_t::INFINITE);
                       finished = true;
                     }),
                     "last");
  }  // the task's worker holds the pool now
  release.on();
  ASSERT_TRUE(task.wait(thread_t::INFINITE));
  EXPECT_TRUE(finished.load());
}

TEST(ThreadPool, WorkerThatCannotStartGivesAnEmptyTask) {
  thread_pool::pointer pool(new thread_pool());
  std::atomic<int> ran{0};
  // Makes the next worker creation fail. run then returns a task whose wait is false at once, the
  // work never runs, and no idle worker is left. The next run starts a worker normally.
  lumero::platform::testing::fail_next_thread_creation();
  // A wait that could never end would hang here.
  EXPECT_FALSE(pool->run(work([&ran] { ++ran; }), "never").wait(thread_t::INFINITE));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool->idle_count(), 0u);
  EXPECT_TRUE(pool->run(work([&ran] { ++ran; }), "next").wait(thread_t::INFINITE));
  EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadPool, ProcessWidePoolIsOneObject) {
  // instance gives the same pool on every call.
  thread_pool::pointer first = thread_pool::instance();
  thread_pool::pointer second = thread_pool::instance();
  EXPECT_TRUE(first == second);
  std::atomic<bool> ran{false};
  EXPECT_TRUE(first->run(work([&ran] { ran = true; }), "global").wait(thread_t::INFINITE));
  EXPECT_TRUE(ran.load());
}

}  // namespace
