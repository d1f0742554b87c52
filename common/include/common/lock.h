#pragma once

#include <mutex>

namespace Common {

// A recursive lock: the thread that holds it may take it again, and must
// give it back as often as it took it.
class CLock {
 public:
  CLock() = default;
  ~CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  void Lock();
  void Unlock();

 private:
  std::recursive_mutex m_section;
};

// Holds a CLock for the length of a block, also when the block is left by an
// exception. A null lock, or doLock false, makes a holder that does nothing.
class CLocker {
 public:
  CLocker(CLock* lock, bool doLock);
  ~CLocker();
  CLocker(const CLocker&) = delete;
  CLocker& operator=(const CLocker&) = delete;

 private:
  CLock* m_lock;
  bool m_locked;
};

}  // namespace Common
