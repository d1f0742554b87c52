#pragma once
// The processes of the computer: open one by id for queries, read the file
// name of its program (its first module), close it. Every handle that open
// returns must be closed.

#include <string>

namespace lumero::platform {

// An open process; 0 is none.
using process_handle = long;

// Access rights a caller asks for when it opens a process.
inline constexpr unsigned PROCESS_VM_READ = 0x0010;
inline constexpr unsigned PROCESS_QUERY_INFORMATION = 0x0400;

class process_table {
 public:
  virtual ~process_table() = default;
  // 0 with the last error set when there is no such process or it may not be opened.
  virtual process_handle open_process(unsigned long process_id, unsigned access) = 0;
  // The file name without folder of the process's program; empty with the
  // last error set when it cannot be read.
  virtual std::string first_module_base_name(process_handle process) = 0;
  virtual bool close_process(process_handle process) = 0;
};

// The system's process table.
process_table& system_processes() noexcept;

}  // namespace lumero::platform
