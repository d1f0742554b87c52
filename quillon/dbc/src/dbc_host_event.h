#pragma once
// A call to the host that the server owes, collected under the client-table
// lock and made after it is released.

#include <string>
#include <vector>

namespace quillon::dbc {

struct host_event {
  enum class kind { subscribe, unsubscribe, error };
  kind what;
  std::string text;  // the symbol or the error text
};

using host_events = std::vector<host_event>;

}  // namespace quillon::dbc
