#include "logic/connection/web_host.h"

#include "logic/connection/address_text.h"
#include "logic/text/ansi_text.h"

namespace lumero {

// Turns the web-host setting into a WebHost: the ANSI text, or the broker's default host when
// empty, becomes UTF-8 for the address parser, the proxy passes through unchanged, and a parse
// problem adds a refusal text while where still takes whatever the parser returned.
WebHost ParseWebHost(const std::string& text, std::optional<std::string> proxy) {
  namespace http = platform::http;
  // The setting holds ANSI text; libcurl reads UTF-8.
  const std::string written = AnsiToQString(text.empty() ? std::string(kBrokerWebHost) : text).toStdString();
  http::parsed_address parsed = http::parse_web_host(written);
  WebHost host;
  host.proxy = std::move(proxy);
  if (parsed.problem != http::address_problem::none)
    host.refusal = QStringLiteral("Адрес веб-сервиса %1 не используется: %2")
                       .arg(AddressText(written, parsed.problem), AddressRefusal(parsed));
  host.where = std::move(parsed.where);
  return host;
}

}  // namespace lumero
