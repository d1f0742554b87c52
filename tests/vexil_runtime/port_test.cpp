// The completion port and its coroutines.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "support.h"
#include "vexil/system/traits.h"
#include "vexil/threads/supervisor.h"
#include "vexil/threads/trigger.h"

namespace {

using namespace vexrt_test;
using vexil::internals::thread_t;
using vexil::internals::trigger_t;

// What one delegate call saw, plus a trigger set when it arrived, so the test thread can wait for
// the delivery.
struct delivery {
  vexil::io_coresult result{};
  std::string worker;
  trigger_t arrived{false};
};

vexil::io_routine record_into(delivery& into) {
  // Captures into by reference, so into must outlive every delivery. The worker name is empty when
  // the calling thread is not a framework thread.
  return vexil::io_routine([&into](const vexil::io_coresult result) {
    into.result = result;
    into.worker = thread_t::current() ? thread_t::current()->name() : "";
    into.arrived.on();
  });
}

// Only its address is used, as a handle; nothing reads or writes the int.
int g_handle;

TEST(CompletionPort, InvokeDeliversTheRecordOnANamedWorker) {
  delivery got;
  vexil::io_coroutine coroutine;
  // A concurrency of 2 starts exactly two workers.
  ASSERT_TRUE(coroutine.subscribe(&g_handle, record_into(got), 2));
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 2u);
  // The pointer is only passed through and compared, never dereferenced.
  auto* record = reinterpret_cast<vexil::OVERLAPPED*>(0x1234);
  ASSERT_TRUE(coroutine.invoke(record));
  ASSERT_TRUE(got.arrived.wait(trigger_t::INFINITE));
  EXPECT_EQ(got.result.overlapped, record);
  // A record posted by invoke arrives with zero bytes and no error.
  EXPECT_EQ(got.result.bytes, 0u);
  EXPECT_EQ(got.result.error, 0u);
  EXPECT_EQ(got.worker, "::vexil::io_completion_port");
  coroutine.unsubscribe();
  // Every worker was joined and the port closed.
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

TEST(CompletionPort, ZeroConcurrencyStartsTwoWorkersPerUsableProcessor) {
  delivery got;
  vexil::io_coroutine coroutine;
  ASSERT_TRUE(coroutine.subscribe(&g_handle, record_into(got), 0));
  // Zero concurrency uses default_port_workers, which must not exceed twice the physical core
  // count.
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), vexil::internals::default_port_workers());
  EXPECT_LE(vexil::internals::default_port_workers(), 2 * vexil::system_traits::cpu().physical);
  coroutine.unsubscribe();
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
  // Restricted to one processor: two workers, whatever the processor reports of itself.
  std::thread([] {
    // Pins this thread to one core; the worker count then follows the processors the thread may
    // use, giving two.
    ASSERT_TRUE(vexil::thread_affinity::change(vexil::thread_affinity::first_core()));
    delivery one;
    vexil::io_coroutine restricted;
    ASSERT_TRUE(restricted.subscribe(&g_handle, record_into(one), 0));
    EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 2u);
    restricted.unsubscribe();
  }).join();
}

