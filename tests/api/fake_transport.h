#pragma once
// A transport that records what the API object asks of it and lets the test
// play the transport's command thread: packets and status reports are handed
// to the API object on the test's own thread. As the real one, Stop waits for
// a packet or report in progress on another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/message_lite.h>

#include "Transport.pb.h"
#include "transport/IHTTPpbClient.h"

namespace api_test {

struct sent_packet {
  unsigned cmd = 0;
  unsigned request_id = 0;
  std::string data;
};

class fake_transport final : public IHTTPpbClient {
 public:
  // Runs on the sending thread once a packet is recorded, before Send returns;
  // set it before the API object starts.
  std::function<void(unsigned cmd)> on_send;
  // Runs on the stopping thread when Stop is called; set it before the API object starts.
  std::function<void()> on_stop;

  int SetPort(int) override { return 1; }
  int SetServer(const char*) override { return 1; }
  int SetPath(const char*) override { return 1; }
  int SetCallBack(IHTTPpbCallBack* callback) override {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    return 1;
  }
  int SetTransport(int) override { return 1; }
  int SetProxy(const char* user, const char* password) override {
    std::lock_guard lock(mutex_);
    proxy_ = {user ? user : "(null)", password ? password : "(null)"};
    return 1;
  }
  int SetSecure(bool) override { return 1; }
  int SetURL(const char* url) override {
    std::lock_guard lock(mutex_);
    url_ = url ? url : "(null)";
    return 1;
  }
  int Connect() override { return count(connects_); }
  int Disconnect() override { return count(disconnects_); }
  bool IsConnected() override { return true; }
  int SendData(unsigned cmd, unsigned requestId, const char* data, int length) override {
    {
      std::lock_guard lock(mutex_);
      if (refusing_) return 0;
      sent_.push_back({cmd, requestId, data ? std::string(data, static_cast<std::size_t>(length)) : std::string()});
      changed_.notify_all();
    }
    if (on_send) on_send(cmd);
    return 1;
  }
  int Send(unsigned cmd, unsigned requestId, const google::protobuf::MessageLite* message) override {
    if (!message) return 0;
    const std::string bytes = message->SerializeAsString();
    return SendData(cmd, requestId, bytes.data(), static_cast<int>(bytes.size()));
  }
  int Start() override { return count(starts_); }
  int Stop() override {
    if (on_stop) on_stop();
    {
      // A callback that waits for the stopping thread would keep this wait
      // from ending; it gives up after a while so the test fails instead of hanging.
      std::unique_lock lock(mutex_);
      const auto self = std::this_thread::get_id();
      const bool idle = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
        for (const auto& [thread, calls] : calls_)
          if (thread != self) return false;
        return true;
      });
      if (!idle) ADD_FAILURE() << "Stop waited for a packet or report that did not end";
    }
    return count(stops_);
  }
  int GetBytesIn() override { return 0; }
  int GetBytesOut() override { return 0; }
  // The test owns the object; this only records that the API let it go.
  void Release() override { count(releases_); }

  // The transport's side: one packet or status report, on the caller's thread.
  void deliver(unsigned cmd, unsigned request_id, const std::string& data) {
    pb::common::Packet packet;
    packet.set_cmd(cmd);
    packet.set_request_id(request_id);
    packet.set_data(data);
    const command_call call(*this);
    if (IHTTPpbCallBack* cb = callback()) cb->HTTPpbMessage(this, &packet);
  }
  void deliver(unsigned cmd, unsigned request_id, const google::protobuf::MessageLite& message) {
    deliver(cmd, request_id, message.SerializeAsString());
  }
  void report(int code, const char* text) {
    const command_call call(*this);
    if (IHTTPpbCallBack* cb = callback()) cb->HTTPpbState(this, code, text);
  }

  IHTTPpbCallBack* callback() {
    std::lock_guard lock(mutex_);
    return callback_;
  }
  std::vector<sent_packet> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<sent_packet> sent(unsigned cmd) {
    std::lock_guard lock(mutex_);
    std::vector<sent_packet> out;
    for (const auto& p : sent_)
      if (p.cmd == cmd) out.push_back(p);
    return out;
  }
  std::string url() {
    std::lock_guard lock(mutex_);
    return url_;
  }
  std::pair<std::string, std::string> proxy() {
    std::lock_guard lock(mutex_);
    return proxy_;
  }
  int connects() { return read(connects_); }
  int disconnects() { return read(disconnects_); }
  int starts() { return read(starts_); }
  int stops() { return read(stops_); }
  int releases() { return read(releases_); }

  // Refuses every packet, as a transport whose session has just ended.
  void refuse(bool refusing) {
    std::lock_guard lock(mutex_);
    refusing_ = refusing;
  }

  // Wakes the waits, so they look at conditions outside the transport again.
  void poke() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // Waits until the condition, read under the transport's lock, holds.
  bool wait(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      lock.unlock();
      const bool done = condition();
      lock.lock();
      return done;
    });
  }
  // Waits until at least n packets of cmd have been sent.
  bool wait_sent(unsigned cmd, std::size_t n = 1) {
    return wait([&] { return sent(cmd).size() >= n; });
  }

 private:
  // A packet or report in progress on the calling thread.
  class command_call {
   public:
    explicit command_call(fake_transport& transport) : transport_(transport) {
      std::lock_guard lock(transport_.mutex_);
      ++transport_.calls_[std::this_thread::get_id()];
    }
    ~command_call() {
      std::lock_guard lock(transport_.mutex_);
      const auto found = transport_.calls_.find(std::this_thread::get_id());
      if (--found->second == 0) transport_.calls_.erase(found);
      transport_.changed_.notify_all();
    }
    command_call(const command_call&) = delete;
    command_call& operator=(const command_call&) = delete;

   private:
    fake_transport& transport_;
  };

  int count(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
    return 1;
  }
  int read(const int& counter) {
    std::lock_guard lock(mutex_);
    return counter;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  IHTTPpbCallBack* callback_ = nullptr;
  bool refusing_ = false;
  std::string url_;
  std::pair<std::string, std::string> proxy_;
  std::vector<sent_packet> sent_;
  std::map<std::thread::id, int> calls_;  // packets and reports in progress, per thread
  int connects_ = 0, disconnects_ = 0, starts_ = 0, stops_ = 0, releases_ = 0;
};

}  // namespace api_test
