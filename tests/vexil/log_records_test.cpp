/*
 * Checks the log records and what they copy from their sources. Severity codes map to names, and
 * out-of-range codes give an empty name plus a report. A location records its process and the
 * thread that constructed it, and VEXIL_LOCATION fills in the file, function and line. An
 * exception record takes its description from the fault's signal and code together. It takes its
 * callstack from the context in the exception pointers.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "capture.h"
#include "vexil/log/location.h"
#include "vexil/log/records.h"
#include "vexil/log/severity.h"
#include "vexil/runtime/exception.h"

namespace {

using namespace vexil_test;

TEST(Severity, NamesAndOutOfRangeCodes) {
  // Codes 0 to 4 map to these names in this order.
  const wchar_t* names[] = {L"exception", L"panic", L"error", L"warning", L"info"};
  for (unsigned code = 0; code < 5; ++code)
    EXPECT_STREQ(vexil::log::severity(static_cast<vexil::log::severity_code>(code)), names[code]);
  scoped_presenter sink;
  // Values just past the range and values with the top bit set all give an empty name, with one
  // report per call.
  for (std::uint32_t code : {5u, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_STREQ(vexil::log::severity(static_cast<vexil::log::severity_code>(code)), L"");
  EXPECT_EQ(sink.presenter.shown().size(), 3 * check_reports);
}

TEST(Location, KeepsItsMakersThreadAndEmptyTexts) {
  // A null function text becomes an empty text.
  const vexil::log::location here(L"file.cpp", nullptr, 12);
  EXPECT_TRUE(here.function().empty());
  EXPECT_EQ(here.file().str(), L"file.cpp");
  EXPECT_EQ(here.line(), 12);
  // Process and thread ids are captured when the location is built. Reading thread() on another
  // thread still returns the maker's id, not the reader's.
  EXPECT_EQ(here.process(), static_cast<std::uint32_t>(::getpid()));
  std::uint32_t other_thread = 0, seen_there = 0;
  std::thread([&] {
    other_thread = static_cast<std::uint32_t>(::gettid());
    seen_there = here.thread();  // read on another thread
  }).join();
  EXPECT_EQ(seen_there, static_cast<std::uint32_t>(::gettid()));
  EXPECT_NE(seen_there, other_thread);
}

TEST(Location, MacroNamesTheFunctionAndLine) {
  const int line = __LINE__ + 1;
  const vexil::log::location here = VEXIL_LOCATION();
  EXPECT_EQ(here.line(), line);
  EXPECT_NE(here.file().str().find(L"log_records_test.cpp"), std::wstring::npos);
  EXPECT_NE(here.function().str().find(L"MacroNamesTheFunctionAndLine"), std::wstring::npos);
  EXPECT_EQ(VEXIL_LOCATION().file().data(), here.file().data());  // one copy of each text
}

TEST(Records, AlertCopiesItsTextsAndSeverity) {
  // An empty expression, a null message and a null last argument all leave empty texts and an
  // empty callstack.
  const vexil::log::alert record(vexil::wstring_ref(), nullptr, VEXIL_LOCATION(), vexil::log::severity_panic, nullptr);
  EXPECT_TRUE(record.expression().empty());
  EXPECT_TRUE(record.message().empty());
  EXPECT_TRUE(record.callstack().empty());
  EXPECT_EQ(record.severity(), vexil::log::severity_panic);
  // A message record takes the info severity without being given one.
  const vexil::log::message note(L"note", VEXIL_LOCATION());
  EXPECT_EQ(note.severity(), vexil::log::severity_info);
}

struct fault_case {
  int signal;
  int code;
  const wchar_t* message;
};

class ExceptionFromPointers : public ::testing::TestWithParam<fault_case> {};

// The description follows the fault's signal and code together; a code the
// system does not describe, or one of another signal, gives none.
TEST_P(ExceptionFromPointers, DescribesTheFaultsCode) {
  // Only the signal and code are set. The exception pointers carry no context, so the record has
  // no callstack.
  const lumero::platform::fault_record fault{GetParam().signal, GetParam().code, nullptr, nullptr};
  vexil::exceptions::exception_pointers pointers{&fault, nullptr};
  const vexil::log::location place = VEXIL_LOCATION();
  const vexil::log::exception record(&pointers, place);
  EXPECT_EQ(std::wstring(record.message().begin(), record.message().end()), GetParam().message);
  EXPECT_TRUE(record.callstack().empty());  // no context, no stack
  EXPECT_EQ(record.location().line(), place.line());
  EXPECT_EQ(record.severity(), vexil::log::severity_exception);
}

// The first five pairs are described. The last three show that the code alone is not enough: the
// same number under another signal, or a code sent by a program, gives no text.
INSTANTIATE_TEST_SUITE_P(
    Codes, ExceptionFromPointers,
    ::testing::Values(
        fault_case{SIGSEGV, SEGV_MAPERR, L"The instruction referenced memory at an address that is not mapped."},
        fault_case{SIGSEGV, SEGV_ACCERR, L"The instruction referenced memory that it has no right to access."},
        fault_case{SIGFPE, FPE_INTDIV, L"Integer division by zero."},
        fault_case{SIGBUS, BUS_ADRALN, L"The instruction referenced memory at a misaligned address."},
        fault_case{SIGILL, ILL_PRVOPC, L"Privileged instruction."},
        fault_case{SIGBUS, SI_TKILL, L""},    // sent by a program
        fault_case{SIGSEGV, 77, L""},         // unknown
        fault_case{SIGSEGV, ILL_PRVOPC, L""}));  // a code of another signal

TEST(Records, ExceptionFromNoPointersIsEmpty) {
  // The cast picks the constructor that takes exception pointers; null pointers give an empty
  // message and stack.
  const vexil::log::exception record(static_cast<const vexil::exceptions::exception_pointers*>(nullptr),
                                     VEXIL_LOCATION());
  EXPECT_TRUE(record.message().empty());
  EXPECT_TRUE(record.callstack().empty());
}

TEST(Records, ExceptionStackComesFromTheContextOfThePointers) {
  // The context is zeroed, asked for a full capture, and filled by the callable that capture()
  // returns; count is the number of frames recorded.
  vexil::debug::context state{};
  state.flags = vexil::debug::context::full;
  vexil::debug::context::capture()(&state);
  ASSERT_GT(state.count, 0u);
  vexil::exceptions::exception_pointers pointers{nullptr, &state};  // a context without a fault record
  const vexil::log::exception record(&pointers, VEXIL_LOCATION());
  EXPECT_TRUE(record.message().empty());
  // One stack entry per captured frame, and the first address equals frames[0], so the stack comes
  // from the given context and not from where the record is made.
  ASSERT_EQ(record.callstack().size(), state.count);
  EXPECT_EQ(record.callstack()[0].address, state.frames[0]);
}

}  // namespace
