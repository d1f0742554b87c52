#pragma once
// A named thread over an owner's member procedure, without a message queue.
//
//   class CServer {
//     void ThreadMain(orvane::Threads::ITTHread* thread);  // loops until thread->IsStopping()
//     orvane::Threads::TThread<CServer, &CServer::ThreadMain> m_thread{this};
//   };
//
// The procedure polls IsStopping and may block in Wait, which Stop ends. Its
// wake and finished triggers are manual-reset and made ready again by every
// Run, so a thread object can be run again after Stop or after its procedure
// returned by itself. Header-only: each library builds it with its own build
// of the framework.

#include <memory>

#include "common/thread_engine.h"

namespace orvane::Threads {

class ITTHread {
 public:
  // Starts the thread; true only when it was running already (nothing is started then).
  virtual bool Run() = 0;
  // Asks the procedure to stop and waits for it (60000 ms unless set otherwise); always true.
  virtual bool Stop() = 0;
  // Stores the name (at most 1023 characters) and gives it to the system when the thread runs;
  // true only when it was given. A null name returns false and changes nothing.
  virtual bool SetName(const char* name) = 0;
  // The stored name, "nonamed" at first; valid as long as the object.
  virtual const char* GetName() = 0;
  // Both true once a stop has been asked for, until the next Run.
  virtual bool IsStopping() = 0;
  virtual bool IsTerminated() = 0;
  // True from Run until the procedure has returned.
  virtual bool IsRunning() = 0;
  // Stored for the owner; nothing reads it.
  virtual void SetUserValue(int value) = 0;
  // Waits for the wake trigger, which Stop signals; 0 or less waits without limit. True when signalled.
  virtual bool Wait(int timeoutMs) = 0;
  // Destroys the object. The procedure's own view of its thread ignores it.
  virtual void Release() = 0;

 protected:
  virtual ~ITTHread() = default;
};

// The entry routine of every queue-less thread; thread is its CpreTThread.
unsigned long ThreadProc(void* thread);

// The thread object proper, shared by the owner's TThread and the running thread.
class CpreTThread : public ITTHread, public detail::ThreadEngine {
 public:
  static constexpr unsigned kStopWaitMs = 60000;

  bool Run() override { return Start(&ThreadProc, static_cast<CpreTThread*>(this)); }
  bool Stop() override { return StopAndWait(m_stopWaitMs.load()); }
  bool SetName(const char* name) override {
    if (!name) return false;
    CopyName(name);
    return SetThreadName();
  }
  const char* GetName() override { return StoredName(); }
  bool IsStopping() override { return StopRequested(); }
  bool IsTerminated() override { return StopRequested(); }
  bool IsRunning() override { return Running(); }
  void SetUserValue(int value) override { StoreUserValue(value); }
  bool Wait(int timeoutMs) override {
    return m_wake.wait(timeoutMs <= 0 ? kNoLimit : static_cast<unsigned>(timeoutMs));
  }
  void Release() override {}

  // Calls the owner's procedure with this object's interface.
  void ThreadMain() override = 0;
  bool SetThreadName() override { return Announce(); }

  // How long Stop waits before it cancels and leaves the thread.
  void SetStopWait(unsigned ms) { m_stopWaitMs.store(ms); }
  using ThreadEngine::RequestStop;
  using ThreadEngine::SetCancel;
  using ThreadEngine::SetCancelWait;

 protected:
  CpreTThread() : ThreadEngine(true), m_wake(true) {}

 private:
  friend unsigned long ThreadProc(void* thread);

  void WakeOwner() override { m_wake.on(); }
  void RearmWake() override { m_wake.off(); }

  vexil::internals::trigger_t m_wake;
  std::atomic<unsigned> m_stopWaitMs{kStopWaitMs};
};

inline unsigned long ThreadProc(void* thread) {
  if (!thread) return 0;
  return static_cast<CpreTThread*>(thread)->Enter();
}

namespace internals {

template <class Owner, void (Owner::*Procedure)(ITTHread*)>
class State final : public CpreTThread {
 public:
  explicit State(Owner* owner) : m_owner(owner) {}
  void ThreadMain() override { (m_owner->*Procedure)(this); }

 private:
  Owner* const m_owner;
};

}  // namespace internals

// What the owner makes and deletes; destroying it stops the thread. The
// procedure receives the shared thread object, which outlives this one
// while the thread runs.
template <class Owner, void (Owner::*Procedure)(ITTHread*)>
class TThread final : public ITTHread {
 public:
  explicit TThread(Owner* owner) : m_state(std::make_shared<internals::State<Owner, Procedure>>(owner)) {}
  ~TThread() override { m_state->Stop(); }
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  bool Run() override { return m_state->Run(); }
  bool Stop() override { return m_state->Stop(); }
  bool SetName(const char* name) override { return m_state->SetName(name); }
  const char* GetName() override { return m_state->GetName(); }
  bool IsStopping() override { return m_state->IsStopping(); }
  bool IsTerminated() override { return m_state->IsTerminated(); }
  bool IsRunning() override { return m_state->IsRunning(); }
  void SetUserValue(int value) override { m_state->SetUserValue(value); }
  bool Wait(int timeoutMs) override { return m_state->Wait(timeoutMs); }
  void Release() override { delete this; }

  // Sets the stop request and returns at once, also while a Stop is in progress.
  void RequestStop() { m_state->RequestStop(); }
  // Called when Stop's wait runs out, to end what the procedure blocks in; it
  // must not call Run or Stop of this thread.
  void SetCancel(std::function<void()> cancel) { m_state->SetCancel(std::move(cancel)); }
  void SetStopWait(unsigned ms) { m_state->SetStopWait(ms); }
  void SetCancelWait(unsigned ms) { m_state->SetCancelWait(ms); }

 private:
  const std::shared_ptr<internals::State<Owner, Procedure>> m_state;
};

}  // namespace orvane::Threads
