// Fuzz target: the broker's session stream as the transport reads it (lines
// cut at random places, the line buffer, base64, the packet, zlib or gzip
// payloads) and the API's handling of every packet (history answers,
// quotes, trades, instrument lists, search results), with the session
// already started and logged in.
//
// Input: one byte that picks the read sizes, then chunks of
// [op byte][u16 length][bytes] that build the stream after the session's
// first two lines:
//   op 0  the bytes as they stand;
//   op 1  a packet: bytes 0-1 pick the command, byte 2 the payload's form
//         (0 plain, 1 zlib, 2 gzip, 3 marked compressed but sent as is),
//         the rest is the payload;
//   op 2  the bytes as a packet, base64-encoded into a line;
//   op 3  the bytes as one line.
// The transport's HTTP requests are answered by a script (scripted_request.h).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Authorization.pb.h"
#include "Common.pb.h"
#include "Transport.pb.h"
#include "common/base64.h"
#include "common/compression.h"
#include "gelvo/CGelvo.h"
#include "chunk_sizes.h"
#include "scripted_request.h"
#include "transport/CHTTPpbClient.h"

namespace {

using namespace std::chrono_literals;
using Gelvo::CandleRec;
using Gelvo::QuoteRec;
using Gelvo::TradeRec;

void require(bool condition) {
  if (!condition) std::abort();
}

// Reads everything the API hands over, so that a bad pointer or length shows.
class host final : public Gelvo::IGelvoCB {
 public:
  void OnConnected() override {}
  void OnDisconnected(const char* text) override { touch(text); }
  void OnQuote(const char* name, const QuoteRec* quote) override {
    touch(name);
    require(quote != nullptr);
    sink_ += quote->orvane_id;
  }
  void OnTrade(const char* name, const TradeRec* trade) override {
    touch(name);
    require(trade != nullptr);
    sink_ += trade->trade_id;
  }
  void OnHistory(const CandleRec* candles, int count, int userData) override {
    require(count >= 0 && (count == 0 || candles != nullptr));
    for (int i = 0; i < count; ++i) sink_ += candles[i].date;
    // Each request is answered to the host once.
    std::lock_guard lock(mutex_);
    require(delivered_.insert(userData).second);
  }
  void OnAuthorization(int) override {}
  void OnSearchIssue(const char* code) override { touch(code); }
  void OnInstrument(const char* code, int, int, int) override { touch(code); }
  void OnTraffic(int, int) override {}

 private:
  void touch(const char* text) {
    require(text != nullptr);
    sink_ += std::strlen(text);
  }
  std::atomic<std::uint64_t> sink_{0};
  std::mutex mutex_;
  std::set<int> delivered_;
};

std::string line_of(const std::string& packet) { return orvane::Base64EncodeString(packet) + "\r\n"; }

std::string packet_line(unsigned cmd, const std::string& data, bool archived = false) {
  pb::common::Packet packet;
  packet.set_cmd(cmd);
  packet.set_request_id(1);
  packet.set_data(data);
  if (archived) packet.set_arhived(true);
  return line_of(packet.SerializeAsString());
}

// The session packet and the answer to the login.
std::string session_start() {
  pb::common::Start start;
  start.set_guid("fuzz-session");
  pb::common::AuthorizationAnswer answer;
  answer.set_status(static_cast<pb::common::AuthorizationAnswer::LoginState>(1));
  return packet_line(Gelvo::START_SESSION, start.SerializeAsString()) +
         packet_line(Gelvo::AUTHORIZATION, answer.SerializeAsString());
}

constexpr unsigned kCommands[] = {Gelvo::ONLINE_DATA, Gelvo::ISSUES_INFO, Gelvo::SEARCH_ISSUES,
                                  Gelvo::AUTHORIZATION, Gelvo::START_SESSION};

std::string stream_of(const std::uint8_t* data, std::size_t size) {
  std::string stream = session_start();
  std::size_t at = 0;
  while (size - at >= 3) {
    const unsigned op = data[at] % 4;
    const std::size_t length = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    const std::string bytes(reinterpret_cast<const char*>(data) + at + 3, length);
    at += 3 + length;
    switch (op) {
      case 0:
        stream += bytes;
        break;
      case 1: {
        if (bytes.size() < 3) break;
        const auto pick = static_cast<std::uint8_t>(bytes[0]);
        const unsigned cmd = pick < 0xF0 ? kCommands[pick % std::size(kCommands)]
                                         : static_cast<std::uint8_t>(bytes[1]) | ((pick & 0x0F) << 8);
        const std::string payload = bytes.substr(3);
        switch (static_cast<std::uint8_t>(bytes[2]) % 4) {
          case 0: stream += packet_line(cmd, payload); break;
          case 1: stream += packet_line(cmd, orvane::CompressString(payload), true); break;
          case 2: stream += packet_line(cmd, orvane::GzipCompressString(payload), true); break;
          default: stream += packet_line(cmd, payload, true); break;
        }
        break;
      }
      case 2:
        stream += line_of(bytes);
        break;
      default:
        stream += bytes + "\r\n";
        break;
    }
  }
  return stream;
}

// Read sizes that cover the stream; a whole read is as much as the transport takes at once.
std::vector<std::size_t> read_sizes(std::uint8_t seed, std::size_t total) {
  std::vector<std::size_t> sizes;
  chunk_sizes pieces(seed, 1, 256 * 1024, 8, 97);
  for (std::size_t covered = 0; covered < total;) {
    sizes.push_back(pieces.next());
    covered += sizes.back();
  }
  return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string stream = stream_of(data + 1, size - 1);
  std::vector<std::size_t> reads = read_sizes(data[0], stream.size());
  fuzz::script_stream(std::move(stream), std::move(reads));

  CHTTPpbClient::Timings timings;
  timings.connect_wait = 10000ms;
  timings.session_packet_deadline = 10000ms;
  timings.retry_pause = 10ms;
  auto* transport = new CHTTPpbClient(timings);
  Gelvo::CGelvo::Options options;
  options.passWaitMs = 1;
  auto* gelvo = new Gelvo::CGelvo(transport, options);
  host recorder;
  gelvo->SetCallBack(&recorder);
  gelvo->SetURL("http://broker.invalid/stream");
  gelvo->SetLogin("fuzz");
  gelvo->SetPassword("fuzz");
  // Instruments known by name and by id, and two history requests (ids 2 and 3).
  gelvo->SubscribeQuotes("SBER");
  gelvo->SubscribeTrades("GAZP");
  gelvo->SubscribeQuotesById(1001);
  gelvo->SubscribeTradesById(1001);
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 77);
  gelvo->RequestHistory("GAZP", 1440, 100, 1700000000, false, 78);

  gelvo->Start();
  // The whole stream is read, or the session has ended on it; anything else hangs.
  require(fuzz::wait_stream_done(20s));
  // A few passes of the worker, which hands answered histories to the host.
  std::this_thread::sleep_for(3ms);
  gelvo->Release();
  return 0;
}
