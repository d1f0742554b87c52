#pragma once
// A shown text as the user reads it: the marks that begin and end isolates
// (U+2066-U+2069) show as nothing.

#include <QString>

namespace lumero::test {

inline QString WithoutIsolates(QString text) {
  text.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
  return text;
}

}  // namespace lumero::test
