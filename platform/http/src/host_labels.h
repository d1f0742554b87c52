#pragma once
// Whether the ASCII host that libcurl's IDN step made of a host written
// outside ASCII still names the host as written: the same labels, each one
// written in ASCII unchanged but for case, each other one encoded ("xn--")
// with as many characters and its ASCII characters in their places. A host
// that folds to another ASCII text (full-width or other digits, ideographic
// full stops, full-width letters, characters dropped) does not.

#include <string_view>

namespace lumero::platform::http {

bool is_ascii(std::string_view text);

// written: the host as libcurl read it, in UTF-8; converted: its conversion.
bool keeps_labels(std::string_view written, std::string_view converted);

}  // namespace lumero::platform::http
