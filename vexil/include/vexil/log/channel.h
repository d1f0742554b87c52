#pragma once
// Named log channels, shared by name across the process: every handle made
// with one name reaches the same channel, its level, verbose flag and
// transports. Writing does not filter; producers ask check_level first.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vexil/log/records.h"
#include "vexil/log/transport.h"
#include "vexil/patterns/guard.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/strings.h"

namespace vexil::log {

class channel_impl {
 public:
  explicit channel_impl(const std::wstring& name);
  ~channel_impl();
  channel_impl(const channel_impl&) = delete;
  channel_impl& operator=(const channel_impl&) = delete;

  const std::wstring& name() const noexcept { return m_name; }
  void set_level(std::uint32_t level) noexcept { m_level.store(level, std::memory_order_relaxed); }
  bool check_level(std::uint32_t code) const noexcept { return code <= m_level.load(std::memory_order_relaxed); }
  void set_verbose(bool verbose) noexcept { m_verbose.store(verbose, std::memory_order_relaxed); }
  bool is_verbose() const noexcept { return m_verbose.load(std::memory_order_relaxed); }

  void inject(transport& output);
  void eject(const transport& output);
  void write(const message& record);
  void write(const alert& record);
  void write(const exception& record);

 private:
  template <typename Record>
  void deliver(const Record& record);

  std::wstring m_name;
  guard_t<std::vector<transport*>, thread_safe> m_transports;
  std::atomic<std::uint32_t> m_level{0xFFFFFFFFu};
  std::atomic<bool> m_verbose{false};
};

// A handle on a shared channel; copying shares it, and a handle owns nothing.
// A null handle does nothing and answers false.
class channel {
 public:
  channel() noexcept = default;
  explicit channel(const std::wstring& name);

  const std::wstring& name() const;
  void set_level(unsigned int level) noexcept;
  bool check_level(unsigned int code) const noexcept;
  void set_verbose(bool verbose) noexcept;
  bool is_verbose() const noexcept;
  void inject(transport& output);
  void eject(const transport& output);
  void write(const message& record) const;
  void write(const alert& record) const;
  void write(const exception& record) const;

 private:
  channel_impl* m_impl = nullptr;
};

namespace internals {

// The registry of channels by name; owns every channel.
class channel_manager {
 public:
  static channel_manager& instance();
  // The channel of that name, made on first use.
  channel_impl* get(const std::wstring& name);

 protected:
  channel_manager() = default;
  ~channel_manager();

 private:
  guard_t<std::map<std::wstring, channel_impl*>, thread_safe> m_channels;
};

// The two well-known channels of the check channels, and the name of every null channel.
class channels {
 public:
  static channels& instance();

  const std::wstring empty_name;
  const channel crt;
  const channel platform;

 protected:
  channels();
  ~channels() = default;
};

}  // namespace internals

}  // namespace vexil::log
