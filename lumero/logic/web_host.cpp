#include "web_host.h"

#include <charconv>

namespace lumero {

WebHost ParseWebHost(const std::string& text) {
  WebHost where;
  where.host = text.empty() ? kBrokerWebHost : text;
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return where;
  int port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, port);
  if (first == last || error != std::errc() || end != last || port <= 0 || port > 65535) return where;
  where.host = text.substr(0, colon);
  where.port = port;
  return where;
}

}  // namespace lumero
