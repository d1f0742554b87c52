#pragma once
// Byte-wise helpers over narrow text in the ANSI code page.

#include <string>

namespace lumero {

// Replaces every occurrence of what by with; the inserted text is never searched
// again. An empty what, or what equal to with, leaves text unchanged.
void ReplaceAllInPlace(std::string& text, const std::string& what, const std::string& with);
// A copy of text treated by ReplaceAllInPlace.
std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with);

// Undoes &amp; &lt; &gt; &quot; &apos; in that order, so "&amp;lt;" becomes "<".
// Numeric references and other entities stay as they are.
void XmlUnescape(std::string& text);

// Lower-cases 'A'..'Z'; every other byte stays (no locale is consulted).
void ToLowerInPlace(std::string& text);
// A copy of text treated by ToLowerInPlace.
std::string ToLower(std::string text);

}  // namespace lumero
