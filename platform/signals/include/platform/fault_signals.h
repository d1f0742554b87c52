#pragma once
// The processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) reach one handler per
// process, run on the faulting thread's alternate stack. The first library
// copy that installs keeps the faults: a later copy finds them taken and
// installs nothing. While a fault is handled the four faults are blocked, so
// a fault inside the handler ends the process at once.

namespace lumero::platform {

struct fault_record {
  int signal;         // SIGSEGV, SIGBUS, SIGFPE or SIGILL
  int code;           // the signal's si_code
  void* address;      // the faulting address
  void* instruction;  // the interrupted instruction; null when the processor state is unknown
};

// The system's description of a fault's code, null for a code it does not know
// (a fault raised by a program carries no fault code).
const wchar_t* fault_text(int signal, int code) noexcept;

// Must not return; if it does, the fault ends the process the default way.
using fault_handler = void (*)(const fault_record& record);

enum class fault_install { installed, taken };

// installed: handler now receives the faults; taken: another copy has them.
fault_install install_fault_handler(fault_handler handler) noexcept;
// True when another copy holds the faults.
bool fault_handler_taken() noexcept;
// Gives the faults their default dispositions back when this copy holds them.
void remove_fault_handler() noexcept;
// True while this copy holds the faults.
bool fault_handler_installed() noexcept;
// Gives the calling thread an alternate stack for the handler, unless it
// already has one (from this copy or anyone else); once per thread.
void ensure_alternate_stack() noexcept;
// Frees the alternate stack this copy gave the calling thread; when another
// stack has replaced it since, that one stays the thread's.
void release_alternate_stack() noexcept;

}  // namespace lumero::platform
