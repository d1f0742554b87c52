#pragma once
// The message queue of the queue thread template and the trigger that
// posting, stopping and waiting share.

#include <list>
#include <memory>

#include "common/lock.h"
#include "vexil/threads/trigger.h"

namespace orvane::ThreadsMsg {

// An automatic-reset event: a wait consumes the signal, so several Sets
// before a wait wake it once. Always held through a shared pointer.
class _CTrigger {
 public:
  _CTrigger() : m_event(false) {}
  _CTrigger(const _CTrigger&) = delete;
  _CTrigger& operator=(const _CTrigger&) = delete;

  void Set() { m_event.on(); }
  // True when signalled within ms milliseconds.
  bool Wait(unsigned ms) { return m_event.wait(ms); }
  bool Wait() { return m_event.wait(vexil::internals::trigger_t::INFINITE); }
  // Drops a pending signal.
  void Reset() { m_event.off(); }

 private:
  vexil::internals::trigger_t m_event;
};

using TriggerPtr = std::shared_ptr<_CTrigger>;

// A first-in first-out queue of messages. Post, Pop, IsEmpty, Clear and
// SetTrigger take the queue's lock; the waits take none.
template <class Msg>
class TMessages {
 public:
  TMessages() = default;
  TMessages(const TMessages&) = delete;
  TMessages& operator=(const TMessages&) = delete;

  // Appends a copy and signals the trigger, if one is set.
  void Post(const Msg& message) {
    TriggerPtr trigger;
    {
      Common::CLocker lock(&m_lock, true);
      m_queue.push_back(message);
      trigger = m_trigger;
    }
    if (trigger) trigger->Set();
  }

  // Removes and returns the first message; a default message when the
  // queue is empty (owners test IsEmpty first).
  Msg Pop() {
    Common::CLocker lock(&m_lock, true);
    if (m_queue.empty()) return Msg();
    Msg message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
  }

  bool IsEmpty() {
    Common::CLocker lock(&m_lock, true);
    return m_queue.empty();
  }

  void Clear() {
    Common::CLocker lock(&m_lock, true);
    m_queue.clear();
  }

  void SetTrigger(TriggerPtr trigger) {
    Common::CLocker lock(&m_lock, true);
    m_trigger = std::move(trigger);
  }

  // Wait for the trigger: ms milliseconds, or without limit. False on a
  // timeout or without a trigger.
  bool Wait(unsigned ms) {
    const TriggerPtr trigger = Trigger();
    return trigger && trigger->Wait(ms);
  }
  bool Wait() { return Wait(vexil::internals::trigger_t::INFINITE); }

 protected:
  TriggerPtr Trigger() {
    Common::CLocker lock(&m_lock, true);
    return m_trigger;
  }

 private:
  Common::CLock m_lock;
  std::list<Msg> m_queue;
  TriggerPtr m_trigger;
};

}  // namespace orvane::ThreadsMsg
