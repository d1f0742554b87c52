#pragma once
// Base64 of narrow and UTF-16 text, over the project's codec: standard
// alphabet, "=" padding, no line breaks. UTF-16 text is encoded as the bytes of
// its ANSI code page, so only characters of that code page survive.

#include <QString>
#include <string>

namespace lumero {

std::string Base64EncodeString(const std::string& data);
// Every decoded byte, zero bytes included.
std::string Base64Decode(const std::string& text);
// The decoded text up to its first zero byte.
std::string Base64DecodeAnsi(const std::string& text);
// Through the ANSI code page both ways, up to the first zero byte.
QString Base64DecodeUnicode(const QString& text);

}  // namespace lumero
