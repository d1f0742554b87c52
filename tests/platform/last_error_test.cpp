#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/code_page.h"
#include "platform/critical_section.h"
#include "platform/debugger.h"
#include "platform/event.h"
#include "platform/guid.h"
#include "platform/symbols.h"

namespace {

using namespace lumero::platform;

TEST(LastError, IsPerThreadAndHasTexts) {
  set_last_error(7);
  unsigned long seen_elsewhere = 99;
  std::thread([&] { seen_elsewhere = last_error(); }).join();
  EXPECT_EQ(seen_elsewhere, 0u);
  EXPECT_EQ(last_error(), 7u);
  EXPECT_EQ(error_text(2), L"No such file or directory");
  EXPECT_TRUE(error_text(0x7FFFFFF0).empty());
  set_last_error(0);
}

struct failing_call {
  const char* name;
  std::function<bool()> fails;  // true when the call reported failure
};

class EveryStandInSetsTheLastError : public ::testing::TestWithParam<failing_call> {};

TEST_P(EveryStandInSetsTheLastError, OnFailure) {
  set_last_error(0);
  ASSERT_TRUE(GetParam().fails());
  EXPECT_NE(last_error(), 0u);
  EXPECT_FALSE(error_text(last_error()).empty());
  set_last_error(0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EveryStandInSetsTheLastError,
    ::testing::Values(
        failing_call{"create_event",
                     [] {
                       lumero::platform::testing::fail_next_event_creation();
                       return create_event(true) == nullptr;
                     }},
        failing_call{"set_event", [] { return !set_event(nullptr); }},
        failing_call{"reset_event", [] { return !reset_event(nullptr); }},
        failing_call{"close_event", [] { return !close_event(nullptr); }},
        failing_call{"wait_event", [] { return wait_event(nullptr, 0) == wait_result::failed; }},
        failing_call{"multibyte_to_wide", [] { return multibyte_to_wide(CP_UTF8, "", 0, nullptr, 0) == 0; }},
        failing_call{"multibyte_to_wide_room",
                     [] {
                       wchar_t room[1];
                       return multibyte_to_wide(CP_UTF8, "ab", 2, room, 1) == 0;
                     }},
        failing_call{"wide_to_multibyte_page", [] { return wide_to_multibyte(437, L"a", 1, nullptr, 0) == 0; }},
        failing_call{"find_symbol", [] { return find_symbol(main_module(), "no_such_function_here") == nullptr; }}),
    [](const ::testing::TestParamInfo<failing_call>& info) { return std::string(info.param.name); });

TEST(Events, LatchedManualAndAutomatic) {
  event_handle manual = create_event(true);
  event_handle automatic = create_event(false);
  ASSERT_TRUE(manual && automatic);
  EXPECT_EQ(wait_event(manual, 0), wait_result::timeout);
  set_event(manual);
  set_event(automatic);
  EXPECT_EQ(wait_event(manual, 0), wait_result::signalled);
  EXPECT_EQ(wait_event(manual, 0), wait_result::signalled);
  EXPECT_EQ(wait_event(automatic, 0), wait_result::signalled);
  EXPECT_EQ(wait_event(automatic, 0), wait_result::timeout);
  EXPECT_TRUE(close_event(manual));
  EXPECT_TRUE(close_event(automatic));
}

TEST(CriticalSection, IsRecursiveAndTryEnterDoesNotBlock) {
  critical_section section;
  section.enter();
  EXPECT_TRUE(section.try_enter());
  bool other_got_it = true;
  std::thread([&] { other_got_it = section.try_enter(); }).join();
  EXPECT_FALSE(other_got_it);
  section.leave();
  section.leave();
  std::thread([&] {
    other_got_it = section.try_enter();
    if (other_got_it) section.leave();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(Debugger, NotAttachedUnderTest) { EXPECT_FALSE(debugger_present()); }

TEST(Guid, RandomVersionFour) {
  const guid first = new_guid(), second = new_guid();
  EXPECT_NE(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(first.data3 >> 12, 4);         // version
  EXPECT_EQ(first.data4[0] & 0xC0, 0x80);  // variant
}

TEST(Symbols, FindsAFunctionOfTheProcess) { EXPECT_NE(find_symbol(main_module(), "malloc"), nullptr); }

}  // namespace