TEST(CompletionPort, SubscribingAgainAfterUnsubscribeWorks) {
  // Each round unsubscribes through the coroutine's destructor or closes the port otherwise; the
  // second round shows a new subscription reopens it.
  for (int round = 0; round < 2; ++round) {
    delivery got;
    vexil::io_coroutine coroutine;
    ASSERT_TRUE(coroutine.subscribe(&g_handle, record_into(got), 1));
    // A null record still reaches the delegate.
    ASSERT_TRUE(coroutine.invoke(nullptr));
    EXPECT_TRUE(got.arrived.wait(trigger_t::INFINITE));
  }
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

TEST(CompletionPort, TwoSubscriptionsShareThePortUntilTheLastEnds) {
  int other_handle = 0;
  delivery first, second;
  vexil::io_coroutine one, two;
  ASSERT_TRUE(one.subscribe(&g_handle, record_into(first), 1));
  ASSERT_TRUE(two.subscribe(&other_handle, record_into(second), 1));
  // Unsubscribing one leaves the port open for the other; only the last unsubscribe stops the
  // workers.
  one.unsubscribe();
  ASSERT_TRUE(two.invoke(nullptr));
  EXPECT_TRUE(second.arrived.wait(trigger_t::INFINITE));
  // first's delegate was never called, since only two posted.
  EXPECT_FALSE(first.arrived.wait(0));
  two.unsubscribe();
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

TEST(CompletionPort, UnsubscribeFromInsideTheDelegateStopsThePortLater) {
  static trigger_t done(true);  // signalled by a worker nobody joins here
  vexil::io_coroutine coroutine;
  // The delegate unsubscribes from its own worker, which a stop cannot join there.
  ASSERT_TRUE(coroutine.subscribe(&g_handle, vexil::io_routine([&](const vexil::io_coresult) {
                                    coroutine.unsubscribe();
                                    done.on();
                                  }),
                                  1));
  ASSERT_TRUE(coroutine.invoke(nullptr));
  ASSERT_TRUE(done.wait(trigger_t::INFINITE));
  // The stop runs on the pool; a new subscription after it starts a fresh port.
  for (int i = 0; i < 1000 && vexil::io_completion_port::instance().worker_count() != 0; ++i)
    trigger_t(false).wait(5);
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

TEST(CompletionPort, UnsubscribeWaitsForADelegateThatStillPostsMeanwhile) {
  scoped_presenter sink;  // a post after the port went is reported
  trigger_t entered(true), stopping(true);
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  vexil::io_coroutine coroutine;
  // Only the first call blocks and posts again. Any later call, such as for the second post,
  // returns at once.
  ASSERT_TRUE(coroutine.subscribe(&g_handle, vexil::io_routine([&](const vexil::io_coresult) {
                                    if (calls++ > 0) return;
                                    entered.on();
                                    stopping.wait(trigger_t::INFINITE);
                                    // Gives the owner time to be inside the stop, waiting for this worker.
                                    trigger_t(false).wait(50);
                                    // Posts through the port instance directly while the owner is
                                    // inside unsubscribe. unsubscribe must wait for this worker,
                                    // so finished is true once it returns.
                                    vexil::io_completion_port::instance().invoke(&g_handle, nullptr);
                                    finished = true;
                                  }),
                                  1));
  ASSERT_TRUE(coroutine.invoke(nullptr));
  ASSERT_TRUE(entered.wait(trigger_t::INFINITE));
  stopping.on();
  coroutine.unsubscribe();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

TEST(CompletionPort, StopLeftToThePoolSparesASubscriptionMadeMeanwhile) {
  // Touched by a worker that the test does not join.
  static trigger_t unsubscribed(true), resubscribed(true);
  vexil::io_coroutine first;
  // This delegate unsubscribes and leaves a stop to run later. The second subscription is made
  // before that stop runs.
  ASSERT_TRUE(first.subscribe(&g_handle, vexil::io_routine([&](const vexil::io_coresult) {
                                first.unsubscribe();
                                unsubscribed.on();
                                resubscribed.wait(trigger_t::INFINITE);
                              }),
                              1));
  ASSERT_TRUE(first.invoke(nullptr));
  ASSERT_TRUE(unsubscribed.wait(trigger_t::INFINITE));
  int other_handle = 0;
  delivery got;
  vexil::io_coroutine second;
  ASSERT_TRUE(second.subscribe(&other_handle, record_into(got), 1));
  resubscribed.on();
  // Time for the stop the first delegate left behind to run.
  trigger_t(false).wait(100);
  auto* record = reinterpret_cast<vexil::OVERLAPPED*>(0x5678);
  ASSERT_TRUE(second.invoke(record));
  ASSERT_TRUE(got.arrived.wait(trigger_t::INFINITE));
  EXPECT_EQ(got.result.overlapped, record);
  // The stop left by first must spare second's port, so second's single worker is still running.
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 1u);
  second.unsubscribe();
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

TEST(CompletionPort, BadCallsAreReportedAndChangeNothing) {
  scoped_presenter sink;
  vexil::io_coroutine coroutine;
  // Invoke before subscribing, a null handle and an empty routine each return false. Each is
  // reported once when check_reports is set, and no worker starts.
  EXPECT_FALSE(coroutine.invoke(nullptr));
  EXPECT_FALSE(coroutine.subscribe(nullptr, vexil::io_routine([](const vexil::io_coresult) {}), 1));
  EXPECT_FALSE(coroutine.subscribe(&g_handle, vexil::io_routine(), 1));
  EXPECT_EQ(sink.presenter.shown().size(), 3 * check_reports);
  if (check_reports) {
    // The first report names m_handle.
    EXPECT_NE(sink.presenter.shown()[0].find(L"m_handle"), std::wstring::npos);
  }
  EXPECT_EQ(vexil::io_completion_port::instance().worker_count(), 0u);
}

}  // namespace
