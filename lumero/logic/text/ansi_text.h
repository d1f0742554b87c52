#pragma once
// Narrow text in the platform's ANSI code page to and from Qt's UTF-16 text.
// Never goes through the process locale, which Qt changes.

#include <QString>
#include <string>

namespace lumero {

QString AnsiToQString(const std::string& text);
// Characters the code page cannot hold become '?'.
std::string QStringToAnsi(const QString& text);
// Whether the code page holds every character of text, so that it comes back
// from QStringToAnsi exactly.
bool FitsAnsi(const QString& text);

}  // namespace lumero
