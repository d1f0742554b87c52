#pragma once
// Marks a thread as running inside one CGelvo, so that Stop and Release called
// from a callback on it neither wait for that thread nor free what it still uses.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "gelvo/CGelvo.h"

namespace Gelvo {

// Counts the transport's calls in progress; destruction waits until none is.
struct CGelvo::CallGate {
  void Enter() {
    std::lock_guard lock(m_mutex);
    ++m_active;
  }
  void Leave() {
    std::lock_guard lock(m_mutex);
    if (--m_active == 0) m_idle.notify_all();
  }
  void WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_active = 0;
};

class CGelvo::CallScope {
 public:
  // gated: a call of the transport, which destruction must wait for.
  CallScope(CGelvo* owner, bool gated);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // The object currently marked on this thread, or null.
  static const CGelvo* Current();

 private:
  std::shared_ptr<CallGate> m_gate;
  const CGelvo* m_previous;
};

}  // namespace Gelvo
