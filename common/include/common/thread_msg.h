#pragma once
// A named thread over an owner's member procedure, with a message queue
// through which other threads post work to it.
//
//   class CClient {
//     void funcThreadMain(orvane::ThreadsMsg::ITThreadMsg<int>* thread);
//   };
//   auto* thread = new orvane::ThreadsMsg::TThread<CClient, int, &CClient::funcThreadMain>(this);
//   thread->SetName("HTTPpb_ThreadMain");
//   thread->Run();
//   thread->GetMessages()->Post(1);
//   ...
//   thread->Release();  // stops the thread, waiting without limit
//
// The procedure loops until IsStopping: it drains its queue (IsEmpty, Pop)
// and then waits with WaitMessage. Posting, stopping and waiting share one
// automatic-reset trigger, so several posts before a wait wake the procedure
// once. Every Run makes the triggers ready again; a trigger left pending by
// messages posted before Run stays set.

#include <memory>

#include "common/message_queue.h"
#include "common/thread_engine.h"

namespace orvane::ThreadsMsg {

class ITThread {
 public:
  // Starts the thread; true only when it was running already (nothing is started then).
  virtual bool Run() = 0;
  // Asks the procedure to stop and waits timeoutMs for it, without limit below 1; always true.
  virtual bool Stop(int timeoutMs) = 0;
  // Stores the name (at most 1023 characters) and gives it to the system when the thread runs;
  // true. A null name returns false and changes nothing.
  virtual bool SetName(const char* name) = 0;
  // The stored name, "nonamed" at first; valid as long as the object.
  virtual const char* GetName() = 0;
  // Both true once a stop has been asked for, until the next Run.
  virtual bool IsStopping() = 0;
  virtual bool IsTerminated() = 0;
  // True from Run until the procedure has returned.
  virtual bool IsRunning() = 0;
  // Waits for a post or a stop; below 1 waits without limit.
  virtual void WaitMessage(int timeoutMs) = 0;
  // The wake trigger that posting, stopping and waiting share.
  virtual TriggerPtr GetTrigger() = 0;
  // Replaces the wake trigger, gives it to the queue and signals the old one.
  virtual void SetTrigger(TriggerPtr trigger) = 0;
  // Stored for the owner; nothing reads it.
  virtual void SetUserValue(int value) = 0;
  // Destroys the object, stopping the thread without a time limit. The
  // procedure's own view of its thread ignores it.
  virtual void Release() = 0;

 protected:
  virtual ~ITThread() = default;
};

template <class Msg>
class ITThreadMsg : public ITThread {
 public:
  // The thread's own queue; valid as long as the object.
  virtual TMessages<Msg>* GetMessages() = 0;

 protected:
  ~ITThreadMsg() override = default;
};

// The entry routine of every queue thread; thread is its CpreTThread.
__attribute__((visibility("default"))) unsigned long RunMyThreadOrvane(void* thread);

// The non-template part of the thread object.
class CpreTThread : public detail::ThreadEngine {
 public:
  // Calls the owner's procedure with the object's interface.
  void ThreadMain() override = 0;
  bool SetThreadName() override { return Announce(); }

 protected:
  CpreTThread() : ThreadEngine(false) {}

  bool RunThread() { return Start(&RunMyThreadOrvane, static_cast<CpreTThread*>(this)); }

 private:
  friend unsigned long RunMyThreadOrvane(void* thread);
};

namespace internals {

// The thread object proper, shared by the owner's TThread and the running thread.
template <class Owner, class Msg, void (Owner::*Procedure)(ITThreadMsg<Msg>*)>
class State final : public CpreTThread, public TMessages<Msg>, public ITThreadMsg<Msg> {
 public:
  explicit State(Owner* owner) : m_owner(owner), m_wake(std::make_shared<_CTrigger>()) {
    TMessages<Msg>::SetTrigger(m_wake);
  }

