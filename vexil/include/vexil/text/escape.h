#pragma once
// Escaping of wide text for XML documents and HTML pages. Each replaces the
// content of out with the escaped text and returns out. The ampersand goes
// first, so the entities put in later are not escaped again; text that
// already holds an entity has its ampersand escaped once more.
//   xml_escape:  & < > " '  as  &amp; &lt; &gt; &quot; &apos;  (line breaks stay)
//   html_escape: & < >      as  &amp; &lt; &gt;, each CR LF and each other LF
//                as one <br>  (quotes and a lone CR stay)

#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil {

wstring& xml_escape(wstring& out, string_ref_t<wchar_t> text);
wstring& html_escape(wstring& out, string_ref_t<wchar_t> text);

}  // namespace vexil
