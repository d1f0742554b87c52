/*
 * Checks the XML layer: the opening section with its processor description, the closing section,
 * and the element rendered for each record kind. Records are rendered through the singleton layer
 * with a fixed environment. head() builds each element's first line from the severity name and the
 * location's process and thread. Escaping, the leaving out of empty texts and the choice between a
 * trace and a callstack are each checked.
 */
#include "vexil/log/xml_layer.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using namespace vexil_log_test;
using vexil::log::xml_layer;

class XmlLayer : public ::testing::Test {
 protected:
  template <typename Record>
  std::wstring render(const Record& record, const wchar_t* channel = L"chan") {
    vexil::wstring out;
    xml_layer::instance().render(out, record, vexil::wstring_ref(channel));
    return str(out);
  }
  // The element is named after the severity, and the host is escaped inside its attribute.
  std::wstring head(const wchar_t* severity) const {
    return std::wstring(L"\t<") + severity + L" datetime=\"05.03.2012 14:07:09\" host=\"build&lt;&amp;&gt;host\" pid=\"" +
           decimal(where.process()) + L"\" tid=\"" + decimal(where.thread()) + L"\">\r\n";
  }
  fixed_environment environment;
  const vexil::log::location where = place();
};

// Features list only MMX, SSE2 and SSE4A, each followed by a space, though the extended-MMX bit is
// also set. With only the extended-MMX and extended-3DNow bits the list is empty, and architecture
// 0 reads Unknown.
TEST_F(XmlLayer, OpeningSectionDescribesTheProcessor) {
  vexil::wstring out;
  xml_layer::instance().open_section(out);
  EXPECT_EQ(str(out),
            L"<vexil_log>\r\n"
            L"\t<open datetime=\"05.03.2012 14:07:09\" />\r\n"
            L"\t<cpu>\r\n"
            L"\t\t<vendor>Genuine&lt;Vendor&gt;</vendor>\r\n"
            L"\t\t<architecture>AMD64</architecture>\r\n"
            L"\t\t<brand name=\"Brand &amp; &quot;Model&quot;\" index=\"7\" />\r\n"
            L"\t\t<number logical=\"16\" physical=\"8\" />\r\n"
            L"\t\t<features>\r\n"
            L"\t\t\tMMX SSE2 SSE4A \r\n"
            L"\t\t</features>\r\n"
            L"\t</cpu>\r\n");

  // Changes the fixture's processor in place; the next open_section call renders the changed
  // values.
  environment.m_cpu.features = vexil::cpu_traits::cpu_mmx_ext | vexil::cpu_traits::cpu_3dnow_ext;
  environment.m_cpu.architecture = 0;
  out.clear();
  xml_layer::instance().open_section(out);
  EXPECT_NE(str(out).find(L"<architecture>Unknown</architecture>\r\n\t\t<brand"), std::wstring::npos);
  EXPECT_NE(str(out).find(L"<features>\r\n\t\t\t\r\n\t\t</features>"), std::wstring::npos);

  out = L"";
  xml_layer::instance().close_section(out);
  EXPECT_EQ(str(out), L"\t<close datetime=\"05.03.2012 14:07:09\" />\r\n</vexil_log>\r\n");
}

TEST_F(XmlLayer, SpecialSymbolsAreEscapedAmpersandFirst) {
  // Escaping & first keeps the other entities from being escaped twice, while an &amp; already in
  // the text still becomes &amp;amp;.
  EXPECT_EQ(render(vexil::log::message(L"&<>\"'&amp;", where), L"a&b"),
            head(L"info") + L"\t\t<channel>a&amp;b</channel>\r\n" +
                L"\t\t<message>&amp;&lt;&gt;&quot;&apos;&amp;amp;</message>\r\n\t</info>\r\n");
}

// Without a context, the location becomes a trace element. An alert's empty expression and
// situation are left out, but a situation's own line break stays inside its element.
TEST_F(XmlLayer, AlertWithoutFramesGetsTraceAndLeavesOutEmptyTexts) {
  EXPECT_EQ(render(vexil::log::alert(L"", L"", where, vexil::log::severity_error, nullptr)),
            head(L"error") + L"\t\t<channel>chan</channel>\r\n" +
                L"\t\t<trace>\r\n\t\t\t<filename>C:\\src\\trigger.h</filename>\r\n"
                L"\t\t\t<function>f(const bool)</function>\r\n\t\t\t<line>45</line>\r\n\t\t</trace>\r\n"
                L"\t</error>\r\n");
  const std::wstring full = render(vexil::log::alert(L"a < b", L"bad\r\n", where, vexil::log::severity_panic, nullptr));
  EXPECT_NE(full.find(L"\t\t<expression>a &lt; b</expression>\r\n\t\t<situation>bad\r\n</situation>\r\n\t\t<trace>"),
            std::wstring::npos);
  // An exception always has its situation.
  EXPECT_NE(render(vexil::log::exception(L"", where, nullptr)).find(L"\t\t<situation></situation>\r\n\t\t<trace>"),
            std::wstring::npos);
}

// With a context, the frames replace the trace. The symbol address is upper-case hex with an h
// suffix, and one frame element is written for each call-stack entry.
TEST_F(XmlLayer, AlertWithFramesGetsCallstackAndNoTrace) {
  const vexil::debug::context state = two_frames();
  const vexil::log::alert record(L"x", L"y", where, vexil::log::severity_warning, &state);
  ASSERT_EQ(record.callstack().size(), 2u);
  const std::wstring text = render(record);
  EXPECT_EQ(text.find(L"<trace>"), std::wstring::npos);
  const std::size_t open = text.find(L"\t\t<callstack>\r\n\t\t\t<frame>\r\n\t\t\t\t<module base=\"");
  ASSERT_NE(open, std::wstring::npos);
  const auto& frame = record.callstack()[0];
  wchar_t address[32];
  std::swprintf(address, 32, L"%llXh\" name=\"", static_cast<unsigned long long>(frame.address));
  EXPECT_NE(text.find(std::wstring(L"<symbol address=\"") + address), std::wstring::npos);
  EXPECT_NE(text.find(L"\" line=\"" + decimal(frame.line) + L"\" displacement=\""), std::wstring::npos);
  EXPECT_NE(text.find(L"\t\t\t</frame>\r\n\t\t</callstack>\r\n\t</warning>\r\n"), std::wstring::npos);
  std::size_t frames = 0;
  for (std::size_t at = text.find(L"<frame>"); at != std::wstring::npos; at = text.find(L"<frame>", at + 1)) ++frames;
  EXPECT_EQ(frames, 2u);
}

}  // namespace
