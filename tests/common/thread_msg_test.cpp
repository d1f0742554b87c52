// The thread template with a message queue: posting and waking, run and
// stop, names, the shared trigger.

#include "common/thread_msg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "thread_test_support.h"

namespace {

using orvane::ThreadsMsg::ITThreadMsg;
using test_support::Gate;
using test_support::WaitUntil;
using Owner = test_support::Owner<ITThreadMsg<int>>;
using Thread = orvane::ThreadsMsg::TThread<Owner, int, &Owner::Procedure>;

// Owners hold their thread through its interface and destroy it with Release.
struct Released {
  // Destroys the thread through Release instead of delete; ReleaseStopsTheThread shows that
  // Release also ends a running procedure.
  void operator()(ITThreadMsg<int>* thread) const { thread->Release(); }
};
using ThreadPtr = std::unique_ptr<ITThreadMsg<int>, Released>;

// The thread keeps the owner's address, so the owner must outlive it. Each test declares owner
// before the ThreadPtr, so the thread is released first.
ThreadPtr MakeThread(Owner& owner) { return ThreadPtr(new Thread(&owner)); }

// What the procedure drained after each wake.
class Drains {
 public:
  // Called from the procedure thread while the test thread reads, so every access takes the mutex.
  void Add(std::vector<int> batch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batches.push_back(std::move(batch));
  }
  // Returns a copy, so the caller can iterate without holding the lock.
  std::vector<std::vector<int>> Batches() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batches;
  }
  std::size_t Messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const auto& batch : m_batches) count += batch.size();
    return count;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::vector<int>> m_batches;
};

TEST(ThreadMsgTest, RunAndStopReportWhatWasRunning) {
  Owner owner;
  std::atomic<int> runs{0};
  std::atomic<bool> ended{false};
  owner.body = [&](ITThreadMsg<int>* thread) {
    ++runs;
    while (!thread->IsStopping()) thread->WaitMessage(0);
    ended = true;
  };
  ThreadPtr thread = MakeThread(owner);
  // Stop on a thread that never ran returns true at once.
  EXPECT_TRUE(thread->Stop(0));  // never run
  // Run returns whether the thread was already running: false when this call starts it, true once
  // it has been started.
  EXPECT_FALSE(thread->Run());
  EXPECT_TRUE(thread->Run());
  ASSERT_TRUE(WaitUntil([&] { return runs == 1; }));
  EXPECT_TRUE(thread->IsRunning());

  EXPECT_TRUE(thread->Stop(-1));
  // ended is already set, so Stop returned only after the procedure finished.
  EXPECT_TRUE(ended);
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(thread->IsTerminated());
  // Stopping a stopped thread returns true again and does not rerun the procedure.
  EXPECT_TRUE(thread->Stop(0));
  EXPECT_EQ(runs, 1);
}

TEST(ThreadMsgTest, TenPostsBeforeAWaitWakeOnceInOrder) {
  Owner owner;
  Gate go;
  Drains drains;
  std::atomic<bool> wokenAgain{false};
  owner.body = [&](ITThreadMsg<int>* thread) {
    // The procedure waits here until all ten posts are queued, so one wake should cover them.
    go.Wait();
    while (!thread->IsStopping()) {
      thread->WaitMessage(-1);
      std::vector<int> batch;
      auto* queue = thread->GetMessages();
      while (!queue->IsEmpty()) batch.push_back(queue->Pop());
      // After the first wake no other may be pending (the stop comes later).
      if (drains.Messages() == 0) wokenAgain = thread->GetTrigger()->Wait(0);
      drains.Add(batch);
    }
  };
  ThreadPtr thread = MakeThread(owner);
  thread->Run();
  for (int i = 0; i < 10; ++i) thread->GetMessages()->Post(i);
  go.Open();
  ASSERT_TRUE(WaitUntil([&] { return drains.Messages() == 10; }));
  thread->Stop(0);

  // The stop's wake finds nothing, when the procedure was still in its loop to see it.
  const auto batches = drains.Batches();
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(wokenAgain);
  // At most one more batch, the empty one from Stop's wake, if the loop saw it before IsStopping
  // turned true.
  EXPECT_LE(batches.size(), 2u);
  for (std::size_t i = 1; i < batches.size(); ++i) EXPECT_TRUE(batches[i].empty());
}

