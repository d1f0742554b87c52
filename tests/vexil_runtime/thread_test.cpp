// Framework threads: start gate, join, names, current, completion contexts.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/native_thread.h"
#include "support.h"
#include "vexil/threads/thread.h"
#include "vexil/threads/trigger.h"

namespace {

using namespace vexrt_test;
using vexil::internals::thread_t;

// join(0) only polls: false while the work waits on release, true once the thread has ended, and
// later joins with any timeout also give true.
TEST(Thread, JoinWithZeroTellsRunningFromEnded) {
  vexil::internals::trigger_t release(true);
  thread_t worker(work([&release] { release.wait(thread_t::INFINITE); }));
  ASSERT_TRUE(worker.resume());
  EXPECT_FALSE(worker.join(0));
  release.on();
  EXPECT_TRUE(worker.join(thread_t::INFINITE));
  EXPECT_TRUE(worker.join(0));
  EXPECT_TRUE(worker.join(10));
}

// A thread joining itself could never end, so join refuses with false and one check report naming
// the broken condition.
TEST(Thread, SelfJoinIsRefusedWithOneReport) {
  scoped_presenter sink;
  std::atomic<int> answer{-1};
  thread_t* self = nullptr;
  thread_t worker(work([&] { answer = self->join(thread_t::INFINITE) ? 1 : 0; }));
  // Set before resume; the work runs only after resume, so it sees the address.
  self = &worker;
  ASSERT_TRUE(worker.resume());
  ASSERT_TRUE(worker.join(thread_t::INFINITE));
  EXPECT_EQ(answer.load(), 0);
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  // The report's text exists only in builds whose checks report.
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"::GetCurrentThreadId() != m_id"), std::wstring::npos);
    EXPECT_NE(sink.presenter.shown()[0].find(L"A logical error detected."), std::wstring::npos);
  }
}

TEST(Thread, CurrentIsTheRunningThreadAndNullElsewhere) {
  EXPECT_EQ(thread_t::current(), nullptr);
  // Starts as a non-null dummy so that a null from the work would show.
  thread_t* seen = reinterpret_cast<thread_t*>(1);
  thread_t worker(work([&seen] { seen = thread_t::current(); }));
  worker.resume();
  ASSERT_TRUE(worker.join(thread_t::INFINITE));
  EXPECT_EQ(seen, &worker);
  EXPECT_EQ(thread_t::current(), nullptr);
}

TEST(Thread, WorkRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  thread_t worker(work([&ran] { ran = true; }));
  // The thread has an id before resume, yet a join of 20 times out and the work has not run.
  EXPECT_NE(worker.id(), 0u);
  EXPECT_FALSE(worker.join(20));
  EXPECT_FALSE(ran.load());
  worker.resume();
  ASSERT_TRUE(worker.join(thread_t::INFINITE));
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(worker.resume());  // a thread runs once
}

