#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "capture.h"
#include "vexil/log/location.h"
#include "vexil/log/records.h"
#include "vexil/log/severity.h"

namespace {

using namespace vexil_test;

TEST(Severity, NamesAndOutOfRangeCodes) {
  const wchar_t* names[] = {L"exception", L"panic", L"error", L"warning", L"info"};
  for (unsigned code = 0; code < 5; ++code)
    EXPECT_STREQ(vexil::log::severity(static_cast<vexil::log::severity_code>(code)), names[code]);
  scoped_presenter sink;
  for (std::uint32_t code : {5u, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_STREQ(vexil::log::severity(static_cast<vexil::log::severity_code>(code)), L"");
  EXPECT_EQ(sink.presenter.shown().size(), 3 * check_reports);
}

TEST(Location, KeepsItsMakersThreadAndEmptyTexts) {
  const vexil::log::location here(L"file.cpp", nullptr, 12);
  EXPECT_TRUE(here.function().empty());
  EXPECT_EQ(here.file().str(), L"file.cpp");
  EXPECT_EQ(here.line(), 12);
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
  const vexil::log::alert record(vexil::wstring_ref(), nullptr, VEXIL_LOCATION(), vexil::log::severity_panic, nullptr);
  EXPECT_TRUE(record.expression().empty());
  EXPECT_TRUE(record.message().empty());
  EXPECT_TRUE(record.callstack().empty());
  EXPECT_EQ(record.severity(), vexil::log::severity_panic);
  const vexil::log::message note(L"note", VEXIL_LOCATION());
  EXPECT_EQ(note.severity(), vexil::log::severity_info);
}

}  // namespace
