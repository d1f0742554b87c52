#pragma once
// The file transport: records appended to a log file that a process-wide
// registry keeps open by name, so several transports (of one channel or of
// several) share one file. A log file is UTF-16LE; an empty one first gets
// the mark FF FE. Each transport writes its layer's opening section when it
// is made and its closing section when it is destroyed or the run-time
// terminates; after a processor fault the files are only synced, so a log
// then ends with its last record. Records other than info are on disk when
// output returns.
//
// A file once opened stays open, and denied to other writers, until the
// framework stops; a name whose open failed keeps failing. A transport that
// holds no file reports "Can't open log file." when made and writes nothing.
// Eject a transport from its channels before destroying it.

#include <map>

#include "vexil/memory/ref_counter.h"
#include "vexil/memory/smart.h"
#include "vexil/log/transport.h"
#include "vexil/runtime/exception.h"
#include "vexil/threads/policies.h"

namespace vexil::log::transports {

class file : public transport {
 public:
  // One open log file, shared by count.
  class impl : public vexil::internals::counted {
   public:
    // Opens the name, completed against the registered folders when it is found there.
    explicit impl(const wstring& name);
    ~impl();

    // Appends the text as UTF-16LE bytes.
    void write(const wstring& text);
    // Commits the file to disk.
    void flush();
    // The same without waiting for a writer; only calls that are safe in a fault handler.
    void flush_on_fault() noexcept;
    bool is_open() const noexcept { return m_descriptor != -1; }

   private:
    critical_section m_lock;
    int m_descriptor = -1;
  };

  file(const wstring& name, log::layer& layer);
  ~file() override;

  // Appends the closing section and lets go of the file; does nothing on a
  // thread that is handling a processor fault.
  void close();

 private:
  void output(severity_code severity, const wstring& text) override;

  intrusive_ptr<impl> m_file;
  scoped_ptr<abnormal::filter> abnormal_filter;
};

// The registry of open log files by name.
class file_manager {
 public:
  static file_manager& instance();

  // The shared file of that name, opened on first use; null when it is not open.
  intrusive_ptr<file::impl> open(const wstring& name);
  // Commits every registered file.
  static void flush_all();

 protected:
  file_manager();
  ~file_manager();

 private:
  static void flush_on_fault(exceptions::exception_pointers& pointers);

  // Kept beside its own lock rather than in a guard, so the fault path can try the lock without waiting.
  critical_section m_lock;
  std::map<wstring, intrusive_ptr<file::impl>> m_files;
  exceptions::filter exception_filter;
};

}  // namespace vexil::log::transports
