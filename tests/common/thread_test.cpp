// The queue-less thread template: run and stop, the wake trigger, names, the
// stop that runs out of time, and running again.

#include "common/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "thread_test_support.h"

namespace {

using orvane::Threads::ITTHread;
using test_support::Gate;
using test_support::WaitUntil;
using Owner = test_support::Owner<ITTHread>;
using Thread = orvane::Threads::TThread<Owner, &Owner::Procedure>;

// The usual procedure: wait until asked to stop.
void WaitForStop(ITTHread* thread) {
  while (!thread->IsStopping()) thread->Wait(0);
}

std::string SystemName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadTest, RunAndStopReportWhatWasRunning) {
  Owner owner;
  std::atomic<int> runs{0};
  std::atomic<bool> ended{false};
  owner.body = [&](ITTHread* thread) {
    ++runs;
    WaitForStop(thread);
    ended = true;
  };
  Thread thread(&owner);
  EXPECT_TRUE(thread.Stop());  // never run
  EXPECT_FALSE(thread.IsRunning());

  EXPECT_FALSE(thread.Run());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Run());  // running: nothing started
  ASSERT_TRUE(WaitUntil([&] { return runs == 1; }));

  EXPECT_TRUE(thread.Stop());
  EXPECT_TRUE(ended);  // Stop waited for the procedure
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.IsStopping());
  EXPECT_TRUE(thread.IsTerminated());
  EXPECT_TRUE(thread.Stop());  // stopped already
  EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, RunsAgainAfterEndingByItselfAndAfterStop) {
  Owner owner;
  std::atomic<int> runs{0};
  std::atomic<int> woke{0};
  std::atomic<int> checked{0};
  owner.body = [&](ITTHread* thread) {
    if (++runs == 1) return;  // the first run ends by itself
    // A trigger left signalled by an earlier stop would end this wait at once.
    if (thread->Wait(20)) ++woke;
    ++checked;
    WaitForStop(thread);
  };
  Thread thread(&owner);
  EXPECT_FALSE(thread.Run());
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  EXPECT_FALSE(thread.IsStopping());

  EXPECT_FALSE(thread.Run());
  ASSERT_TRUE(WaitUntil([&] { return checked == 1; }));
  EXPECT_TRUE(thread.Stop());
  EXPECT_FALSE(thread.IsRunning());

  EXPECT_FALSE(thread.Run());
  ASSERT_TRUE(WaitUntil([&] { return checked == 2; }));
  EXPECT_FALSE(thread.IsStopping());  // Run cleared the stop request
  EXPECT_TRUE(thread.Stop());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(woke, 0);
}

TEST(ThreadTest, NamesGoToTheSystemWhileRunning) {
  Owner owner;
  std::string atStart;
  std::string afterRename;
  Gate started;
  Gate renamed;
  owner.body = [&](ITTHread* thread) {
    atStart = SystemName();
    started.Open();
    renamed.Wait();
    afterRename = SystemName();
    WaitForStop(thread);
  };
  Thread thread(&owner);
  EXPECT_STREQ(thread.GetName(), "nonamed");
  EXPECT_FALSE(thread.SetName("HTTPpb_ThreadWorker"));  // kept, announced at the start
  EXPECT_STREQ(thread.GetName(), "HTTPpb_ThreadWorker");
  EXPECT_FALSE(thread.SetName(nullptr));
  EXPECT_STREQ(thread.GetName(), "HTTPpb_ThreadWorker");

  testing::internal::CaptureStdout();
  thread.Run();
  started.Wait();
  EXPECT_EQ(atStart, "HTTPpb_ThreadWo");  // the system keeps 15 bytes
  EXPECT_TRUE(thread.SetName("Renamed_While_Running"));
  EXPECT_STREQ(thread.GetName(), "Renamed_While_Running");
  renamed.Open();
  thread.Stop();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(afterRename, "Renamed_While_R");
  EXPECT_NE(output.find("After thread->ThreadMain Renamed_While_Running\n"), std::string::npos) << output;
  EXPECT_FALSE(thread.SetName("stopped"));  // not running: kept only
}

TEST(ThreadTest, StopDuringSetNameDoesNotDeadlock) {
  Owner owner;
  Gate started;
  Gate go;
  std::atomic<bool> named{false};
  owner.body = [&](ITTHread* thread) {
    started.Open();
    go.Wait();
    thread->SetName("ThreadMain");  // must not wait for the Stop in progress
    named = true;
    WaitForStop(thread);
  };
  Thread thread(&owner);
  thread.Run();
  started.Wait();
  std::atomic<bool> namedBeforeStopReturned{false};
  std::thread stopper([&] {
    thread.Stop();
    namedBeforeStopReturned = named.load();
  });
  ASSERT_TRUE(WaitUntil([&] { return thread.IsStopping(); }));
  go.Open();
  stopper.join();
  EXPECT_TRUE(namedBeforeStopReturned);
  EXPECT_STREQ(thread.GetName(), "ThreadMain");
}

