/*
 * Renders log records as rows of one HTML table, with scripts that can show a frame's source file
 * inline or in a new window. `section` with `section_open` writes the page head, the start time,
 * the CPU brand and the table header. `section_close` ends the table and the page, so an open must
 * come before rows and a close after them. Each record `stringize` overload hands off to the
 * `write_row` template. For alerts and exceptions, `write_row` draws a fresh number from the
 * shared atomic `m_counter` and passes it to `write_frames`, which uses it to build element ids.
 * Every outside text goes through `html_escape` into a reused scratch string.
 */
#include "vexil/log/html_layer.h"

#include <type_traits>

#include "layer_text.h"
#include "vexil/format/format.h"
#include "vexil/io/file.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/conversions.h"
#include "vexil/text/escape.h"

namespace vexil::log {

namespace {

using internals::decimal;
using internals::hexadecimal;

// 51 lines ending in a line feed alone, 1792 symbols.
const wchar_t kPageHead[] =
    L"<html>\n"
    L"\t<head>\n"
    L"\t\t<title>VEXIL Framework: HTML-log</title>\n"
    L"\t\t<script type=\"text/javascript\">\n"
    L"\t\t\tfunction pre_highlight(button, frameid, filename, line)\n"
    L"\t\t\t{\n"
    L"\t\t\t\tif (button.value == \"+\")\n"
    L"\t\t\t\t{\n"
    L"\t\t\t\t\tbutton.value = \"-\";\n"
    L"\t\t\t\t\tdocument.getElementById(frameid).height = 0;\n"
    L"\t\t\t\t\tframehtml =\"<html>\\n\" +\n"
    L"\t\t\t\t\t\"\\t<head><script type=\\\"text/javascript\\\" src=\\\"highlight.js\\\"><\\/script></head>\\n\" +\n"
    L"\t\t\t\t\t\"\\t<body>\\n\" +\n"
    L"\t\t\t\t\t\"\\t\t<iframe id=\\\"code\\\" src=\\\"\" + filename + \"\\\" frameborder=\\\"0\\\" height=\\\"0\\\" width=\\\"100%\\\" onload=\\\"highlight(id, \" + line + \")\\\"></iframe>\\n\" +\n"
    L"\t\t\t\t\t\"\\t</body>\\n\" +\n"
    L"\t\t\t\t\t\"</html>\\n\"\n"
    L"\t\t\t\t\tdocument.getElementById(frameid).contentWindow.document.write(framehtml)\n"
    L"\t\t\t\t}\n"
    L"\t\t\t\telse\n"
    L"\t\t\t\t{\n"
    L"\t\t\t\t\tbutton.value = \"+\";\n"
    L"\t\t\t\t\tdocument.getElementById(frameid).height = 0;\n"
    L"\t\t\t\t\tdocument.getElementById(frameid).contentWindow.document.write(\"\")\n"
    L"\t\t\t\t}\n"
    L"\t\t\t}\n"
    L"\n"
    L"\t\t\tfunction post_highlight(frame, buttonid)\n"
    L"\t\t\t{\n"
    L"\t\t\t\tif (frame.contentWindow.document.body.innerText == \"\" || document.getElementById(buttonid).value == \"+\")\n"
    L"\t\t\t\t\tframe.height = 0;\n"
    L"\t\t\t\telse\n"
    L"\t\t\t\t\tframe.height = 200;\n"
    L"\t\t\t}\n"
    L"\n"
    L"\t\t\tfunction full_highlight(filename, line)\n"
    L"\t\t\t{\n"
    L"\t\t\t\tvar output = window.open(\"\", \"\", \"menubar,scrollbars,status,resizable\")\n"
    L"\n"
    L"\t\t\t\touthtml = \"<!DOCTYPE html PUBLIC \\\"-//W3C//DTD XHTML 1.1//EN\\\" \\\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\\\">\\n\" +\n"
    L"\t\t\t\t\"<html xmlns=\\\"http://www.w3.org/1999/xhtml\\\" xml:lang=\\\"en\\\">\\n\" +\n"
    L"\t\t\t\t\"\\t<head><script type=\\\"text/javascript\\\" src=\\\"highlight.js\\\"><\\/script></head>\\n\" +\n"
    L"\t\t\t\t\"\\t<body>\\n\" +\n"
    L"\t\t\t\t\"\\t\\t<iframe id=\\\"code\\\" src=\\\"\" + filename + \"\\\" frameborder=\\\"0\\\" height=\\\"0\\\" width=\\\"0\\\" onload=\\\"highlightall(id, \" + line + \")\\\"></iframe>\\n\" +\n"
    L"\t\t\t\t\"\\t</body>\\n\" +\n"
    L"\t\t\t\t\"</html>\\n\"\n"
    L"\t\t\t\toutput.document.open();\n"
    L"\t\t\t\toutput.document.write(outhtml);\n"
    L"\t\t\t}\n"
    L"\t\t</script>\n"
    L"\t</head>\n"
    L"\t<body>\n";

// Placeholders: `{0}` is the frame text, `{1}` the escaped file name (used twice), `{2}` the line
// and `{3}` the frame id. The same id ends both "button{3}" and "frame{3}", so `pre_highlight` and
// `post_highlight` find each other's element.
const wchar_t kFramePattern[] =
    L"\t\t\t\t\t\t\t\t<td valign=\"top\"><input id=\"button{3}\" name=\"{1}\" type=\"button\" value=\"+\" "
    L"onclick=\"pre_highlight(this, 'frame{3}', name, {2})\" />&nbsp;</td>\n"
    L"\t\t\t\t\t\t\t\t<td><a name=\"{1}\" href=\"\" onclick=\"full_highlight(name, {2})\">{0}</a><br />\n"
    L"\t\t\t\t\t\t\t\t\t<iframe id=\"frame{3}\" width=\"100%\" height=\"0\" frameborder=\"0\" scrolling=\"no\" "
    L"onload=\"post_highlight(this, 'button{3}')\"></iframe></td>";

// The result refers to scratch and holds only until the next call with the same scratch. For that
// reason, each write below escapes at most one text per scratch.
const wstring& escaped(wstring& scratch, string_ref_t<wchar_t> text) { return html_escape(scratch, text); }

// Chooses the text shown first in a row: a message's `text()`, or the `message()` of an alert or
// exception.
const wstring& main_text(const message& record) { return record.text(); }
const wstring& main_text(const alert& record) { return record.message(); }
const wstring& main_text(const exception& record) { return record.message(); }

}  // namespace

// The singleton uses `cpp_lifetime`, so the layer is destroyed through `std::atexit`; its policy
// is `thread_unsafe`.
html_layer& html_layer::instance() { return singleton<html_layer, cpp_lifetime, thread_unsafe>::instance(); }

// Kinds other than open and close write nothing.
void html_layer::section(wstring& out, section_type kind) {
  wstring scratch;
  if (kind == section_open) {
    write(out, kPageHead);
    write(out, L"\t\t<h1>Start time: ");
    // The non-breaking space keeps date and time together on one line of the heading.
    internals::write_datetime(out, L"&nbsp;");
    write(out, L"</h1>", true);
    wstring brand;
    // The CPU brand is narrow text, so it is widened before escaping.
    ansi_to_wide(brand, string_ref_t<char>(environment::current().cpu().brand));
    write(out, L"\t\t<h3>CPU: ", escaped(scratch, brand), L"</h3>", true);
    // The three header cells match the three cells that `write_row` writes per row.
    write(out, L"\t\t<table border=\"1\">", true);
    write(out, L"\t\t\t<tr>", true);
    write(out, L"\t\t\t\t<th align=\"center\">Date/time</th>", true);
    write(out, L"\t\t\t\t<th align=\"center\">Severity</th>", true);
    write(out, L"\t\t\t\t<th align=\"center\">Situation</th>", true);
    write(out, L"\t\t\t</tr>", true);
  } else if (kind == section_close) {
    write(out, L"\t\t</table>", true);
    write(out, L"\t\t<h1>Stop time: ");
    internals::write_datetime(out, L"&nbsp;");
    write(out, L"</h1>", true);
    write(out, L"\t</body>", true);
    write(out, L"</html>", true);
  }
}

// Writes one table row. `expression` may be null or empty, and then no Expression line appears.
template <typename Record>
void html_layer::write_row(wstring& out, const Record& record, string_ref_t<wchar_t> channel,
                           const wstring* expression) {
  wstring scratch;
  const location& place = record.location();
  write(out, L"\t\t\t<tr>", true);
  write(out, L"\t\t\t\t<td align=\"right\">");
  internals::write_datetime(out, L" ");
  write(out, L"</td>", true);
  // `log::severity` gives an empty name for a code outside its table.
  write(out, L"\t\t\t\t<td align=\"center\">&nbsp;", log::severity(record.severity()), L"&nbsp;</td>", true);
  write(out, L"\t\t\t\t<td>", true);
  write(out, L"\t\t\t\t\t", escaped(scratch, main_text(record)), L"<br />", true);
  write(out, L"\t\t\t\t\t<div style=\"margin:10 10 0\">", true);
  write(out, L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Channel:</span>&nbsp;", escaped(scratch, channel),
        L"<br />", true);
  if (expression && !expression->empty())
    write(out, L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Expression:</span>&nbsp;",
          escaped(scratch, *expression), L"<br />", true);
  // Messages carry no call stack. Only alerts and exceptions take a counter value and a Callstack
  // block.
  if constexpr (!std::is_same_v<Record, message>) {
    // Adding one makes the first value 1. A relaxed `fetch_add` still gives each call its own
    // value.
    const std::uint64_t c = m_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    write(out, L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Callstack:</span><br />", true);
    // A record captured without frames falls back to its own location.
    if (!record.callstack().empty()) {
      write_frames(out, record.callstack(), c);
    } else {
      write(out, L"\t\t\t\t\t\tat \"", escaped(scratch, place.function()), L"\", ");
      write(out, L"file \"", escaped(scratch, place.file()), L"\": ", L"line ",
            decimal(internals::line_number(place.line())), L"<br />");
    }
  }
  write(out, L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Process/thread:</span>&nbsp;", decimal(place.process()),
        L"/", decimal(place.thread()), L"<br />", true);
  write(out, L"\t\t\t\t\t\t<span style=\"font-weight:bold\">Host:</span>&nbsp;",
        escaped(scratch, environment::current().computer_name()), L"<br />", true);
  write(out, L"\t\t\t\t\t</div>", true);
  write(out, L"\t\t\t\t</td>", true);
  write(out, L"\t\t\t</tr>", true);
}

// Frame ids are `(c << 16) | n`, where `n` counts only frames that get a link, starting at 1. For
// example, c = 3 and the second linked frame give 196608 + 2 = 196610. Rows with different counter
// values therefore get different ids.
void html_layer::write_frames(wstring& out, const debug::callstack& stack, std::uint64_t c) {
  const std::uint64_t base = c << 16;
  std::uint64_t n = 0;
  wstring scratch, frame_text, filename;
  write(out, L"\t\t\t\t\t\t<table>", true);
  for (const debug::callstack::frame& frame : stack) {
    frame_text.clear();
    // Image and symbol name are escaped one at a time into `frame_text`. The built text is not
    // escaped again when it goes into the pattern or the plain cell.
    write(frame_text, L"[", hexadecimal(frame.base), L"h]", escaped(scratch, frame.image));
    write(frame_text, L"![", hexadecimal(frame.address), L"h]", escaped(scratch, frame.name));
    write(out, L"\t\t\t\t\t\t\t<tr>", true);
    // Only a file that exists gets a button and link, since the scripts load it by name into an
    // iframe.
    if (!frame.filename.empty() && io::file::exists(string_ref_t<wchar_t>(frame.filename))) {
      ++n;
      const std::uint64_t id = base | n;
      // The file name is escaped into its own buffer because the pattern uses it twice, after
      // `scratch` has been reused.
      escaped(filename, frame.filename);
      const decimal line(frame.line), number(id);
      format(out, kFramePattern, frame_text, filename, line, number);
      // The pattern ends without a line break, so one is written here.
      write(out, true);
    } else {
      // An empty first cell keeps the columns in line with rows that have a button.
      write(out, L"\t\t\t\t\t\t\t\t<td></td><td>", frame_text, L"</td>", true);
    }
    write(out, L"\t\t\t\t\t\t\t</tr>", true);
  }
  write(out, L"\t\t\t\t\t\t</table>", true);
}

void html_layer::stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) {
  write_row(out, record, channel, nullptr);
}

// Only alerts pass an expression; messages and exceptions pass null.
void html_layer::stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) {
  write_row(out, record, channel, &record.expression());
}

void html_layer::stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) {
  write_row(out, record, channel, nullptr);
}

// A bare call stack also takes a fresh counter value, so its frame ids do not clash with those of
// rows.
void html_layer::stringize(wstring& out, const debug::callstack& stack) {
  write_frames(out, stack, m_counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

}  // namespace vexil::log
