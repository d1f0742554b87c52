/*
 * Converts text between the ANSI code page and QString: each direction calls the platform
 * converter twice, first with no buffer to learn the size, then into a buffer of that size.
 */
#include "logic/text/ansi_text.h"

#include <vector>

#include "platform/code_page.h"

namespace lumero {

namespace cp = lumero::platform;

QString AnsiToQString(const std::string& text) {
  if (text.empty()) return {};
  const std::size_t n = cp::multibyte_to_wide(cp::CP_ACP, text.data(), text.size(), nullptr, 0);
  std::vector<wchar_t> wide(n);
  const std::size_t written = cp::multibyte_to_wide(cp::CP_ACP, text.data(), text.size(), wide.data(), n);
  return QString::fromWCharArray(wide.data(), static_cast<qsizetype>(written));
}

std::string QStringToAnsi(const QString& text) {
  if (text.isEmpty()) return {};
  const std::wstring wide = text.toStdWString();
  const std::size_t n = cp::wide_to_multibyte(cp::CP_ACP, wide.data(), wide.size(), nullptr, 0);
  std::string narrow(n, '\0');
  narrow.resize(cp::wide_to_multibyte(cp::CP_ACP, wide.data(), wide.size(), narrow.data(), n));
  return narrow;
}

// Text with a character the code page lacks comes back changed, so the comparison fails.
bool FitsAnsi(const QString& text) { return AnsiToQString(QStringToAnsi(text)) == text; }

}  // namespace lumero