TEST(ThreadMsgTest, PostsFromManyThreadsAllArrive) {
  Owner owner;
  Drains drains;
  owner.body = [&](ITThreadMsg<int>* thread) {
    auto* queue = thread->GetMessages();
    while (!thread->IsStopping()) {
      std::vector<int> batch;
      while (!queue->IsEmpty()) batch.push_back(queue->Pop());
      drains.Add(batch);
      thread->WaitMessage(10);
    }
  };
  ThreadPtr thread = MakeThread(owner);
  thread->Run();
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p)
    posters.emplace_back([&, p] {
      // A message encodes its poster in the thousands and its sequence in the units, so 2437 is
      // poster 2's message 437.
      for (int i = 0; i < 500; ++i) thread->GetMessages()->Post(p * 1000 + i);
    });
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(WaitUntil([&] { return drains.Messages() == 2000; }));
  thread->Stop(0);

  // Each poster's messages arrive in its own order.
  std::vector<int> last(4, -1);
  for (const auto& batch : drains.Batches())
    for (int message : batch) {
      // Across all batches each poster's sequence must strictly grow, which shows per-poster order
      // under concurrent posts.
      EXPECT_GT(message % 1000, last[message / 1000]);
      last[message / 1000] = message % 1000;
    }
}

TEST(ThreadMsgTest, RunsAgainAfterEndingByItself) {
  Owner owner;
  std::atomic<int> runs{0};
  owner.body = [&](ITThreadMsg<int>* thread) {
    // The first run returns at once, so the thread ends by itself.
    if (++runs == 1) return;
    while (!thread->IsStopping()) thread->WaitMessage(0);
  };
  ThreadPtr thread = MakeThread(owner);
  thread->Run();
  ASSERT_TRUE(WaitUntil([&] { return runs == 1 && !thread->IsRunning(); }));
  // Run on a thread that ended by itself starts it again and returns false, as a first start does.
  EXPECT_FALSE(thread->Run());
  ASSERT_TRUE(WaitUntil([&] { return runs == 2; }));
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_TRUE(thread->Stop(0));
  EXPECT_FALSE(thread->IsRunning());
}

TEST(ThreadMsgTest, StopDuringSetNameDoesNotDeadlock) {
  // The API's worker renames itself first thing; a Stop without a time limit
  // may already hold the thread's lock by then.
  Owner owner;
  Gate started;
  Gate go;
  std::atomic<bool> named{false};
  owner.body = [&](ITThreadMsg<int>* thread) {
    started.Open();
    go.Wait();
    // The rename happens while Stop from the other thread is already under way. Stop must not
    // deadlock, and the name must be set before it returns.
    thread->SetName("CGelvo::funcWorker");
    named = true;
    while (!thread->IsStopping()) thread->WaitMessage(10);
  };
  ThreadPtr thread = MakeThread(owner);
  thread->SetName("CGelvo_Worker");
  thread->Run();
  started.Wait();
  std::atomic<bool> namedBeforeStopReturned{false};
  std::thread stopper([&] {
    thread->Stop(0);
    namedBeforeStopReturned = named.load();
  });
  // go opens only once Stop has marked the thread stopping, which forces SetName to run during
  // Stop.
  ASSERT_TRUE(WaitUntil([&] { return thread->IsStopping(); }));
  go.Open();
  stopper.join();
  EXPECT_TRUE(namedBeforeStopReturned);
  EXPECT_STREQ(thread->GetName(), "CGelvo::funcWorker");
}

TEST(ThreadMsgTest, StopWithoutLimitWaitsAsLongAsItTakes) {
  Owner owner;
  Gate finish;
  std::atomic<bool> ended{false};
  owner.body = [&](ITThreadMsg<int>* thread) {
    while (!thread->IsStopping()) thread->WaitMessage(0);
    finish.Wait();  // slow to wind down
    ended = true;
  };
  ThreadPtr thread = MakeThread(owner);
  thread->Run();
  // Stop(0) sets no time limit and must block until the procedure returns.
  std::thread stopper([&] { thread->Stop(0); });
  ASSERT_TRUE(WaitUntil([&] { return thread->IsStopping(); }));
  // The procedure is still held at finish, so it cannot have ended, and Stop must still be
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended);
  finish.Open();
  stopper.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(thread->IsRunning());
}

