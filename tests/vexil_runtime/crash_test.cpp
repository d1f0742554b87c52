// Crash handling, each case in a child process: exception filters, then the
// abnormal-termination handlers, then exit code 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "../vexil/capture.h"
#include "platform/crt_reports.h"
#include "platform/fault_signals.h"
#include "vexil/log/check_channels.h"
#include "vexil/log/records.h"
#include "support.h"
#include "vexil/runtime/exception.h"
#include "vexil/runtime/startup.h"
#include "vexil/text/conversions.h"
#include "vexil/threads/thread.h"

namespace {

using namespace vexrt_test;

// write is used rather than stdio because these calls run inside signal handlers. (void)! discards
// the result.
void say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// Converts to UTF-8 so the text can go to stderr and be matched by the death-test regex.
std::string narrow(const vexil::wstring& text) {
  std::string out;
  vexil::wide_to_utf8(out, vexil::wstring_ref(text));
  return out;
}

void filter_a(vexil::exceptions::exception_pointers& pointers) {
  // Prints which signal the record carries, so a test sees both that this filter ran and in what
  // order.
  say(pointers.record->signal == SIGSEGV ? "[A:segv]" : "[A:other]");
}
void filter_b(vexil::exceptions::exception_pointers& pointers) {
  // Prints [B:stack] only when a context with a nonzero count comes with the fault.
  say(pointers.context && pointers.context->count > 0 ? "[B:stack]" : "[B:nostack]");
}
void last_words() { say("[abnormal]"); }

// noinline keeps fault as its own frame, so the record's innermost frame names it. Sanitizers are
// off here, so the null write raises a real SIGSEGV. The volatiles keep the write from being
// removed.
__attribute__((noinline, no_sanitize("address", "undefined"))) void fault() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

TEST(CrashDeathTest, FiltersRunNewestFirstThenAbnormalHandlersThenExitOne) {
  // b prints before a though a was made first: filters run newest first, then the abnormal filter.
  // The process then exits with 1 instead of dying by the signal.
  EXPECT_EXIT(
      {
        vexil::abnormal::filter ending(&last_words);
        vexil::exceptions::filter a(&filter_a);
        vexil::exceptions::filter b(&filter_b);
        fault();
      },
      ::testing::ExitedWithCode(1), "\\[B:stack\\]\\[A:segv\\]\\[abnormal\\]");
}

// The fault as the log records it, one field per bracket: its description,
// the innermost frame's function, and whether any frame is the fault handler's own.
void describe_fault(vexil::exceptions::exception_pointers& pointers) {
  // The log exception record built from the pointers supplies the message text and a call stack.
  const vexil::log::exception record(&pointers, VEXIL_LOCATION());
  std::string text = "[message=" + narrow(record.message()) + "]";
  // An empty stack leaves the first field empty rather than failing.
  text += "[first=" + (record.callstack().empty() ? std::string() : narrow(record.callstack()[0].name)) + "]";
  bool handler_frames = false;
  // The expectation demands no such frame, so the stack must start at the faulting code, not
  // inside the handler.
  for (const auto& frame : record.callstack())
    handler_frames = handler_frames || narrow(frame.name).find("top_level_filter") != std::string::npos;
  text += handler_frames ? "[handler-frames]" : "[no-handler-frames]";
  say(text.c_str());
}

TEST(CrashDeathTest, ExceptionRecordOfAFaultDescribesItAndStartsAtTheFaultingFunction) {
  EXPECT_EXIT(
      {
        vexil::exceptions::filter describe(&describe_fault);
        fault();
      },
      ::testing::ExitedWithCode(1),
      "^\\[message=The instruction referenced memory at an address that is not mapped\\.\\]"
      "\\[first=[^]]*fault\\(\\)\\]\\[no-handler-frames\\]$");
}

TEST(CrashDeathTest, ExceptionRecordOfARaisedSignalHasNoDescription) {
  // A signal sent by a program carries no fault code the system can describe.
  EXPECT_EXIT(
      {
        vexil::exceptions::filter describe(&describe_fault);
        raise(SIGBUS);
      },
      ::testing::ExitedWithCode(1), "^\\[message=\\]\\[first=[^]]*\\]\\[no-handler-frames\\]$");
}

// Tells the two ways of ending apart: abnormal handlers run during a fault, or after some other
// end such as terminate.
void where_we_end() { say(vexil::exceptions::manager::handling_fault() ? "[in-fault]" : "[not-fault]"); }
void exit_hook() { say("[exit-hook]"); }

TEST(CrashDeathTest, FaultEndsWithoutTheExitHooksAndTerminateRunsThem) {
  // The exit hooks would run inside the signal handler after a fault.
  EXPECT_EXIT(
      {
        std::atexit(&exit_hook);
        vexil::abnormal::filter ending(&where_we_end);
        fault();
      },
      ::testing::ExitedWithCode(1), "^\\[in-fault\\]$");
  // std::terminate ends through the normal exit path, so the atexit hook runs after the abnormal
  // filter, and the exit code is still 1.
  EXPECT_EXIT(
      {
        std::atexit(&exit_hook);
        vexil::abnormal::filter ending(&where_we_end);
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "^\\[not-fault\\]\\[exit-hook\\]");
}

TEST(CrashDeathTest, DestroyedFilterDoesNotRun) {
  // Only the live filter prints: the inner scope's filter unregistered itself when destroyed.
  EXPECT_EXIT(
      {
        vexil::exceptions::filter a(&filter_a);
        { vexil::exceptions::filter gone(&filter_b); }
        raise(SIGBUS);
      },
      ::testing::ExitedWithCode(1), "^\\[A:other\\]$");
}

TEST(CrashDeathTest, ExceptionEscapingAFrameworkThreadExitsWithOne) {
  // An exception leaving a framework thread's work is treated like a crash: abnormal handlers run
  // and the exit code is 1.
  EXPECT_EXIT(
      {
        vexil::abnormal::filter ending(&last_words);
        vexil::thread worker(work([] { throw std::runtime_error("escaped"); }), "thrower");
        worker.join(vexil::thread::INFINITE);
      },
      ::testing::ExitedWithCode(1), "\\[abnormal\\]");
}

TEST(CrashDeathTest, FaultInsideAHandlerEndsAtOnce) {
  // A second fault while a filter runs is not handled again; the process dies by SIGSEGV instead
  // of exiting with 1.
  EXPECT_EXIT(
      {
        vexil::abnormal::filter ending(&last_words);
        vexil::exceptions::filter faulty([](vexil::exceptions::exception_pointers&) { fault(); });
        fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(CrashDeathTest, TerminateOnAThreadOfNoFrameworkAborts) {
  // on_terminate is the process's terminate handler (see ThisCopyHoldsTheFaults). Yet from a
  // thread the framework did not start, terminate ends by SIGABRT, not exit code 1.
  EXPECT_EXIT(
      {
        vexil::abnormal::filter ending(&last_words);
        std::thread([] { std::terminate(); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

TEST(CrtReports, InvalidArgumentWritesOnePanicAlertAndReports) {
  vexil_test::capture_layer layer;
  std::vector<std::wstring> journal;
  vexil_test::capture_transport transport(layer, L"crt", journal);
  // The transport is injected into the CRT channel for the test and ejected before the checks, so
  // only these two reports are captured.
  vexil::log::channel crt = vexil::log::crt_channel::channel();
  crt.inject(transport);
  scoped_presenter sink;
  lumero::platform::report_invalid_parameter(L"buffer != nullptr", L"strcpy_s", L"string.c", 42);
  lumero::platform::report_invalid_parameter(nullptr, nullptr, nullptr, 0);  // as a release run-time reports
  crt.eject(transport);
  ASSERT_EQ(layer.records.size(), 2u);
  EXPECT_EQ(layer.records[0].severity, vexil::log::severity_panic);
  EXPECT_EQ(layer.records[0].expression, L"");
  EXPECT_EQ(layer.records[0].message,
            L"CRT detects an invalid argument: expression \"buffer != nullptr\" at \"strcpy_s\", file "
            L"\"string.c\" : line 42");
  EXPECT_EQ(layer.records[1].message,
            L"CRT detects an invalid argument: expression \"\" at \"\", file \"\" : line 0");
  // Alerts are shown only when check_reports is nonzero, so the expected count is two per report
  // flag.
  ASSERT_EQ(sink.presenter.shown().size(), 2 * check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"!invalid"), std::wstring::npos);
  }
}

// The calling thread's alternate signal stack: its base, or null when it has none.
void* alternate_stack_base() {
  stack_t current{};
  // A null new stack makes sigaltstack only query the current one.
  sigaltstack(nullptr, &current);
  return (current.ss_flags & SS_DISABLE) ? nullptr : current.ss_sp;
}

TEST(Crash, AlternateStackOfAnotherOwnerIsNeitherReplacedNorTakenAway) {
  std::thread([] {
    // A sanitizer may have given the thread a stack: it is put back at the end.
    stack_t initial{};
    // Saved so the thread's stack can be restored at the end.
    sigaltstack(nullptr, &initial);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Disabled first, so the test starts from a thread with no alternate stack.
    ASSERT_EQ(sigaltstack(&off, nullptr), 0);
    // A thread without one gets one and gives it back.
    ASSERT_EQ(alternate_stack_base(), nullptr);
    lumero::platform::ensure_alternate_stack();
    EXPECT_NE(alternate_stack_base(), nullptr);
    lumero::platform::release_alternate_stack();
    EXPECT_EQ(alternate_stack_base(), nullptr);

    static char theirs[1 << 16];
    stack_t own{};
    own.ss_sp = theirs;
    own.ss_size = sizeof theirs;
    // Present before: kept.
    ASSERT_EQ(sigaltstack(&own, nullptr), 0);
    // A stack already present is not replaced, and release leaves it because it is not the
    // framework's.
    lumero::platform::ensure_alternate_stack();
    EXPECT_EQ(alternate_stack_base(), theirs);
    lumero::platform::release_alternate_stack();
    EXPECT_EQ(alternate_stack_base(), theirs);
    // Put in place after ours: kept too.
    ASSERT_EQ(sigaltstack(&off, nullptr), 0);
    lumero::platform::ensure_alternate_stack();
    // Replaced after ensure ran: release must see the current stack is not its own and leave it.
    ASSERT_EQ(sigaltstack(&own, nullptr), 0);
    lumero::platform::release_alternate_stack();
    EXPECT_EQ(alternate_stack_base(), theirs);
    // Restores the initial stack, or disables it if the thread had none.
    sigaltstack((initial.ss_flags & SS_DISABLE) ? &off : &initial, nullptr);
  }).join();
}

TEST(Crash, ThisCopyHoldsTheFaults) {
  // The test binary itself must have installed the exception manager, the platform fault handler
  // and the abnormal manager's terminate handler.
  EXPECT_TRUE(vexil::exceptions::manager::instance().installed());
  EXPECT_TRUE(lumero::platform::fault_handler_installed());
  EXPECT_EQ(std::get_terminate(), &vexil::abnormal::manager::on_terminate);
}

}  // namespace
