// The supervisor: reactions to a trigger and to its timeout, and ejection.

#include <gtest/gtest.h>

#include <atomic>

#include "support.h"
#include "vexil/threads/supervisor.h"
#include "vexil/threads/trigger.h"

namespace {

using namespace vexrt_test;
using vexil::internals::trigger_t;
using reaction = vexil::lazy::delegate_t<void, vexil::metatype<const bool>>;

// The low three framework bits together give 0x19, and bit 3 alone gives 0.
TEST(Supervisor, FlagsTranslateToTheSystemFlags) {
  EXPECT_EQ(vexil::supervisor::system_flags(0), 0u);
  EXPECT_EQ(vexil::supervisor::system_flags(0b111), 0x19u);
  EXPECT_EQ(vexil::supervisor::system_flags(0b1000), 0u);
}

// A watch with a timeout of 50 and no signal calls back with true; after eject, a watch with an
// infinite timeout calls back with false once the watched trigger is on.
TEST(Supervisor, SignalGivesFalseAndTimeoutGivesTrue) {
  trigger_t watched(false);
  trigger_t seen(false);
  std::atomic<int> signalled{0}, timed_out{0};
  vexil::supervisor watcher;
  ASSERT_TRUE(watcher.inject(watched.handle(), reaction([&](const bool timeout) {
                                (timeout ? timed_out : signalled)++;
                                seen.on();
                              }),
                              0, 50));
  ASSERT_TRUE(seen.wait(trigger_t::INFINITE));  // nothing signals: the timeout comes first
  // The timed watch may fire more than once before eject, so only at least one timeout is
  // required.
  EXPECT_GE(timed_out.load(), 1);
  // Ends the timed watch so that only the new registration can react to the signal below.
  watcher.eject();
  ASSERT_TRUE(watcher.inject(watched.handle(), reaction([&](const bool timeout) {
                                (timeout ? timed_out : signalled)++;
                                seen.on();
                              }),
                              0, trigger_t::INFINITE));
  watched.on();
  ASSERT_TRUE(seen.wait(trigger_t::INFINITE));
  EXPECT_EQ(signalled.load(), 1);
}

// The callback blocks until release is on while eject is called; finished being true right after
// eject shows that eject waited for the callback to return.
TEST(Supervisor, EjectWaitsForACallbackInProgress) {
  trigger_t watched(false), entered(true), release(true);
  std::atomic<bool> finished{false};
  vexil::supervisor watcher;
  ASSERT_TRUE(watcher.inject(watched.handle(), reaction([&](const bool) {
                                entered.on();
                                release.wait(trigger_t::INFINITE);
                                finished = true;
                              }),
                              vexil::supervisor::execute_only_once, trigger_t::INFINITE));
  watched.on();
  ASSERT_TRUE(entered.wait(trigger_t::INFINITE));
  // Release must come from another thread, since this one is about to block in eject.
  vexil::internals::thread_t releaser(work([&release] { release.on(); }));
  releaser.resume();
  watcher.eject();
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(releaser.join(trigger_t::INFINITE));
}

TEST(Supervisor, EjectFromInsideTheCallbackDoesNotWaitForItself) {
  // Nobody waits for that callback to return: what it touches outlives the test.
  static trigger_t watched(false), done(true);
  vexil::supervisor watcher;
  ASSERT_TRUE(watcher.inject(watched.handle(), reaction([&](const bool) {
                                // Ejecting from inside the callback must return instead of waiting
                                // on the very callback it runs in.
                                watcher.eject();
                                done.on();
                              }),
                              0, trigger_t::INFINITE));
  watched.on();
  EXPECT_TRUE(done.wait(trigger_t::INFINITE));
}

TEST(Supervisor, NullEventIsReportedAndEndsTheEarlierWatch) {
  scoped_presenter sink;
  trigger_t watched(false);
  std::atomic<int> calls{0};
  vexil::supervisor watcher;
  ASSERT_TRUE(watcher.inject(watched.handle(), reaction([&](const bool) { ++calls; }), 0, trigger_t::INFINITE));
  // A null event makes inject fail with as many reports as the build's checks give, and the
  // earlier watch ends with it.
  EXPECT_FALSE(watcher.inject(nullptr, reaction([&](const bool) { ++calls; }), 0, 10));
  EXPECT_EQ(sink.presenter.shown().size(), check_reports);
  watched.on();
  // The earlier registration is gone: its waiter was joined, so no call can come.
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
