/*
 * Routes log records by channel name to the transports injected into that channel. A channel is a
 * light handle to a shared channel_impl, which the channel manager creates on first request and
 * keeps in a map by name. Every channel built with the same name therefore writes to the same
 * transports, and the manager deletes the implementations when it is destroyed. Each channel call
 * does nothing, or returns an empty name or false, when the handle holds no implementation.
 */
#include "vexil/log/channel.h"

#include <algorithm>

namespace vexil::log {

channel_impl::channel_impl(const std::wstring& name) : m_name(name) {}

channel_impl::~channel_impl() { access(m_transports)->clear(); }

void channel_impl::inject(transport& output) {
  guard_t<std::vector<transport*>, thread_safe>::accessor transports(m_transports);
  // A transport injected twice is still kept once, so it never receives a record twice.
  if (std::find(transports->begin(), transports->end(), &output) == transports->end()) transports->push_back(&output);
}

void channel_impl::eject(const transport& output) {
  guard_t<std::vector<transport*>, thread_safe>::accessor transports(m_transports);
  const auto eraser = std::find(transports->begin(), transports->end(), &output);
  VEXIL_CHECK(transports->end() != eraser, VEXIL_MESSAGE_LOGIC_ERROR);
  // Ejecting a transport that was never injected is reported as a logic error and otherwise
  // ignored.
  if (eraser != transports->end()) transports->erase(eraser);
}

template <typename Record>
void channel_impl::deliver(const Record& record) {
  // Held for the whole write, so each transport gets whole records one after the other.
  guard_t<std::vector<transport*>, thread_safe>::accessor transports(m_transports);
  // Only pointers are kept, so a transport must stay alive while it is in the list.
  for (transport* output : *transports) output->accept(record, string_ref_t<wchar_t>(m_name));
}

void channel_impl::write(const message& record) { deliver(record); }
void channel_impl::write(const alert& record) { deliver(record); }
void channel_impl::write(const exception& record) { deliver(record); }

channel::channel(const std::wstring& name) : m_impl(internals::channel_manager::instance().get(name)) {}

const std::wstring& channel::name() const {
  return m_impl ? m_impl->name() : internals::channels::instance().empty_name;
}

void channel::set_level(unsigned int level) noexcept {
  if (m_impl) m_impl->set_level(level);
}

bool channel::check_level(unsigned int code) const noexcept { return m_impl && m_impl->check_level(code); }

void channel::set_verbose(bool verbose) noexcept {
  if (m_impl) m_impl->set_verbose(verbose);
}

bool channel::is_verbose() const noexcept { return m_impl && m_impl->is_verbose(); }

void channel::inject(transport& output) {
  if (m_impl) m_impl->inject(output);
}

void channel::eject(const transport& output) {
  if (m_impl) m_impl->eject(output);
}

void channel::write(const message& record) const {
  if (m_impl) m_impl->write(record);
}
void channel::write(const alert& record) const {
  if (m_impl) m_impl->write(record);
}
void channel::write(const exception& record) const {
  if (m_impl) m_impl->write(record);
}

namespace internals {

channel_manager& channel_manager::instance() { return singleton<channel_manager>::instance(); }

channel_manager::~channel_manager() {
  guard_t<std::map<std::wstring, channel_impl*>, thread_safe>::accessor channels(m_channels);
  for (auto& entry : *channels) delete entry.second;
  channels->clear();
}

channel_impl* channel_manager::get(const std::wstring& name) {
  guard_t<std::map<std::wstring, channel_impl*>, thread_safe>::accessor channels(m_channels);
  auto found = channels->find(name);
  // The implementation is created under the lock, so two threads asking for a new name at once
  // still share one.
  if (found == channels->end()) found = channels->emplace(name, new channel_impl(name)).first;
  return found->second;
}

channels& channels::instance() { return singleton<channels>::instance(); }

channels::channels() : crt(L"C Run-Time Libraries (CRT)"), platform(L"Windows API Libraries") {}

}  // namespace internals

}  // namespace vexil::log