TEST(ThreadMsgTest, ReleaseStopsTheThread) {
  Owner owner;
  std::atomic<bool> ended{false};
  owner.body = [&](ITThreadMsg<int>* thread) {
    while (!thread->IsStopping()) thread->WaitMessage(0);
    ended = true;
  };
  ThreadPtr thread = MakeThread(owner);
  thread->Run();
  // reset calls Release, and ended is true right after it, so Release waits for the procedure to
  // finish.
  thread.reset();
  EXPECT_TRUE(ended);
}

TEST(ThreadMsgTest, QueueIsFirstInFirstOut) {
  Owner owner;
  ThreadPtr thread = MakeThread(owner);
  auto* queue = thread->GetMessages();
  EXPECT_TRUE(queue->IsEmpty());
  // Pop on an empty queue returns a value-initialized message: 0 for int, empty text for
  // std::string.
  EXPECT_EQ(queue->Pop(), 0);  // empty: a default message
  queue->Post(7);
  queue->Post(8);
  EXPECT_EQ(queue->Pop(), 7);
  queue->Post(9);
  EXPECT_EQ(queue->Pop(), 8);
  EXPECT_EQ(queue->Pop(), 9);
  queue->Post(1);
  queue->Clear();
  EXPECT_TRUE(queue->IsEmpty());

  orvane::ThreadsMsg::TMessages<std::string> lines;
  lines.Post("line");
  EXPECT_EQ(lines.Pop(), "line");
  EXPECT_EQ(lines.Pop(), "");
  // A queue made on its own has no trigger, so Wait reports no signal.
  EXPECT_FALSE(lines.Wait(0));  // no trigger
}

TEST(ThreadMsgTest, ReplacedTriggerWakesTheOldOneAndTakesThePosts) {
  Owner owner;
  ThreadPtr thread = MakeThread(owner);
  const auto old = thread->GetTrigger();
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->Wait(0));
  thread->GetMessages()->Post(1);
  // Posting signals the trigger once, and a successful Wait consumes that signal.
  EXPECT_TRUE(old->Wait(0));  // posting signals it once
  EXPECT_FALSE(old->Wait(0));

  const auto replacement = std::make_shared<orvane::ThreadsMsg::_CTrigger>();
  thread->SetTrigger(replacement);
  EXPECT_EQ(thread->GetTrigger(), replacement);
  // SetTrigger signals the old trigger so that a thread waiting on it wakes; after that, posts
  // signal only the new one.
  EXPECT_TRUE(old->Wait(0));  // a waiter on the old trigger wakes
  thread->GetMessages()->Post(2);
  EXPECT_FALSE(old->Wait(0));
  EXPECT_TRUE(replacement->Wait(0));
}

TEST(ThreadMsgTest, ReplacedTriggerWakesTheProcedure) {
  Owner owner;
  Drains drains;
  owner.body = [&](ITThreadMsg<int>* thread) {
    while (!thread->IsStopping()) {
      thread->WaitMessage(0);
      std::vector<int> batch;
      while (!thread->GetMessages()->IsEmpty()) batch.push_back(thread->GetMessages()->Pop());
      drains.Add(batch);
    }
  };
  ThreadPtr thread = MakeThread(owner);
  thread->Run();
  thread->GetMessages()->Post(1);
  ASSERT_TRUE(WaitUntil([&] { return drains.Messages() == 1; }));
  // The procedure may be blocked in WaitMessage on the old trigger. The swap must wake it so that
  // it sees post 2 through the new one.
  thread->SetTrigger(std::make_shared<orvane::ThreadsMsg::_CTrigger>());
  thread->GetMessages()->Post(2);
  ASSERT_TRUE(WaitUntil([&] { return drains.Messages() == 2; }));
  EXPECT_TRUE(thread->Stop(0));
}

}  // namespace
