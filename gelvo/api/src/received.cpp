// Packets from the transport: state changes, the login result, quotes, trades,
// candle answers, instrument bindings and search results.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <google/protobuf/arena.h>
#include <google/protobuf/unknown_field_set.h>

#include "Authorization.pb.h"
#include "TAData.pb.h"
#include "Transport.pb.h"
#include "call_scope.h"
#include "gelvo/CGelvo.h"
#include "vexil/text/conversions.h"

namespace Gelvo {

namespace {

constexpr std::size_t kArenaFirstBlock = 4 * 1024;
constexpr std::size_t kArenaLargestBlock = 1024 * 1024;

// The status as the server sent it. A value that LoginState does not list is
// kept among the unknown fields, and the field then reads as its default,
// "accepted"; the host must see the refusal's own number instead.
int LoginStatus(const pb::common::AuthorizationAnswer& answer) {
  int status = answer.status();
  const google::protobuf::UnknownFieldSet& unknown = answer.unknown_fields();
  for (int i = 0; i < unknown.field_count(); ++i) {
    const google::protobuf::UnknownField& field = unknown.field(i);
    if (field.number() == pb::common::AuthorizationAnswer::kStatusFieldNumber &&
        field.type() == google::protobuf::UnknownField::TYPE_VARINT)
      status = static_cast<int>(static_cast<std::int32_t>(field.varint()));
  }
  return status;
}

}  // namespace

int CGelvo::HTTPpbMessage(IHTTPpbClient*, pb::common::Packet* packet) {
  CallScope scope(this, true);
  if (!packet || m_releasing.load()) return 1;
  switch (packet->cmd()) {
    case START_SESSION:
      SetState(csSessionStarted);
      break;
    case AUTHORIZATION: {
      pb::common::AuthorizationAnswer answer;
      if (answer.ParseFromString(packet->data()))
        if (IGelvoCB* callback = Callback()) callback->OnAuthorization(LoginStatus(answer));
      // Any answer ends the login, even one that does not parse.
      SetState(csAuthorized);
      break;
    }
    case ONLINE_DATA:
      OnlineData(packet->data());
      break;
    case ISSUES_INFO:
      IssuesInfo(packet->data());
      break;
    case SEARCH_ISSUES:
      SearchIssues(packet->data());
      break;
    default:
      break;
  }
  return 1;
}

void CGelvo::OnlineData(const std::string& data) {
  // A history answer holds up to hundreds of thousands of candles: parsed
  // into one arena, they cost a few large allocations instead of one each.
  google::protobuf::ArenaOptions arenaOptions;
  arenaOptions.start_block_size = kArenaFirstBlock;
  arenaOptions.max_block_size = kArenaLargestBlock;
  google::protobuf::Arena arena(arenaOptions);
  auto& group = *google::protobuf::Arena::CreateMessage<pb::TAData::Group>(&arena);
  if (!group.ParseFromArray(data.data(), static_cast<int>(data.size()))) return;

  if (Callback()) {
    std::vector<std::pair<std::string, QuoteRec>> quotes;
    std::vector<std::pair<std::string, TradeRec>> trades;
    {
      Common::CLocker lock(&m_lock, true);
      for (const auto& quote : group.quotes()) {
        if (!quote.has_orvane_id()) continue;
        const auto found = m_byId.find(quote.orvane_id());
        if (found == m_byId.end()) continue;
        QuoteRec rec{};
        rec.last = quote.last();
        rec.bid = quote.bid();
        rec.ask = quote.ask();
        rec.open = quote.open();
        rec.high = quote.high();
        rec.low = quote.low();
        rec.close = quote.close();
        rec.volume = quote.volume();
        rec.value = quote.value();
        rec.chg = quote.chg();
        rec.last_trade_size = quote.last_trade_size();
        rec.last_time = quote.last_time();
        rec.decimals = found->second->Info().dcpl();
        rec.orvane_id = quote.orvane_id();
        quotes.emplace_back(found->second->Name(), rec);
      }
      for (const auto& list : group.trades()) {
        if (!list.has_orvane_id()) continue;
        const auto found = m_byId.find(list.orvane_id());
        if (found == m_byId.end()) continue;
        for (const auto& trade : list.trades()) {
          TradeRec rec{};
          rec.date = trade.date();
          rec.price = trade.price();
          rec.qty = trade.qty();
          rec.trade_id = trade.trade_id();
          rec.orvane_id = list.orvane_id();
          trades.emplace_back(found->second->Name(), rec);
        }
      }
    }
    for (const auto& [name, rec] : quotes)
      if (IGelvoCB* callback = Callback()) callback->OnQuote(name.c_str(), &rec);
    for (const auto& [name, rec] : trades)
      if (IGelvoCB* callback = Callback()) callback->OnTrade(name.c_str(), &rec);
  }

  // Answers are kept whether or not a callback is set now; delivery decides.
  bool stored = false;
  for (const auto& answer : group.ta()) {
    if (!answer.has_req_number()) continue;
    Common::CLocker lock(&m_lock, true);
    if (StoreHistoryAnswer(answer))
      stored = true;
    else
      std::atomic_ref(m_unseenAnswers).fetch_add(1);  // the host still hears that the server answers
  }
  if (stored) WakeWorker();
}

void CGelvo::IssuesInfo(const std::string& data) {
  pb::TAData::IssuesInfoList list;
  if (!list.ParseFromArray(data.data(), static_cast<int>(data.size()))) return;
  std::vector<sDataToCB> bound;
  {
    Common::CLocker lock(&m_lock, true);
    for (const auto& issue : list.issues()) BindIssue(issue, bound);
  }
  for (const auto& entry : bound)
    if (IGelvoCB* callback = Callback())
      callback->OnInstrument(entry.code.c_str(), entry.decimals, entry.id, entry.winTimezone);
}

void CGelvo::SearchIssues(const std::string& data) {
  pb::TAData::IssuesInfoList list;
  if (!list.ParseFromArray(data.data(), static_cast<int>(data.size()))) return;
  for (const auto& issue : list.issues()) {
    const std::string code = vexil::utf8_to_ansi(issue.orvanecode());
    if (IGelvoCB* callback = Callback()) callback->OnSearchIssue(code.c_str());
  }
}

}  // namespace Gelvo
