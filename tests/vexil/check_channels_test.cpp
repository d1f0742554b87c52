/*
 * Tests the platform and CRT check channels. VEXIL_PLATFORM_CHECK reads the platform's last error
 * and VEXIL_CRT_CHECK reads errno. Each returns that code and writes one error alert to its
 * channel only when the code is nonzero. The fixture injects a capture transport on both channels
 * and clears the error states before each test. The trigger tests make event creation fail through
 * a platform test hook, then check which trigger calls report it.
 */
#include "vexil/log/check_channels.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "capture.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "vexil/threads/trigger.h"

namespace {

using namespace vexil_test;
using vexil::log::crt_channel;
using vexil::log::platform_channel;

// A capture transport on the platform and CRT channels for the length of a test.
class CheckChannels : public ::testing::Test {
 protected:
  // Both error states are reset first, because a check reports whatever code is pending.
  void SetUp() override {
    lumero::platform::set_last_error(0);
    errno = 0;
    platform = platform_channel::channel();
    crt = crt_channel::channel();
    platform.inject(platform_output);
    crt.inject(crt_output);
  }
  // Transports are ejected before the fixture's members are destroyed; errno is not reset here, so
  // a test that sets it clears it itself.
  void TearDown() override {
    platform.eject(platform_output);
    crt.eject(crt_output);
    lumero::platform::set_last_error(0);
  }

  std::vector<std::wstring> journal;
  capture_layer platform_layer, crt_layer;
  capture_transport platform_output{platform_layer, L"platform", journal};
  capture_transport crt_output{crt_layer, L"crt", journal};
  vexil::log::channel platform, crt;
};

TEST_F(CheckChannels, PlatformCheckWithoutErrorWritesNothing) {
  EXPECT_EQ(VEXIL_PLATFORM_CHECK("::SetEvent(m_handle)"), 0u);
  EXPECT_TRUE(platform_layer.records.empty());
}

// Code 2 must come back unchanged, the message must be the platform's text for 2, and the location
// must name this test and the line below.
TEST_F(CheckChannels, PlatformCheckWritesOneErrorAlertWithTheSystemTextAndReturnsTheCode) {
  lumero::platform::set_last_error(2);
  const int line = __LINE__ + 1;
  EXPECT_EQ(VEXIL_PLATFORM_CHECK("::CreateFileW(path)"), 2u);
  ASSERT_EQ(platform_layer.records.size(), 1u);
  const captured& record = platform_layer.records[0];
  EXPECT_EQ(record.severity, vexil::log::severity_error);
  EXPECT_EQ(record.channel, L"Windows API Libraries");
  EXPECT_EQ(record.expression, L"::CreateFileW(path)");
  EXPECT_EQ(record.message, lumero::platform::error_text(2));
  EXPECT_FALSE(record.message.empty());
  EXPECT_EQ(record.line, line);
  EXPECT_NE(record.function.find(L"PlatformCheckWritesOneErrorAlert"), std::wstring::npos);
  ASSERT_EQ(platform_output.outputs.size(), 1u);
  EXPECT_EQ(platform_output.outputs[0].first, vexil::log::severity_error);
  EXPECT_TRUE(crt_layer.records.empty());
}

// Reporting does not clear the last error, so a second check with no new failure reports 13 again
// and leaves it set.
TEST_F(CheckChannels, ChecksLeaveTheErrorStateSoASecondCheckReportsItAgain) {
  lumero::platform::set_last_error(13);
  EXPECT_EQ(VEXIL_PLATFORM_CHECK("first"), 13u);
  EXPECT_EQ(VEXIL_PLATFORM_CHECK("second"), 13u);
  EXPECT_EQ(platform_layer.records.size(), 2u);
  EXPECT_EQ(lumero::platform::last_error(), 13u);
}

// The check returns 0 and stays silent while errno is 0; after errno = 2 it returns 2, records
// once and leaves errno at 2, so the test resets it.
TEST_F(CheckChannels, CrtCheckReadsErrno) {
  EXPECT_EQ(VEXIL_CRT_CHECK("_wsopen_s()"), 0);
  EXPECT_TRUE(crt_layer.records.empty());
  errno = 2;
  EXPECT_EQ(VEXIL_CRT_CHECK("_wsopen_s()"), 2);
  ASSERT_EQ(crt_layer.records.size(), 1u);
  EXPECT_EQ(crt_layer.records[0].channel, L"C Run-Time Libraries (CRT)");
  EXPECT_EQ(crt_layer.records[0].severity, vexil::log::severity_error);
  EXPECT_FALSE(crt_layer.records[0].message.empty());
  EXPECT_EQ(errno, 2);
  errno = 0;
}

// A handle built from the platform channel's name gets the same record as the fixture's handle, so
// each layer sees exactly one.
TEST_F(CheckChannels, ChannelByNameIsThePlatformChannel) {
  vexil::log::channel by_name(L"Windows API Libraries");
  std::vector<std::wstring> other_journal;
  capture_layer layer;
  capture_transport other(layer, L"other", other_journal);
  by_name.inject(other);
  lumero::platform::set_last_error(5);
  VEXIL_PLATFORM_CHECK("call()");
  by_name.eject(other);
  EXPECT_EQ(layer.records.size(), 1u);
  EXPECT_EQ(platform_layer.records.size(), 1u);
}

// Passing the literal directly keeps its full length: "::SetEvent(m_handle)" has 20 characters,
// and the record's expression must have exactly that size.
TEST_F(CheckChannels, LiteralFrontPassesTheLiteralsLength) {
  lumero::platform::set_last_error(1);
  platform_channel::check(L"::SetEvent(m_handle)", VEXIL_LOCATION());
  ASSERT_EQ(platform_layer.records.size(), 1u);
  EXPECT_EQ(platform_layer.records[0].expression.size(), 20u);
}

TEST_F(CheckChannels, TriggerWithoutEventFailsQuietlyExceptForWait) {
  // The next event creation fails, so the trigger's constructor reports one record and keeps a
  // null handle.
  lumero::platform::testing::fail_next_event_creation();
  {
    vexil::internals::trigger_t trigger(true);
    ASSERT_EQ(platform_layer.records.size(), 1u);
    EXPECT_EQ(platform_layer.records[0].expression, L"m_handle = ::CreateEventW(0, manual ? 1 : 0, 0, 0)");
    EXPECT_EQ(trigger.handle(), nullptr);
    // on and off fail without reporting, so the count stays at 1; only wait reports, adding a
    // second record with its own expression.
    EXPECT_FALSE(trigger.on());
    EXPECT_FALSE(trigger.off());
    EXPECT_EQ(platform_layer.records.size(), 1u);
    EXPECT_FALSE(trigger.wait(0));
    ASSERT_EQ(platform_layer.records.size(), 2u);
    EXPECT_EQ(platform_layer.records[1].expression,
              L"((DWORD)0xFFFFFFFF) != (result = ::WaitForSingleObject(m_handle, static_cast< ::DWORD>(timeout)))");
  }
  EXPECT_EQ(platform_layer.records.size(), 2u);  // destroying it reports nothing
}

// A wait that simply times out after 10 is not reported.
TEST_F(CheckChannels, TriggerTimeoutReportsNothing) {
  vexil::internals::trigger_t trigger(false);
  EXPECT_FALSE(trigger.wait(10));
  EXPECT_TRUE(platform_layer.records.empty());
}

}  // namespace
