#pragma once
// Answers every queued request of one client, in arrival order, and empties
// its queue. Called with the client-table lock held.

#include <cstdint>

#include "dbc_client.h"
#include "dbc_host_event.h"

namespace quillon::dbc {

// now: seconds since 1970 for the binary answers.
void answer_requests(CDbcClient& client, std::uint32_t now, host_events& events);

}  // namespace quillon::dbc
