#pragma once
// An HTTP session: the shared settings from which requests are opened.

#include <memory>
#include <string>

#include "platform/http/request.h"
#include "platform/http/settings.h"

namespace lumero::platform::http {

class session {
 public:
  explicit session(settings config);

  const settings& config() const { return config_; }

  // A new request for method ("POST", "GET", ...) on the target; each request
  // has a connection of its own, kept alive between its sends.
  std::unique_ptr<request> open(const std::string& method, const target& where) const;

 private:
  settings config_;
};

}  // namespace lumero::platform::http
