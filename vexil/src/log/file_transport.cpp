#include "vexil/log/file_transport.h"

#include <string>

#include "platform/file_system.h"
#include "vexil/io/filesystem.h"
#include "vexil/lazy/delegate.h"
#include "vexil/patterns/singleton.h"
#include "vexil/runtime/check.h"

namespace vexil::log::transports {

namespace {

namespace fs = lumero::platform::fs;

constexpr wchar_t kReplacement = 0xFFFD;

void put_unit(std::string& bytes, std::uint32_t unit) {
  bytes.push_back(static_cast<char>(unit & 0xFF));
  bytes.push_back(static_cast<char>(unit >> 8));
}

// wchar_t holds a whole code point here; the file holds UTF-16 code units.
std::string utf16le(const wstring& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const wchar_t symbol : text) {
    std::uint32_t point = static_cast<std::uint32_t>(symbol);
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = kReplacement;
    if (point > 0xFFFF) {
      point -= 0x10000;
      put_unit(bytes, 0xD800 | (point >> 10));
      put_unit(bytes, 0xDC00 | (point & 0x3FF));
    } else {
      put_unit(bytes, point);
    }
  }
  return bytes;
}

}  // namespace

file::impl::impl(const wstring& name) {
  wstring path = name;
  // A name found under a registered folder opens there; any other stays as it is.
  filesystem::complete(path);
  if (fs::wsopen(&m_descriptor, path.c_str(), fs::O_BINARY_FLAG | fs::O_CREAT_FLAG | fs::O_WRONLY_FLAG, fs::SH_DENYWR,
                 0x100 | 0x80) != 0) {
    m_descriptor = -1;
    return;
  }
  if (fs::eof(m_descriptor) == 1) {
    const unsigned char mark[2] = {0xFF, 0xFE};
    if (fs::seek_end(m_descriptor) == 0) fs::write_all(m_descriptor, mark, sizeof mark);
  } else {
    fs::seek_end(m_descriptor);
  }
}

file::impl::~impl() {
  if (m_descriptor != -1) {
    fs::commit(m_descriptor);
    fs::close(m_descriptor);
    m_descriptor = -1;
  }
}

void file::impl::write(const wstring& text) {
  if (m_descriptor == -1) return;
  const std::string bytes = utf16le(text);
  critical_section_guard lock(m_lock, true);
  fs::write_all(m_descriptor, bytes.data(), bytes.size());
}

void file::impl::flush() {
  if (m_descriptor == -1) return;
  critical_section_guard lock(m_lock, true);
  fs::commit(m_descriptor);
}

void file::impl::flush_on_fault() noexcept {
  // A writer interrupted by the fault cannot finish anyway; what it wrote is synced as it stands.
  if (m_descriptor != -1) fs::commit(m_descriptor);
}

file::file(const wstring& name, log::layer& layer) : transport(layer), m_file(file_manager::instance().open(name)) {
  VEXIL_CHECK_TEXT(m_file, L"m_file", L"Can't open log file.");
  if (!m_file) return;
  wstring head;
  this->layer().open_section(head);
  if (!head.empty()) m_file->write(head);
  abnormal_filter.reset(new abnormal::filter(vexil::bind(&file::close, this)));
}

file::~file() {
  if (m_file) close();
  abnormal_filter.reset();
}

void file::close() {
  // After a fault this runs inside the signal handler, where allocating or
  // waiting may hang the dying process: the log ends with its synced records.
  if (!m_file || exceptions::manager::handling_fault()) return;
  wstring tail;
  layer().close_section(tail);
  if (!tail.empty()) m_file->write(tail);
  m_file.reset();
}

void file::output(severity_code severity, const wstring& text) {
  if (!m_file) return;
  m_file->write(text);
  if (severity != severity_info) m_file->flush();
}

file_manager& file_manager::instance() { return singleton<file_manager, cpp_lifetime, thread_safe>::instance(); }

file_manager::file_manager() : exception_filter(&file_manager::flush_on_fault) {}

file_manager::~file_manager() {
  critical_section_guard lock(m_lock, true);
  m_files.clear();
}

intrusive_ptr<file::impl> file_manager::open(const wstring& name) {
  critical_section_guard lock(m_lock, true);
  auto found = m_files.find(name);
  if (found == m_files.end()) found = m_files.emplace(name, intrusive_ptr<file::impl>(new file::impl(name))).first;
  return found->second->is_open() ? found->second : intrusive_ptr<file::impl>();
}

void file_manager::flush_all() {
  file_manager& self = instance();
  critical_section_guard lock(self.m_lock, true);
  for (auto& entry : self.m_files) entry.second->flush();
}

void file_manager::flush_on_fault(exceptions::exception_pointers&) {
  // Never creates the registry: a registry on its way out has nothing left to sync.
  file_manager* self = singleton<file_manager, cpp_lifetime, thread_safe>::find();
  if (!self) return;
  critical_section_guard lock(self->m_lock, false);
  if (!lock.held()) return;
  for (auto& entry : self->m_files) entry.second->flush_on_fault();
}

}  // namespace vexil::log::transports
