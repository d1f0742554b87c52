#pragma once
// Records what a transport reports, and lets a test wait for it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Transport.pb.h"
#include "transport/IHTTPpbClient.h"

namespace transport_test {

class callback_recorder final : public IHTTPpbCallBack {
 public:
  using state = std::pair<int, std::string>;

  int HTTPpbMessage(IHTTPpbClient*, pb::common::Packet* packet) override {
    std::lock_guard lock(mutex_);
    packets_.push_back(*packet);
    changed_.notify_all();
    return 1;
  }

  int HTTPpbState(IHTTPpbClient* client, int code, const char* text) override {
    std::lock_guard lock(mutex_);
    if (code == hsTraffic) {
      traffic_.push_back(text);
      bytes_in_at_traffic_.push_back(client->GetBytesIn());
    } else if (code == hsReceiving) {
      receiving_.push_back(text);
    } else {
      states_.emplace_back(code, text);
    }
    changed_.notify_all();
    return 1;
  }

  // Status reports other than traffic and packets still arriving, in order.
  std::vector<state> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<pb::common::Packet> packets() {
    std::lock_guard lock(mutex_);
    return packets_;
  }
  std::vector<std::string> traffic() {
    std::lock_guard lock(mutex_);
    return traffic_;
  }
  // The texts of the reports of a packet still arriving.
  std::vector<std::string> receiving() {
    std::lock_guard lock(mutex_);
    return receiving_;
  }
  std::vector<int> bytes_in_at_traffic() {
    std::lock_guard lock(mutex_);
    return bytes_in_at_traffic_;
  }

  // Waits until at least count reports other than traffic have come.
  bool wait_states(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return states_.size() >= count; });
  }
  bool wait_packets(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return packets_.size() >= count; });
  }
  bool wait_receiving(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return receiving_.size() >= count; });
  }
  bool wait_traffic(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return traffic_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<state> states_;
  std::vector<pb::common::Packet> packets_;
  std::vector<std::string> traffic_;
  std::vector<std::string> receiving_;
  std::vector<int> bytes_in_at_traffic_;
};

}  // namespace transport_test
