#pragma once
// An address as the program shows it in status texts, the Log and boxes:
// servers.xml entries and the web host alike.

#include <QString>
#include <string>

#include "platform/http/address.h"

namespace lumero {

// Characters of an address shown: a longer one is cut, so that what a text
// says after it (why an attempt failed) stays in view.
inline constexpr int kMaxShownAddress = 200;

// The address as written (UTF-8), without any user name or password (see
// platform::http::shown_address; problem is what reading it found), cut to
// kMaxShownAddress characters.
QString AddressText(const std::string& text, platform::http::address_problem problem);

}  // namespace lumero
