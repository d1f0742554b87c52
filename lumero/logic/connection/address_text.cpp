#include "logic/connection/address_text.h"

#include "logic/text/log_line.h"

namespace lumero {

QString AddressText(const std::string& text, platform::http::address_problem problem) {
  return CutText(QString::fromStdString(platform::http::shown_address(text, problem)), kMaxShownAddress);
}

}  // namespace lumero
