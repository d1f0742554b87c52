/*
 * Checks the HTML layer's exact output: the page head and end written by the sections, and the
 * table row rendered for each record kind. The fixture renders through the base layer interface
 * with a fixed environment, so dates, host and processor are known. It also builds the common end
 * of every row from the location's process and thread. The page head is checked once more, line by
 * line, against a table, and call-stack rows are checked for the button and frame ids that tie
 * script handlers to source frames.
 */
#include "vexil/log/html_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "fixtures.h"
#include "vexil/io/file.h"

namespace {

using namespace vexil_log_test;
using vexil::log::html_layer;

class HtmlLayer : public ::testing::Test {
 protected:
  template <typename Record>
  std::wstring render(const Record& record) {
    vexil::wstring out;
    // Calls through the base layer reference, as a transport would, with a channel name that needs
    // escaping.
    static_cast<vexil::log::layer&>(layer).render(out, record, vexil::wstring_ref(L"chan<1>"));
    return str(out);
  }
  // Every row ends the same way: the location's process and thread, the host with <, & and >
  // escaped, then the closing div, cell and row tags.
  std::wstring tail() const {
    return L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Process/thread:</span>&nbsp;" + decimal(where.process()) +
           L"/" + decimal(where.thread()) +
           L"<br />\r\n"
           L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Host:</span>&nbsp;build&lt;&amp;&gt;host<br />\r\n"
           L"\t\t\t\t\t</div>\r\n\t\t\t\t</td>\r\n\t\t\t</tr>\r\n";
  }
  fixed_environment environment;
  html_layer layer;  // a fresh counter
  const vexil::log::location where = place();
};

// The head is 1792 symbols in 51 lines, each ending in a bare '\n'. The rest of the page, from the
// start time on, uses '\r\n', and the close section ends the table and the page.
TEST_F(HtmlLayer, PageHeadIsFiftyOneLinesOf1792Symbols) {
  vexil::wstring out;
  static_cast<vexil::log::layer&>(layer).open_section(out);
  const std::wstring page = str(out);
  ASSERT_GT(page.size(), 1792u);
  const std::wstring head = page.substr(0, 1792);
  EXPECT_EQ(std::count(head.begin(), head.end(), L'\n'), 51);
  EXPECT_EQ(head.find(L'\r'), std::wstring::npos);
  EXPECT_EQ(head.rfind(L"<html>\n\t<head>\n\t\t<title>VEXIL Framework: HTML-log</title>\n", 0), 0u);
  EXPECT_NE(head.find(L"\t\t\t\t\t\"\\t\t<iframe id=\\\"code\\\""), std::wstring::npos);  // a real tab after \t
  // The iframe line in full_highlight has both tabs escaped and one less leading tab.
  EXPECT_NE(head.find(L"\t\t\t\t\"\\t\\t<iframe id=\\\"code\\\""), std::wstring::npos);
  const std::wstring end = L"\t\t</script>\n\t</head>\n\t<body>\n";
  EXPECT_EQ(head.substr(head.size() - end.size()), end);
  // The start time comes from the fixed clock; the brand's & is escaped while its quotes stay as
  // they are.
  EXPECT_EQ(page.substr(1792),
            L"\t\t<h1>Start time: 05.03.2012&nbsp;14:07:09</h1>\r\n"
            L"\t\t<h3>CPU: Brand &amp; \"Model\"</h3>\r\n"
            L"\t\t<table border=\"1\">\r\n\t\t\t<tr>\r\n"
            L"\t\t\t\t<th align=\"center\">Date/time</th>\r\n"
            L"\t\t\t\t<th align=\"center\">Severity</th>\r\n"
            L"\t\t\t\t<th align=\"center\">Situation</th>\r\n\t\t\t</tr>\r\n");
  out.clear();
  static_cast<vexil::log::layer&>(layer).close_section(out);
  EXPECT_EQ(str(out),
            L"\t\t</table>\r\n\t\t<h1>Stop time: 05.03.2012&nbsp;14:07:09</h1>\r\n\t</body>\r\n</html>\r\n");
}

// The page head line by line: leading tabs, then the rest of the line.
const struct {
  // Number of tab symbols written before the line's text.
  int tabs;
  const wchar_t* text;
} kPageHeadLines[] = {
      {0, L"<html>"},
      {1, L"<head>"},
      {2, L"<title>VEXIL Framework: HTML-log</title>"},
      {2, L"<script type=\"text/javascript\">"},
      {3, L"function pre_highlight(button, frameid, filename, line)"},
      {3, L"{"},
      {4, L"if (button.value == \"+\")"},
      {4, L"{"},
      {5, L"button.value = \"-\";"},
      {5, L"document.getElementById(frameid).height = 0;"},
      {5, L"framehtml =\"<html>\\n\" +"},
      {5, L"\"\\t<head><script type=\\\"text/javascript\\\" src=\\\"highlight.js\\\"><\\/script></head>\\n\" +"},
      {5, L"\"\\t<body>\\n\" +"},
      {5, L"\"\\t\t<iframe id=\\\"code\\\" src=\\\"\" + filename + \"\\\" frameborder=\\\"0\\\" height=\\\"0\\\" width=\\\"100%\\\" onload=\\\"highlight(id, \" + line + \")\\\"></iframe>\\n\" +"},
      {5, L"\"\\t</body>\\n\" +"},
      {5, L"\"</html>\\n\""},
      {5, L"document.getElementById(frameid).contentWindow.document.write(framehtml)"},
      {4, L"}"},
      {4, L"else"},
      {4, L"{"},
      {5, L"button.value = \"+\";"},
      {5, L"document.getElementById(frameid).height = 0;"},
      {5, L"document.getElementById(frameid).contentWindow.document.write(\"\")"},
      {4, L"}"},
      {3, L"}"},
      {0, L""},
      {3, L"function post_highlight(frame, buttonid)"},
      {3, L"{"},
      {4, L"if (frame.contentWindow.document.body.innerText == \"\" || document.getElementById(buttonid).value == \"+\")"},
      {5, L"frame.height = 0;"},
      {4, L"else"},
      {5, L"frame.height = 200;"},
      {3, L"}"},
      {0, L""},
      {3, L"function full_highlight(filename, line)"},
      {3, L"{"},
      {4, L"var output = window.open(\"\", \"\", \"menubar,scrollbars,status,resizable\")"},
      {0, L""},
      {4, L"outhtml = \"<!DOCTYPE html PUBLIC \\\"-//W3C//DTD XHTML 1.1//EN\\\" \\\"" L"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd" L"\\\">\\n\" +"},
      {4, L"\"<html xmlns=\\\"" L"http://www.w3.org/1999/xhtml" L"\\\" xml:lang=\\\"en\\\">\\n\" +"},
      {4, L"\"\\t<head><script type=\\\"text/javascript\\\" src=\\\"highlight.js\\\"><\\/script></head>\\n\" +"},
      {4, L"\"\\t<body>\\n\" +"},
      {4, L"\"\\t\\t<iframe id=\\\"code\\\" src=\\\"\" + filename + \"\\\" frameborder=\\\"0\\\" height=\\\"0\\\" width=\\\"0\\\" onload=\\\"highlightall(id, \" + line + \")\\\"></iframe>\\n\" +"},
      {4, L"\"\\t</body>\\n\" +"},
      {4, L"\"</html>\\n\""},
      {4, L"output.document.open();"},
      {4, L"output.document.write(outhtml);"},
      {3, L"}"},
      {2, L"</script>"},
      {1, L"</head>"},
      {1, L"<body>"},
};

// Joins the table with one '\n' per entry and compares the page one line at a time, so a failure
// names the first line that differs. The joined size must equal the 1792 of the test above.
TEST_F(HtmlLayer, PageHeadMatchesItsLineTableExactly) {
  std::wstring expected;
  for (const auto& line : kPageHeadLines) expected += std::wstring(line.tabs, L'\t') + line.text + L"\n";
  ASSERT_EQ(expected.size(), 1792u);
  vexil::wstring out;
  static_cast<vexil::log::layer&>(layer).open_section(out);
  const std::wstring page = str(out);
  ASSERT_GE(page.size(), expected.size());
  for (std::size_t line = 0, at = 0; line < std::size(kPageHeadLines); ++line) {
    // The position just after the next '\n' ends the current line; the table has one newline per
    // entry, so find never returns npos inside this loop.
    const std::size_t end = expected.find(L'\n', at) + 1;
    EXPECT_EQ(page.substr(at, end - at), expected.substr(at, end - at)) << "line " << line + 1;
    at = end;
  }
}

TEST_F(HtmlLayer, MessageRowEscapesAndBreaksLines) {
  // '\r\n' and a lone '\n' each become <br>, a lone '\r' stays, '<' is escaped, and the text
  // always ends with <br />, so a<b\r\nc\nd\re gives a&lt;b<br>c<br>d\re<br />.
  EXPECT_EQ(render(vexil::log::message(L"a<b\r\nc\nd\re", where)),
            L"\t\t\t<tr>\r\n\t\t\t\t<td align=\"right\">05.03.2012 14:07:09</td>\r\n"
            L"\t\t\t\t<td align=\"center\">&nbsp;info&nbsp;</td>\r\n\t\t\t\t<td>\r\n"
            L"\t\t\t\t\ta&lt;b<br>c<br>d\re<br />\r\n"
            L"\t\t\t\t\t<div style=\"margin:10 10 0\">\r\n"
            L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Channel:</span>&nbsp;chan&lt;1&gt;<br />\r\n" +
                tail());
}

// Without a context, the callstack part holds one line made from the record's own location; an
// exception row has the same part but no expression line.
TEST_F(HtmlLayer, AlertWithoutFramesPrintsItsPlaceBeforeTheProcessLine) {
  const std::wstring row = render(vexil::log::alert(L"x > 0", L"bad", where, vexil::log::severity_error, nullptr));
  EXPECT_NE(row.find(L"<td align=\"center\">&nbsp;error&nbsp;</td>"), std::wstring::npos);
  EXPECT_NE(row.find(L"\t\t\t\t\tbad<br />\r\n"), std::wstring::npos);
  EXPECT_NE(row.find(L"<span style=\"font-weight:bold\">Expression:</span>&nbsp;x &gt; 0<br />\r\n"
                     L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Callstack:</span><br />\r\n"
                     L"\t\t\t\t\t\tat \"f(const bool)\", file \"C:\\src\\trigger.h\": line 45<br />" +
                     tail()),
            std::wstring::npos);
  // An exception row has the call-stack part but no expression.
  const std::wstring exception = render(vexil::log::exception(L"fault", where, nullptr));
  EXPECT_EQ(exception.find(L"Expression:"), std::wstring::npos);
  EXPECT_NE(exception.find(L"&nbsp;exception&nbsp;"), std::wstring::npos);
  EXPECT_NE(exception.find(L"Callstack:"), std::wstring::npos);
}

// Collects what follows each id="button up to the next quote; 10 is the length of id="button, so
// each id starts 10 symbols after its match.
std::vector<std::wstring> frame_ids(const std::wstring& row) {
  std::vector<std::wstring> ids;
  for (std::size_t at = row.find(L"id=\"button"); at != std::wstring::npos; at = row.find(L"id=\"button", at + 1))
    ids.push_back(row.substr(at + 10, row.find(L'"', at + 10) - at - 10));
  return ids;
}

// The frameless message rendered first takes no id. The expected ids read as 65536 times the
// number of rows with source frames so far, plus the frame's one-based position: 1·65536+1 = 65537
// for the first row, 2·65536+2 = 131074 for the last frame of the second. The button passes its
// frame id to pre_highlight, and the frame's onload names its button.
TEST_F(HtmlLayer, FramesWithSourceGetIdsThatNeverRepeat) {
  const vexil::debug::context state = two_frames();
  const vexil::log::alert record(L"", L"", where, vexil::log::severity_error, &state);
  ASSERT_EQ(record.callstack().size(), 2u);
  // Buttons rely on each frame's source file existing, so this stops early with the file name if
  // it cannot be found.
  for (const auto& frame : record.callstack())
    ASSERT_TRUE(vexil::io::file::exists(vexil::wstring_ref(frame.filename))) << str(frame.filename);

  render(vexil::log::message(L"no stack, no id", where));
  const std::wstring first = render(record);
  EXPECT_EQ(frame_ids(first), (std::vector<std::wstring>{L"65537", L"65538"}));
  EXPECT_EQ(frame_ids(render(record)), (std::vector<std::wstring>{L"131073", L"131074"}));
  const auto& frame = record.callstack()[0];
  EXPECT_NE(first.find(L"onclick=\"pre_highlight(this, 'frame65537', name, " + decimal(frame.line) + L")\" />"),
            std::wstring::npos);
  EXPECT_NE(first.find(L"onload=\"post_highlight(this, 'button65537')\"></iframe></td>\r\n\t\t\t\t\t\t\t</tr>"),
            std::wstring::npos);
}

// An address in no module is shown as plain cells, with base and address in hex and an h suffix,
// and it takes no id.
TEST_F(HtmlLayer, FramesWithoutSourceArePlainCellsAndTakeNoId) {
  vexil::debug::context state{};
  state.flags = vexil::debug::context::full;
  state.count = 1;
  state.frames[0] = 0x10;  // no module, no source
  const vexil::log::alert record(L"", L"", where, vexil::log::severity_error, &state);
  ASSERT_EQ(record.callstack().size(), 1u);
  const std::wstring row = render(record);
  EXPECT_TRUE(frame_ids(row).empty());
  EXPECT_NE(row.find(L"\t\t\t\t\t\t\t\t<td></td><td>[0h]![10h]</td>\r\n"), std::wstring::npos) << row;
}

}  // namespace
