/*
 * Drains the queue that cut_frames filled, classifying each frame and answering it through
 * CDbcClient::send. Instrument requests also add a subscribe or unsubscribe event for the host.
 */
#include "dbc_request_pass.h"

#include <chrono>
#include <cstdio>

#include "dbc_frames.h"
#include "dbc_requests.h"

namespace quillon::dbc {

void answer_requests(CDbcClient& client, std::uint32_t now, host_events& events) {
  while (!client.requests.empty()) {
    // The frame is moved out before the pop, because pop_front destroys the element.
    const bytes frame = std::move(client.requests.front());
    client.requests.pop_front();
    const request_kind kind = classify_request(frame);
    if (kind != request_kind::too_short) {
      client.greeted = true;
      client.last_active = std::chrono::steady_clock::now();
    }
    switch (kind) {
      case request_kind::too_short:
        break;
      case request_kind::handshake_0140:
        std::printf("DBCQSHdr0140\n");
        client.send(handshake_0140_reply());
        // A 0140 handshake restarts the numbering, so the next binary reply carries 0.
        client.sequence = 0;
        break;
      case request_kind::handshake_0200:
        std::printf("DBCQSHdr0200\n");
        client.send(frame);
        break;
      case request_kind::handshake_0300:
        std::printf("DBCQSHdr0300\n");
        client.send(handshake_0300_reply(frame));
        break;
      case request_kind::status:
        // Post-increment: the reply carries the current number, and the next reply or quote
        // carries the one after.
        client.send(status_reply(client.sequence++, now));
        std::printf("MESSAGE_STATUS\n");
        break;
      case request_kind::disconnect:
        std::printf("MESSAGE_DISCONNECT\n");
        break;
      case request_kind::command:
        client.send(command_reply(client.sequence++, now));
        break;
      case request_kind::instrument: {
        // This is set by unsubscribe requests as well, and nothing here ever clears it.
        client.subscribed = true;
        std::string symbol = request_text(frame);
        client.send(status_reply(client.sequence++, now));
        std::printf("instrument: %s\n", symbol.c_str());
        events.push_back({is_unsubscribe(frame) ? host_event::kind::unsubscribe : host_event::kind::subscribe,
                          std::move(symbol)});
        break;
      }
    }
  }
}

}  // namespace quillon::dbc
