#pragma once
// libcurl's handle of a parsed address, shared read-only by the copies of an
// address; a request works on a duplicate of it.

#include <curl/curl.h>

#include "platform/http/address.h"

namespace lumero::platform::http {

struct parsed_url {
  explicit parsed_url(CURLU* handle) : handle(handle) {}
  ~parsed_url() { curl_url_cleanup(handle); }
  parsed_url(const parsed_url&) = delete;
  parsed_url& operator=(const parsed_url&) = delete;

  CURLU* const handle;
};

}  // namespace lumero::platform::http
