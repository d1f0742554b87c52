/*
 * Writes wide text into out, replacing its contents, then escapes it for XML or HTML by replacing
 * each special character in turn. The ampersand goes first so the entities added later are not
 * escaped again. The HTML form leaves quotes alone and turns line breaks into <br>.
 */
#include "vexil/text/escape.h"

#include "vexil/format/write.h"
#include "vexil/text/quoting.h"

namespace vexil {

wstring& xml_escape(wstring& out, string_ref_t<wchar_t> text) {
  out.clear();
  write(out, text);
  replace_all(out, L"&", L"&amp;");
  replace_all(out, L"<", L"&lt;");
  replace_all(out, L">", L"&gt;");
  replace_all(out, L"\"", L"&quot;");
  replace_all(out, L"'", L"&apos;");
  return out;
}

wstring& html_escape(wstring& out, string_ref_t<wchar_t> text) {
  out.clear();
  write(out, text);
  replace_all(out, L"&", L"&amp;");
  replace_all(out, L"<", L"&lt;");
  replace_all(out, L">", L"&gt;");
  // The pair first, so each line break gives one <br>.
  replace_all(out, L"\r\n", L"<br>");
  replace_all(out, L"\n", L"<br>");
  return out;
}

}  // namespace vexil
