/*
 * A thin lock over m_section, and a scoped holder that locks when built and unlocks when
 * destroyed.
 */
#include "common/lock.h"

namespace Common {

void CLock::Lock() { m_section.lock(); }

void CLock::Unlock() { m_section.unlock(); }

// A null lock or a false doLock makes the holder do nothing.
CLocker::CLocker(CLock* lock, bool doLock) : m_lock(lock), m_locked(doLock) {
  if (m_locked && m_lock) m_lock->Lock();
}

CLocker::~CLocker() {
  if (m_locked && m_lock) m_lock->Unlock();
}

}  // namespace Common
