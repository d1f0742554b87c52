#include "transport/broker_url.h"

#include <cctype>
#include <cstdlib>

namespace gelvo::transport {

broker_url parse_broker_url(const std::string& url) {
  broker_url out;
  std::string lower = url;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  std::string rest = url;
  const bool https = lower.starts_with("https");
  out.secure = https;
  out.port = https ? 443 : 80;
  const std::string scheme = https ? "https://" : "http://";
  if (const auto at = lower.find(scheme); at != std::string::npos) rest = url.substr(at + scheme.size());

  // Without a '/', substr(0, npos) keeps the whole rest as the authority and the path stays empty.
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  out.path = slash == std::string::npos ? "" : rest.substr(slash + 1);

  const auto colon = authority.find(':');
  out.host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    if (!digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0]))) {
      const long port = std::strtol(digits.c_str(), nullptr, 10);
      // strtol stops at the first non-digit, so "8080x" gives 8080; a port of 0 or above 65535
      // keeps the scheme's default.
      if (port > 0 && port <= 65535) out.port = static_cast<int>(port);
    }
  }
  return out;
}

}  // namespace gelvo::transport
