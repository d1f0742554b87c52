#pragma once
// The parts of a broker server address: [http[s]://]host[:port][/path].

#include <string>

namespace gelvo::transport {

struct broker_url {
  bool secure = false;
  int port = 80;
  std::string host;
  std::string path;  // without the leading '/'
};

// The scheme is matched without regard to case; without one the address is
// plain HTTP. A port is looked for only before the first '/', and "host:"
// without a number keeps the scheme's default port.
broker_url parse_broker_url(const std::string& url);

}  // namespace gelvo::transport
