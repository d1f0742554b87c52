#pragma once
// CDBCFeeder: the quote server behind IDBCFeeder. One thread of its own
// (started by Start, asked to end by Stop) listens, accepts, receives and
// answers; the host's thread sends quotes. The host is called only on the
// server thread and never while the client table is locked.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // How long Release waits for the server thread before leaving it to end alone.
  unsigned stop_wait_ms = 60000;
};

// What the server thread works on. It is shared: a thread that does not end
// in time when its feeder is released keeps it until the thread is done.
class feeder_core : public std::enable_shared_from_this<feeder_core> {
 public:
  explicit feeder_core(feeder_settings settings);

  void ThreadMain(orvane::Threads::ITTHread* thread);

  // Makes the core outlive its feeder until the run about to start ends.
  void hold_for_run();
  // Lets go of a hold that no run has taken over.
  void drop_hold();

  dbc_server server;
  // Cleared when the feeder goes, so a thread left running calls nobody.
  std::atomic<IDBCFeederCB*> callback{nullptr};
  const lumero::platform::TIME_ZONE_INFORMATION quote_zone;

 private:
  void serve(orvane::Threads::ITTHread* thread);
  void call_host(const host_events& events);
  std::shared_ptr<feeder_core> take_hold();

  char error_text_[1024] = {};  // the last start-up failure; written by the server thread only
  std::mutex hold_mutex_;
  std::shared_ptr<feeder_core> run_hold_;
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
  std::uint16_t ListeningPort() const noexcept { return core_->server.listening_port(); }
  std::size_t ClientCount() const { return core_->server.client_count(); }
  server_holdings Holdings() const { return core_->server.holdings(); }

 protected:
  ~CDBCFeeder() override;

 private:
  const std::shared_ptr<feeder_core> core_;
  // Last, so that it is stopped before the rest goes.
  std::unique_ptr<orvane::Threads::TThread<feeder_core, &feeder_core::ThreadMain>> thread_;
};

}  // namespace quillon::dbc
