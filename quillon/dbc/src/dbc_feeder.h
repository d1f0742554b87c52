#pragma once
// CDBCFeeder: the quote server behind IDBCFeeder. One thread of its own
// (started by Start, asked to end by Stop) listens, accepts, receives and
// answers; the host's thread sends quotes. The host is called only on the
// server thread and never while the client table is locked.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/thread.h"
#include "dbc_server.h"
#include "platform/time_zone.h"
#include "quillon/dbc_feeder.h"

namespace quillon::dbc {

struct feeder_settings {
  // The live link runs on the same computer; no other host may subscribe.
  std::string address = "127.0.0.1";
  std::uint16_t port = 2189;
  server_limits limits;
};

class CDBCFeeder final : public IDBCFeeder {
 public:
  // Reads the quote zone from the system's zone database.
  explicit CDBCFeeder(feeder_settings settings = {});

  int Start() override;
  int Stop() override;
  int SendQuote(const DBCQuoteRec* quote) override;
  int SetCallback(IDBCFeederCB* callback) override;
  void Release() override;

  // The port listened on while the server thread listens, else 0.
  std::uint16_t ListeningPort() const noexcept { return server_.listening_port(); }
  std::size_t ClientCount() const { return server_.client_count(); }

 protected:
  ~CDBCFeeder() override;

 private:
  void ThreadMain(orvane::Threads::ITTHread* thread);
  void CallHost(const host_events& events);

  std::atomic<IDBCFeederCB*> callback_{nullptr};
  char error_text_[1024] = {};  // the last start-up failure; written by the server thread only
  dbc_server server_;
  const lumero::platform::TIME_ZONE_INFORMATION quote_zone_;
  // Last, so that it is stopped before the rest goes.
  std::unique_ptr<orvane::Threads::TThread<CDBCFeeder, &CDBCFeeder::ThreadMain>> thread_;
};

}  // namespace quillon::dbc