TEST(ThreadTest, StopThatRunsOutCancelsThenLeavesTheThread) {
  Owner owner;
  Gate release;
  std::atomic<int> runs{0};
  std::atomic<bool> cancelled{false};
  owner.body = [&](ITTHread* thread) {
    if (++runs == 1) {
      release.Wait();  // ignores the stop request
      return;
    }
    WaitForStop(thread);
  };
  Thread thread(&owner);
  thread.SetStopWait(20);
  thread.SetCancelWait(20);
  thread.SetCancel([&] { cancelled = true; });
  thread.Run();
  ASSERT_TRUE(WaitUntil([&] { return runs == 1; }));

  testing::internal::CaptureStdout();
  EXPECT_TRUE(thread.Stop());
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(cancelled);
  EXPECT_NE(output.find("nonamed"), std::string::npos) << output;
  // Still running, so nothing new starts until it ends.
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Run());
  EXPECT_TRUE(thread.Stop());  // nothing left to wait for

  release.Open();
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  EXPECT_FALSE(thread.Run());
  ASSERT_TRUE(WaitUntil([&] { return runs == 2; }));
  thread.SetStopWait(60000);
  EXPECT_TRUE(thread.Stop());
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, CancelThatFreesTheProcedureEndsTheStop) {
  Owner owner;
  Gate blockedCall;  // stands for a call that only a cancel ends
  std::atomic<bool> ended{false};
  owner.body = [&](ITTHread*) {
    blockedCall.Wait();
    ended = true;
  };
  Thread thread(&owner);
  thread.SetStopWait(10);
  thread.SetCancelWait(60000);
  thread.SetCancel([&] { blockedCall.Open(); });
  thread.Run();
  EXPECT_TRUE(thread.Stop());
  EXPECT_TRUE(ended);
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, LeftThreadOutlivesItsObject) {
  Owner owner;
  Gate release;
  std::atomic<bool> sawStop{false};
  std::atomic<bool> done{false};
  owner.body = [&](ITTHread* thread) {
    release.Wait();
    sawStop = thread->IsStopping();  // the object is gone by now
    thread->SetName("after");
    thread->Wait(1);
    done = true;
  };
  auto thread = std::make_unique<Thread>(&owner);
  thread->SetStopWait(10);
  thread->SetCancelWait(10);
  thread->Run();
  testing::internal::CaptureStdout();
  thread.reset();  // its Stop runs out and leaves the thread
  testing::internal::GetCapturedStdout();
  release.Open();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_TRUE(sawStop);
}

TEST(ThreadTest, RequestStopReturnsAtOnce) {
  Owner owner;
  Gate proceed;
  std::atomic<bool> ended{false};
  owner.body = [&](ITTHread* thread) {
    WaitForStop(thread);
    proceed.Wait();
    ended = true;
  };
  Thread thread(&owner);
  thread.Run();
  thread.RequestStop();
  EXPECT_TRUE(thread.IsStopping());
  EXPECT_FALSE(ended);
  proceed.Open();
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(thread.Run());  // a stopped server starts anew
  EXPECT_TRUE(thread.Stop());
}

TEST(ThreadTest, ProcedureAskingItsOwnThreadToStopOrRunDoesNotWaitForAStopInProgress) {
  // An owner's callback on its own thread calls the owner's Stop (which only
  // asks) or Start, while the host's thread is inside a Stop that waits.
  Owner owner;
  Gate go;
  Thread* self = nullptr;
  std::atomic<bool> asked{false};
  owner.body = [&](ITTHread* thread) {
    go.Wait();
    self->RequestStop();
    EXPECT_TRUE(self->Run());  // still running: nothing started
    asked = true;
    WaitForStop(thread);
  };
  Thread thread(&owner);
  self = &thread;
  thread.SetStopWait(10000);
  thread.SetCancelWait(10);
  thread.Run();
  testing::internal::CaptureStdout();
  std::thread stopper([&] { thread.Stop(); });
  ASSERT_TRUE(WaitUntil([&] { return thread.IsStopping(); }));
  go.Open();
  stopper.join();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(asked);
  EXPECT_EQ(output.find("did not stop in time"), std::string::npos) << output;
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, ProcedureStoppingItselfDoesNotWaitForItself) {
  Owner owner;
  std::atomic<bool> ended{false};
  owner.body = [&](ITTHread* thread) {
    EXPECT_TRUE(thread->Stop());
    EXPECT_TRUE(thread->IsStopping());
    EXPECT_TRUE(thread->Run());  // it is running
    thread->Release();           // its own view cannot destroy the object
    ended = true;
  };
  Thread thread(&owner);
  thread.Run();
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  EXPECT_TRUE(ended);
}

TEST(ThreadTest, WaitWithoutStopTimesOut) {
  Owner owner;
  std::atomic<int> timeouts{-1};
  owner.body = [&](ITTHread* thread) {
    timeouts = thread->Wait(5) ? 0 : 1;
    WaitForStop(thread);
  };
  Thread thread(&owner);
  thread.Run();
  ASSERT_TRUE(WaitUntil([&] { return timeouts >= 0; }));
  EXPECT_EQ(timeouts, 1);
  thread.Stop();
}

}  // namespace
