/*
 * Holds one copy of the settings and builds every request from it, each request taking its own
 * copy.
 */
#include "platform/http/session.h"

namespace lumero::platform::http {

session::session(settings config) : config_(std::move(config)) {}

std::unique_ptr<request> session::open(const std::string& method, const target& where) const {
  return std::make_unique<request>(config_, method, where);
}

}  // namespace lumero::platform::http