  bool Run() override { return RunThread(); }
  bool Stop(int timeoutMs) override { return StopAndWait(timeoutMs < 1 ? kNoLimit : unsigned(timeoutMs)); }
  bool SetName(const char* name) override {
    if (!name) return false;
    CopyName(name);
    SetThreadName();
    return true;
  }
  const char* GetName() override { return StoredName(); }
  bool IsStopping() override { return StopRequested(); }
  bool IsTerminated() override { return StopRequested(); }
  bool IsRunning() override { return Running(); }
  void WaitMessage(int timeoutMs) override { TMessages<Msg>::Wait(timeoutMs < 1 ? kNoLimit : unsigned(timeoutMs)); }
  TriggerPtr GetTrigger() override { return Wake(); }
  void SetTrigger(TriggerPtr trigger) override {
    TriggerPtr old;
    {
      Common::CLocker lock(&m_wakeLock, true);
      old = m_wake;
      m_wake = trigger;
    }
    TMessages<Msg>::SetTrigger(std::move(trigger));
    if (old) old->Set();
  }
  void SetUserValue(int value) override { StoreUserValue(value); }
  void Release() override {}
  TMessages<Msg>* GetMessages() override { return this; }

  void ThreadMain() override { (m_owner->*Procedure)(this); }

 private:
  TriggerPtr Wake() {
    Common::CLocker lock(&m_wakeLock, true);
    return m_wake;
  }
  void WakeOwner() override {
    if (const TriggerPtr wake = Wake()) wake->Set();
  }
  void RearmWake() override {
    const TriggerPtr wake = Wake();
    if (!wake) return;
    wake->Reset();
    // Messages posted before Run still wake the new run.
    if (!TMessages<Msg>::IsEmpty()) wake->Set();
  }

  Owner* const m_owner;
  Common::CLock m_wakeLock;
  TriggerPtr m_wake;
};

}  // namespace internals

// What the owner makes and releases. The procedure receives the shared
// thread object, which outlives this one while the thread runs.
template <class Owner, class Msg, void (Owner::*Procedure)(ITThreadMsg<Msg>*)>
class TThread final : public ITThreadMsg<Msg> {
 public:
  explicit TThread(Owner* owner) : m_state(std::make_shared<internals::State<Owner, Msg, Procedure>>(owner)) {}
  ~TThread() override { m_state->Stop(0); }
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  bool Run() override { return m_state->Run(); }
  bool Stop(int timeoutMs) override { return m_state->Stop(timeoutMs); }
  bool SetName(const char* name) override { return m_state->SetName(name); }
  const char* GetName() override { return m_state->GetName(); }
  bool IsStopping() override { return m_state->IsStopping(); }
  bool IsTerminated() override { return m_state->IsTerminated(); }
  bool IsRunning() override { return m_state->IsRunning(); }
  void WaitMessage(int timeoutMs) override { m_state->WaitMessage(timeoutMs); }
  TriggerPtr GetTrigger() override { return m_state->GetTrigger(); }
  void SetTrigger(TriggerPtr trigger) override { m_state->SetTrigger(std::move(trigger)); }
  void SetUserValue(int value) override { m_state->SetUserValue(value); }
  void Release() override { delete this; }
  TMessages<Msg>* GetMessages() override { return m_state->GetMessages(); }

  // Sets the stop request and returns at once, also while a Stop is in progress.
  void RequestStop() { m_state->RequestStop(); }
  // Called when a bounded Stop's wait runs out, to end what the procedure blocks
  // in; it must not call Run or Stop of this thread.
  void SetCancel(std::function<void()> cancel) { m_state->SetCancel(std::move(cancel)); }
  void SetCancelWait(unsigned ms) { m_state->SetCancelWait(ms); }

 private:
  const std::shared_ptr<internals::State<Owner, Msg, Procedure>> m_state;
};

}  // namespace orvane::ThreadsMsg