// At platform level a suspended thread shows as still active; cancelling it lets a wait end
// signalled with the cancelled exit code, after which resume fails.
TEST(Thread, NeverResumedThreadNeverRunsAndIsCancelled) {
  // Static because a lambda without captures is the only kind that converts to the thread's
  // function pointer.
  static std::atomic<bool> ran{false};
  unsigned id = 0;
  lumero::platform::thread_handle thread = lumero::platform::create_suspended_thread(
      [](void*) -> unsigned {
        ran = true;
        return 0;
      },
      nullptr, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  unsigned code = 0;
  ASSERT_TRUE(lumero::platform::thread_exit_code(thread, &code));
  EXPECT_EQ(code, lumero::platform::thread_still_active);
  ASSERT_TRUE(lumero::platform::cancel_thread(thread));
  EXPECT_EQ(lumero::platform::join_thread(thread, lumero::platform::INFINITE), lumero::platform::wait_result::signalled);
  ASSERT_TRUE(lumero::platform::thread_exit_code(thread, &code));
  EXPECT_EQ(code, lumero::platform::thread_cancelled);
  EXPECT_FALSE(lumero::platform::resume_thread(thread));
  EXPECT_TRUE(lumero::platform::close_thread(thread));
  EXPECT_FALSE(ran.load());
}

// held is copied into the work's lambda, so a use count of 1 after the block shows the delegate
// was destroyed with the never-started thread.
TEST(Thread, DestroyingANeverResumedThreadDropsItsWork) {
  std::atomic<bool> ran{false};
  auto held = std::make_shared<int>(0);
  { thread_t never(work([&ran, held] { ran = true; })); }
  // The work's bound state goes with the cancelled thread.
  EXPECT_EQ(held.use_count(), 1);
  // The cancelled thread is gone with its handle; a later thread sees nothing of it.
  thread_t after(work([] {}));
  after.resume();
  ASSERT_TRUE(after.join(thread_t::INFINITE));
  EXPECT_FALSE(ran.load());
}

// The shared context outlives the thread_t object and is signalled only when the work returns: not
// when the object is destroyed, only after release is on.
TEST(Thread, DestroyingARunningThreadLetsItFinishWithItsState) {
  vexil::internals::trigger_t release(true);
  auto done = vexil::intrusive_ptr<thread_t::context>(new thread_t::context());
  {
    auto worker = std::make_unique<thread_t>(work([&release] { release.wait(thread_t::INFINITE); }));
    worker->set_context(done);
    worker->resume();
  }  // destroyed while its work waits
  EXPECT_FALSE(done->wait(0));
  release.on();
  EXPECT_TRUE(done->wait(thread_t::INFINITE));
}

// Null and empty names fall back to ::vexil::thread; the kept name stays whole while the system
// name is cut to 15 characters, so ::vexil::io_completion_port shows as ::vexil::io_com.
TEST(Thread, NamesAreKeptWholeAndShownShortened) {
  vexil::internals::trigger_t release(true);
  thread_t worker(work([&release] { release.wait(thread_t::INFINITE); }));
  worker.set_name(nullptr);
  EXPECT_EQ(worker.name(), "::vexil::thread");
  EXPECT_EQ(system_thread_name(worker.id()), "::vexil::thread");
  worker.set_name("");
  EXPECT_EQ(worker.name(), "::vexil::thread");
  worker.set_name("::vexil::io_completion_port");
  EXPECT_EQ(worker.name(), "::vexil::io_completion_port");
  EXPECT_EQ(system_thread_name(worker.id()), "::vexil::io_com");
  worker.resume();
  release.on();
  EXPECT_TRUE(worker.join(thread_t::INFINITE));
}

// An empty delegate is reported when the thread is made, yet resume and join still succeed and the
// context is signalled.
TEST(Thread, UnboundWorkIsReportedAndTheThreadStillEnds) {
  scoped_presenter sink;
  auto done = vexil::intrusive_ptr<thread_t::context>(new thread_t::context());
  thread_t empty{vexil::lazy::delegate_t<void>()};
  EXPECT_EQ(sink.presenter.shown().size(), check_reports);
  empty.set_context(done);
  EXPECT_TRUE(empty.resume());
  EXPECT_TRUE(empty.join(thread_t::INFINITE));
  EXPECT_TRUE(done->wait(0));
}

// vexil::thread starts its work without resume; inside it, current() gives the name "worker" and
// the system id equals id().
TEST(Thread, ReadyMadeThreadRunsAtOnceUnderItsName) {
  std::atomic<unsigned> id{0};
  std::string name;
  vexil::thread worker(work([&] {
                         id = lumero::platform::current_thread_id();
                         name = vexil::internals::thread_t::current()->name();
                       }),
                       "worker");
  ASSERT_TRUE(worker.join(thread_t::INFINITE));
  EXPECT_EQ(id.load(), worker.id());
  EXPECT_EQ(name, "worker");
}

}  // namespace
