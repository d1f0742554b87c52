#include "platform/fault_signals.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace lumero::platform {

namespace {

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::atomic<fault_handler> g_handler{nullptr};
std::atomic<bool> g_installed{false};

// A holder's mark: its handler blocks the last real-time signal but not the
// one before it, which a handler blocking everything does not look like.
int marker_signal() { return SIGRTMAX; }
int unmarked_signal() { return SIGRTMAX - 1; }

bool marked(const struct sigaction& action) {
  if (!(action.sa_flags & SA_SIGINFO) || action.sa_sigaction == nullptr) return false;
  return sigismember(&action.sa_mask, marker_signal()) == 1 && sigismember(&action.sa_mask, unmarked_signal()) == 0;
}

void* interrupted_instruction(const void* state) {
  if (!state) return nullptr;
  const mcontext_t& registers = static_cast<const ucontext_t*>(state)->uc_mcontext;
#if defined(__x86_64__)
  return reinterpret_cast<void*>(registers.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<void*>(registers.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(registers.pc);
#else
  (void)registers;
  return nullptr;
#endif
}

void on_fault(int signal, siginfo_t* info, void* state) {
  fault_handler handler = g_handler.load(std::memory_order_acquire);
  if (handler)
    handler(fault_record{signal, info ? info->si_code : 0, info ? info->si_addr : nullptr,
                         interrupted_instruction(state)});
  // The handler returned: end the way the fault would have without it.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// The calling thread's alternate stack, when this copy gave it one. Plain
// data: a thread-local with a destructor would keep the library loaded.
struct alternate_stack {
  void* memory;
  std::size_t size;
};
thread_local alternate_stack t_stack{nullptr, 0};

struct fault_description {
  int signal;
  int code;
  const wchar_t* text;
};

constexpr fault_description fault_texts[] = {
    {SIGSEGV, SEGV_MAPERR, L"The instruction referenced memory at an address that is not mapped."},
    {SIGSEGV, SEGV_ACCERR, L"The instruction referenced memory that it has no right to access."},
    {SIGBUS, BUS_ADRALN, L"The instruction referenced memory at a misaligned address."},
    {SIGBUS, BUS_ADRERR, L"The instruction referenced a physical address that does not exist."},
    {SIGBUS, BUS_OBJERR, L"The instruction referenced memory that its object cannot provide."},
    {SIGFPE, FPE_INTDIV, L"Integer division by zero."},
    {SIGFPE, FPE_INTOVF, L"Integer overflow."},
    {SIGFPE, FPE_FLTDIV, L"Floating-point division by zero."},
    {SIGFPE, FPE_FLTOVF, L"Floating-point overflow."},
    {SIGFPE, FPE_FLTUND, L"Floating-point underflow."},
    {SIGFPE, FPE_FLTRES, L"Floating-point inexact result."},
    {SIGFPE, FPE_FLTINV, L"Invalid floating-point operation."},
    {SIGFPE, FPE_FLTSUB, L"Subscript out of range."},
    {SIGILL, ILL_ILLOPC, L"Illegal instruction: the operation code is not valid."},
    {SIGILL, ILL_ILLOPN, L"Illegal instruction: an operand is not valid."},
    {SIGILL, ILL_ILLADR, L"Illegal instruction: the addressing mode is not valid."},
    {SIGILL, ILL_ILLTRP, L"Illegal trap."},
    {SIGILL, ILL_PRVOPC, L"Privileged instruction."},
    {SIGILL, ILL_PRVREG, L"Privileged register."},
    {SIGILL, ILL_COPROC, L"Coprocessor error."},
    {SIGILL, ILL_BADSTK, L"Internal stack error."},
};

}  // namespace

const wchar_t* fault_text(int signal, int code) noexcept {
  for (const fault_description& entry : fault_texts)
    if (entry.signal == signal && entry.code == code) return entry.text;
  return nullptr;
}

void ensure_alternate_stack() noexcept {
  if (t_stack.memory) return;
  // A stack the thread already has (another library's, the host's) stays; the handler runs on it.
  stack_t present{};
  if (sigaltstack(nullptr, &present) == 0 && !(present.ss_flags & SS_DISABLE)) return;
  const std::size_t size = SIGSTKSZ > 65536 ? SIGSTKSZ : 65536;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;  // the handler then runs on the thread's own stack
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  t_stack = {memory, size};
}

void release_alternate_stack() noexcept {
  if (!t_stack.memory) return;
  stack_t current{};
  // Only a stack not in use right now can go.
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK)) return;
  // Someone else's stack replaced ours meanwhile: theirs stays in place.
  if (!(current.ss_flags & SS_DISABLE) && current.ss_sp == t_stack.memory) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  munmap(t_stack.memory, t_stack.size);
  t_stack = {nullptr, 0};
}

bool fault_handler_taken() noexcept {
  for (int signal : fault_signals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && marked(current) && current.sa_sigaction != &on_fault)
      return true;
  }
  return false;
}

fault_install install_fault_handler(fault_handler handler) noexcept {
  if (fault_handler_taken()) return fault_install::taken;
  ensure_alternate_stack();
  g_handler.store(handler, std::memory_order_release);
  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : fault_signals) sigaddset(&action.sa_mask, signal);
  sigaddset(&action.sa_mask, marker_signal());
  for (int signal : fault_signals) sigaction(signal, &action, nullptr);
  g_installed.store(true, std::memory_order_release);
  return fault_install::installed;
}

void remove_fault_handler() noexcept {
  if (!g_installed.exchange(false, std::memory_order_acq_rel)) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal : fault_signals) {
    struct sigaction current {};
    // Only what is still ours goes back to the default.
    if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == &on_fault)
      sigaction(signal, &action, nullptr);
  }
  g_handler.store(nullptr, std::memory_order_release);
}

bool fault_handler_installed() noexcept { return g_installed.load(std::memory_order_acquire); }

}  // namespace lumero::platform
