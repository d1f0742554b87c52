#pragma once
// The machinery both thread templates share: one std::thread per run, the
// running and stop flags, the finished trigger, the name and the stop with a
// deadline.
//
// A thread cannot be killed safely. A Stop whose wait runs out calls the
// owner's cancel (which should end whatever the procedure blocks in), waits
// the cancel wait, and then leaves the thread to finish alone: it is
// detached and keeps this state alive (the engine is shared with the
// running thread), so its last steps never touch freed memory. Until that
// thread ends the object reports it as running and Run starts nothing.

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "common/lock.h"
#include "common/system_thread_name.h"
#include "vexil/threads/trigger.h"

namespace orvane::detail {

class ThreadEngine : public std::enable_shared_from_this<ThreadEngine> {
 public:
  static constexpr unsigned kNoLimit = vexil::internals::trigger_t::INFINITE;
  static constexpr unsigned kDefaultCancelWaitMs = 2000;
  static constexpr std::size_t kNameSize = 1024;

  ThreadEngine(const ThreadEngine&) = delete;
  ThreadEngine& operator=(const ThreadEngine&) = delete;

  virtual ~ThreadEngine() {
    // Only the thread itself can drop the last reference while it is joinable.
    if (m_thread.joinable()) m_thread.detach();
  }

  bool Running() const { return m_running.load(); }
  bool StopRequested() const { return m_stopRequested.load(); }
  void StoreUserValue(int value) { m_userValue.store(value); }

  // Called by a Stop whose wait has run out, before it waits cancelWaitMs
  // more for the thread to end. It runs on the stopping thread with the
  // thread's lock held, so it must not call Run or Stop of this thread.
  void SetCancel(std::function<void()> cancel) {
    Common::CLocker hold(&m_guard, true);
    m_cancel = std::move(cancel);
  }
  void SetCancelWait(unsigned ms) { m_cancelWaitMs.store(ms); }

  // Asks the procedure to stop and wakes it, without waiting. Takes no lock:
  // a Stop in progress holds the thread's lock while it waits, maybe for
  // the very thread that asks.
  void RequestStop() {
    m_stopRequested.store(true);
    WakeOwner();
  }

  const char* StoredName() const { return m_name; }

 protected:
  using Entry = unsigned long (*)(void*);

  explicit ThreadEngine(bool manualFinished) : m_finished(manualFinished) { CopyName("nonamed"); }

  // Slot bodies of the derived templates.
  virtual void ThreadMain() = 0;
  virtual bool SetThreadName() = 0;
  // Signals the wake trigger, so a procedure blocked in its wait sees a stop.
  virtual void WakeOwner() = 0;
  // Makes the wake trigger ready for a new run.
  virtual void RearmWake() = 0;

  // Starts a thread that calls entry(argument); true when one runs already.
  bool Start(Entry entry, void* argument) {
    // Running: answered without the lock, which a Stop in progress holds
    // while it waits, maybe for the thread that asks.
    if (m_running.load()) return true;
    Common::CLocker lock(&m_threadLock, true);
    if (m_running.load()) return true;
    // The last run ended by itself: its thread is done, or nearly.
    if (m_thread.joinable()) m_thread.join();
    m_stopRequested.store(false);
    m_finished.off();
    RearmWake();
    // Set here, not only by the new thread, so a second Run at once cannot
    // start a second thread.
    m_running.store(true);
    try {
      m_thread = std::thread([self = shared_from_this(), entry, argument] { entry(argument); });
    } catch (const std::system_error&) {
      m_running.store(false);
      std::printf("Cannot run thread\n");
      return false;
    }
    return false;
  }

  // Stops the thread, waiting waitMs (kNoLimit: without limit); see the top.
  bool StopAndWait(unsigned waitMs) {
    // The procedure stopping its own thread cannot wait for itself.
    if (m_threadId.load() == std::this_thread::get_id()) {
      m_stopRequested.store(true);
      WakeOwner();
      return true;
    }
    Common::CLocker lock(&m_threadLock, true);
    if (!m_thread.joinable()) return true;
    try {
      m_stopRequested.store(true);
      WakeOwner();
      bool ended = m_finished.wait(waitMs);
      if (!ended) {
        std::function<void()> cancel;
        {
          Common::CLocker hold(&m_guard, true);
          cancel = m_cancel;
        }
        if (cancel) cancel();
        ended = m_finished.wait(m_cancelWaitMs.load());
      }
      if (ended) {
        m_thread.join();
      } else {
        std::printf("Thread '%s' did not stop in time; it is left to finish alone\n", NameCopy().c_str());
        m_thread.detach();
      }
    } catch (...) {
      std::printf("Exception in thread '%s' in function Stop", NameCopy().c_str());
    }
    return true;
  }

  // The entry routine's steps once it has the thread object.
  unsigned long Enter() {
    m_threadId.store(std::this_thread::get_id());
    {
      Common::CLocker hold(&m_guard, true);
      m_native = pthread_self();
      m_alive = true;
    }
    m_running.store(true);
    SetThreadName();
    ThreadMain();
    std::printf("After thread->ThreadMain %s\n", NameCopy().c_str());
    {
      Common::CLocker hold(&m_guard, true);
      m_alive = false;
    }
    m_threadId.store(std::thread::id());
    m_finished.on();
    // The last write: from here on Run may start the next thread.
    m_running.store(false);
    return 1;
  }

  // Stores name (at most kNameSize - 1 characters).
  void CopyName(const char* name) {
    Common::CLocker hold(&m_guard, true);
    std::snprintf(m_name, sizeof m_name, "%s", name);
  }

  // Gives the stored name to the system while the thread runs and no stop is
  // requested; false otherwise.
  bool Announce() {
    Common::CLocker hold(&m_guard, true);
    if (!m_alive || !m_running.load() || m_stopRequested.load()) return false;
    SetSystemThreadName(m_native, m_name);
    return true;
  }

 private:
  std::string NameCopy() {
    Common::CLocker hold(&m_guard, true);
    return m_name;
  }

  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopRequested{false};
  std::atomic<int> m_userValue{0};
  std::atomic<std::thread::id> m_threadId{};
  std::atomic<unsigned> m_cancelWaitMs{kDefaultCancelWaitMs};
  vexil::internals::trigger_t m_finished;
  // Run and Stop; held by Stop for its whole wait.
  Common::CLock m_threadLock;
  std::thread m_thread;
  // The name, the system's thread and the cancel; never held while waiting.
  Common::CLock m_guard;
  char m_name[kNameSize] = {};
  std::thread::native_handle_type m_native{};
  bool m_alive = false;
  std::function<void()> m_cancel;
};

}  // namespace orvane::detail
