#pragma once
// Helpers of the thread tests: a gate one thread opens for others, a bounded
// wait for a condition, and owners whose procedure a test supplies.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace test_support {

class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_open; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Polls condition until it holds; false only when it still fails after a
// minute, which on any machine means a fault, not slowness.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// An owner whose procedure runs the body the test gave it.
template <class Interface>
class Owner {
 public:
  std::function<void(Interface*)> body;
  void Procedure(Interface* thread) { body(thread); }
};

}  // namespace test_support
