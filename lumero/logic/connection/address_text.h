#pragma once
// An address as the program shows it in status texts, the Log and boxes:
// servers.xml entries and the web host alike, and why one is not used.

#include <QString>
#include <string>

#include "platform/http/address.h"

namespace lumero {

// Characters of an address shown: a longer one is cut, so that what a text
// says after it (why an attempt failed) stays in view.
inline constexpr int kMaxShownAddress = 200;

// The address as written (UTF-8), without any user name or password (see
// platform::http::shown_address; problem is what reading it found), as outside
// text that reads left to right (OutsideText), cut to kMaxShownAddress
// characters. A label of its host that mixes scripts ("lоcalhost", its "о"
// Cyrillic) shows as libcurl sends it ("xn--lcalhost-nbh"), as browsers show
// such labels.
QString AddressText(const std::string& text, platform::http::address_problem problem);

// Why the address cannot be used, in the program's words.
QString AddressRefusal(const platform::http::parsed_address& parsed);

// Whether a label (one part of a host's name) mixes scripts that names do not
// mix: letters of more than one script, unless they are Latin with Han and
// Japanese kana, Han and Bopomofo, or Han and Hangul.
bool MixesScripts(const QString& label);

}  // namespace lumero
