// Framework pieces shared between threads; these also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vexil/lazy/delegate.h"
#include "vexil/memory/smart.h"
#include "vexil/patterns/singleton.h"

namespace {

// Counts its own destructions in a counter owned by the test, so a missing or repeated delete
// shows as a count other than one.
struct shared_thing : vexil::internals::counted {
  explicit shared_thing(std::atomic<int>& deaths) : deaths(&deaths) {}
  ~shared_thing() { ++*deaths; }
  std::atomic<int>* deaths;
};

TEST(SharedOwnership, DeletedExactlyOnceAcrossEightThreads) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> deaths{0};
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    {
      vexil::intrusive_ptr<shared_thing> origin(new shared_thing(deaths));
      for (int t = 0; t < 8; ++t) {
        // Each thread captures its own copy by value, so eight copies exist before origin leaves
        // its scope.
        threads.emplace_back([copy = origin, &go] {
          while (!go.load()) std::this_thread::yield();
          for (int i = 0; i < 1000; ++i) {
            vexil::intrusive_ptr<shared_thing> a(copy);
            vexil::intrusive_ptr<shared_thing> b;
            b = a;
          }
        });
      }
      go = true;
    }  // the origin may go first; the last thread's copy deletes
    for (auto& thread : threads) thread.join();
    // Exactly one delete per round, over 20 rounds.
    EXPECT_EQ(deaths.load(), 1);
  }
}

TEST(SharedOwnership, DelegateCopiesOnManyThreads) {
  std::atomic<int> calls{0};
  struct counter {
    std::atomic<int>* calls;
    void operator()() const { ++*calls; }
  };
  vexil::lazy::delegate_t<void> task{counter{&calls}};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([task] {
      for (int i = 0; i < 100; ++i) {
        vexil::lazy::delegate_t<void> copy = task;
        copy();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 800);
}

std::atomic<int> g_constructions{0};

struct slow_service {
  // The 20 ms sleep keeps the first construction open long enough for other threads to reach
  // instance() during it.
  slow_service() {
    ++g_constructions;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int value = 42;
};

TEST(Singleton, SixteenThreadsRaceTheFirstInstance) {
  std::atomic<bool> go{false};
  std::vector<slow_service*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      slow_service& service = vexil::singleton<slow_service>::instance();
      EXPECT_EQ(service.value, 42);
      seen[t] = &service;
    });
  go = true;
  for (auto& thread : threads) thread.join();
  // The object is built only once, and all 16 threads get the same address.
  EXPECT_EQ(g_constructions.load(), 1);
  for (slow_service* service : seen) EXPECT_EQ(service, seen[0]);
}

}  // namespace
