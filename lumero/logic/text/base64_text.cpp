/*
 * Wraps the project codec for narrow text, and routes UTF-16 text through the ANSI code page
 * around the decoding.
 */
#include "logic/text/base64_text.h"

#include "logic/text/ansi_text.h"
#include "common/base64.h"

namespace lumero {

std::string Base64EncodeString(const std::string& data) { return orvane::Base64EncodeString(data, 0); }

std::string Base64Decode(const std::string& text) { return orvane::Base64Decode(text); }

std::string Base64DecodeAnsi(const std::string& text) {
  std::string decoded = Base64Decode(text);
  // Bytes from the first zero on are dropped, as a C string would end there.
  if (const std::size_t zero = decoded.find('\0'); zero != std::string::npos) decoded.resize(zero);
  return decoded;
}

QString Base64DecodeUnicode(const QString& text) { return AnsiToQString(Base64DecodeAnsi(QStringToAnsi(text))); }

}  // namespace lumero
