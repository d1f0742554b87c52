/*
 * Checks how the plain-text layer renders messages, alerts and exceptions. Each starts with a
 * header of date, host, process, thread and channel, follows with the record's lines and ends with
 * an empty line. The singleton layer is used with a fixed environment, so expected strings are
 * built from known values. It also checks that sections add nothing and that the stringize forms
 * append to wide and narrow strings.
 */
#include "vexil/log/text_layer.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using namespace vexil_log_test;
using vexil::log::text_layer;

class TextLayer : public ::testing::Test {
 protected:
  // The host is written here without escaping, unlike in the XML and HTML layers.
  std::wstring header(const vexil::log::location& where) const {
    return L"05.03.2012 14:07:09; host: build<&>host; pid: " + decimal(where.process()) + L"; tid: " +
           decimal(where.thread()) + L"\r\nchannel: Windows API Libraries\r\n";
  }
  template <typename Record>
  std::wstring render(const Record& record) {
    vexil::wstring out;
    text_layer::instance().render(out, record, vexil::wstring_ref(L"Windows API Libraries"));
    return str(out);
  }
  fixed_environment environment;
  const vexil::log::location where = place();
};

TEST_F(TextLayer, MessageIsHeaderMessageLineAndEmptyLine) {
  EXPECT_EQ(render(vexil::log::message(L"hello <&>", where)), header(where) + L"message: hello <&>\r\n\r\n");
  EXPECT_EQ(render(vexil::log::message(L"", where)), header(where) + L"message: \r\n\r\n");
}

TEST_F(TextLayer, AlertLinesAreLeftOutWhenTheirTextIsEmpty) {
  const std::wstring trace = L"trace: at \"f(const bool)\", file \"C:\\src\\trigger.h\": line 45\r\n";
  // The situation's own line break is kept and the layer adds another, which gives the empty line
  // before the trace; with both texts empty, only the header and the trace remain.
  EXPECT_EQ(render(vexil::log::alert(L"m_handle = ::CreateEventW(0, manual ? 1 : 0, 0, 0)", L"Not enough memory.\r\n",
                                     where, vexil::log::severity_error, nullptr)),
            header(where) + L"expression: m_handle = ::CreateEventW(0, manual ? 1 : 0, 0, 0)\r\n" +
                L"situation: Not enough memory.\r\n\r\n" + trace + L"\r\n");
  EXPECT_EQ(render(vexil::log::alert(L"", L"", where, vexil::log::severity_warning, nullptr)),
            header(where) + trace + L"\r\n");
}

TEST_F(TextLayer, ExceptionListsItsFramesWithUpperCaseHex) {
  // An exception always writes its situation and stack frames lines, even with empty text and no
  // context.
  EXPECT_EQ(render(vexil::log::exception(L"", where, nullptr)),
            header(where) + L"situation: \r\nstack frames: \r\n\r\n");

  const vexil::debug::context state = two_frames();
  const vexil::log::exception record(L"Access violation.", where, &state);
  ASSERT_EQ(record.callstack().size(), 2u);
  std::wstring frames;
  for (const auto& frame : record.callstack()) {
    wchar_t base[32];
    // The base in upper-case hex, as the layer is expected to print it.
    std::swprintf(base, 32, L"%llX", static_cast<unsigned long long>(frame.base));
    // A bare '\n', not '\r\n', separates the symbol name from the file line.
    frames += L"\t" + str(frame.image) + L"[base: 0x" + base + L"]!" + str(frame.name) + L"\n\tfile \"" +
              str(frame.filename) + L"\": line " + decimal(frame.line) + L"\r\n";
  }
  EXPECT_EQ(render(record), header(where) + L"situation: Access violation.\r\nstack frames: \r\n" + frames + L"\r\n");

  // A frame of no module: base 0 is written as one zero.
  vexil::debug::context unknown{};
  unknown.flags = vexil::debug::context::full;
  unknown.count = 1;
  unknown.frames[0] = 0x10;
  EXPECT_EQ(render(vexil::log::exception(L"", where, &unknown)),
            header(where) + L"situation: \r\nstack frames: \r\n\t[base: 0x0]!\n\tfile \"\": line 0\r\n\r\n");
}

TEST_F(TextLayer, SectionsAreEmptyAndStandardStringsGetTheRecordOnceAfterTheirText) {
  vexil::log::layer& layer = text_layer::instance();
  vexil::wstring out = L"kept";
  layer.open_section(out);
  layer.close_section(out);
  EXPECT_EQ(str(out), L"kept");

  const vexil::log::exception record(L"fault", where, nullptr);
  std::wstring wide = L"before|";
  text_layer::instance().stringize(wide, record, std::wstring(L"Windows API Libraries"));
  EXPECT_EQ(wide, L"before|" + header(where) + L"situation: fault\r\nstack frames: \r\n\r\n");

  // The narrow form speaks the ANSI code page both ways.
  std::string narrow = "x";
  // The expected text shows the wide situation becoming the same narrow byte as the narrow
  // channel, so both directions of the conversion use one code page; the leading "x" shows the
  // output is appended.
  text_layer::instance().stringize(narrow, vexil::log::exception(L"\u0416", where, nullptr), std::string("\xC6"));
  EXPECT_NE(narrow.find("channel: \xC6\r\nsituation: \xC6\r\n"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.rfind("x", 0), 0u);
}

}  // namespace
