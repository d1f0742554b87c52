// The lock and its scoped holder.

#include "common/lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// True when another thread can take and give back the lock; blocks (and
// the test times out) while this thread holds it.
bool FreeForOthers(Common::CLock& lock) {
  bool taken = false;
  std::thread other([&] {
    Common::CLocker hold(&lock, true);
    taken = true;
  });
  other.join();
  return taken;
}

TEST(LockTest, HolderExcludesOtherThreads) {
  Common::CLock lock;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      Common::CLocker hold(&lock, true);
      counter = counter + 1;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(LockTest, SameThreadMayNestHolders) {
  Common::CLock lock;
  {
    Common::CLocker outer(&lock, true);
    Common::CLocker inner(&lock, true);
    lock.Lock();
    lock.Unlock();
  }
  EXPECT_TRUE(FreeForOthers(lock));
}

TEST(LockTest, ExceptionLeavesTheLockFree) {
  Common::CLock lock;
  EXPECT_THROW(
      {
        Common::CLocker hold(&lock, true);
        throw std::runtime_error("inside");
      },
      std::runtime_error);
  EXPECT_TRUE(FreeForOthers(lock));
}

TEST(LockTest, HolderWithoutLockOrWithoutLockingDoesNothing) {
  { Common::CLocker none(nullptr, true); }
  Common::CLock lock;
  {
    Common::CLocker idle(&lock, false);
    EXPECT_TRUE(FreeForOthers(lock));
  }
  EXPECT_TRUE(FreeForOthers(lock));
}

}  // namespace
