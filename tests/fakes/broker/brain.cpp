// The scripted answers of the fake broker to what a client sends.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <numeric>
#include <random>

#include "Authorization.pb.h"
#include "TAData.pb.h"
#include "Transport.pb.h"
#include "broker.h"
#include "history_candles.h"

namespace fakes {

namespace {

constexpr std::uint32_t cmd_online_data = 222;
constexpr std::uint32_t cmd_issues_info = 232;
constexpr std::uint32_t cmd_authorization = 237;
constexpr std::uint32_t cmd_quotes_subscribe = 2001;
constexpr std::uint32_t cmd_quotes_unsubscribe = 2002;
constexpr std::uint32_t cmd_trades_subscribe = 2012;
constexpr std::uint32_t cmd_trades_unsubscribe = 2013;
constexpr std::uint32_t cmd_history_request = 2015;
constexpr std::uint32_t cmd_search_issues = 2016;

// Synthetic history never exceeds this many candles per answer.
constexpr std::uint32_t max_candles = 1'000'000;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::set<std::uint32_t> ids_of(const std::string& data) {
  pb::TAData::IssuesInfoList list;
  std::set<std::uint32_t> ids;
  if (list.ParseFromString(data))
    for (const auto& issue : list.issues()) ids.insert(issue.orvane_id());
  return ids;
}

// A price that wanders deterministically with the candle's index.
double price_at(std::uint32_t id, std::uint32_t i) { return 100.0 + id % 50 + static_cast<double>((i * 7919u + id) % 1000) / 100.0; }

}  // namespace

// Codes match whatever their letter case: both sides go through upper, byte by byte under the C
// library's locale, so "sber" finds "SBER". The first match in instruments_ wins, and nullptr
// means there is none.
const broker::instrument* broker::find(const std::string& code) const {
  for (const auto& i : instruments_)
    if (upper(i.code) == upper(code)) return &i;
  return nullptr;
}

const broker::instrument* broker::find(std::uint32_t id) const {
  for (const auto& i : instruments_)
    if (i.id == id) return &i;
  return nullptr;
}

// Every field of a quote comes from one price p taken at the current trade_counter_, for example
// bid p-0.01 and ask p+0.01. Quotes do not advance the counter, so they repeat until trades are
// pushed. An empty ids set sends no packet at all.
void broker::push_quotes(session& s, const std::set<std::uint32_t>& ids) {
  pb::TAData::Group group;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  for (auto id : ids) {
    auto* q = group.add_quotes();
    const double p = price_at(id, trade_counter_);
    q->set_orvane_id(id);
    q->set_date(now);
    q->set_last(p);
    q->set_bid(p - 0.01);
    q->set_ask(p + 0.01);
    q->set_open(p - 1);
    q->set_high(p + 2);
    q->set_low(p - 2);
    q->set_close(p - 0.5);
    q->set_volume(10000);
    q->set_value(10000 * p);
    q->set_chg(0.5);
    q->set_last_time(now);
    q->set_last_trade_size(10);
  }
  if (group.quotes_size() > 0) queue_packet(s, cmd_online_data, 0, group.SerializeAsString(), "none");
}

void broker::push_trades(session& s, const std::set<std::uint32_t>& ids) {
  pb::TAData::Group group;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  for (auto id : ids) {
    auto* t = group.add_trades();
    t->set_orvane_id(id);
    // Each id gets three trades with quantities 1, 2 and 3. The counter goes up before each trade,
    // so trade ids keep rising across every call and every session of this broker.
    for (int k = 0; k < 3; ++k) {
      auto* trade = t->add_trades();
      ++trade_counter_;
      trade->set_date(now);
      trade->set_price(price_at(id, trade_counter_));
      trade->set_qty(static_cast<std::uint32_t>(k + 1));
      trade->set_trade_id(trade_counter_);
      const instrument* inst = find(id);
      const auto spoiled = inst != nullptr ? trades_spoiled_.find(upper(inst->code)) : trades_spoiled_.end();
      if (spoiled == trades_spoiled_.end()) continue;
      for (auto& [field, turn] : spoiled->second) {
        // Spoiled values are used in turn and wrap around: with values {a, b}, the trades get a,
        // b, a, and so on. The turn object is changed in place, so the rotation carries on into
        // later pushes. The values list must not be empty.
        const std::string& value = turn.values[turn.next++ % turn.values.size()];
        if (field == "price") trade->set_price(std::stod(value));
        if (field == "qty") trade->set_qty(static_cast<std::uint32_t>(std::stoull(value)));
        if (field == "date") trade->set_date(static_cast<std::uint32_t>(std::stoull(value)));
        // "ahead" sets the date as a number of seconds from now, and it replaces whatever "date"
        // gave.
        if (field == "ahead") trade->set_date(static_cast<std::uint32_t>(now + std::stoll(value)));
      }
    }
  }
  if (group.trades_size() > 0) queue_packet(s, cmd_online_data, 0, group.SerializeAsString(), "none");
}

void broker::answer_history(session& s, std::uint32_t request_id, const std::string& data) {
  pb::TAData::HistoryRequestList list;
  if (!list.ParseFromString(data)) return;
  for (const auto& request : list.requests()) {
    const instrument* inst = find(request.issuename());
    // A name the broker does not know gets back a search-issues packet that carries only that
    // name, and no candles.
    if (!inst) {
      pb::TAData::IssuesInfoList unknown;
      unknown.add_issues()->set_orvanecode(request.issuename());
      queue_packet(s, cmd_search_issues, request_id, unknown.SerializeAsString(), "none");
      continue;
    }
    // The period is in seconds: candleperiod is in minutes and 0 counts as 1. For example, 5 gives
    // 300.
    const std::uint32_t period = std::max<std::uint32_t>(1, request.candleperiod()) * 60;
    const std::uint32_t wanted = std::min(request.maxcandlecount(), max_candles);
    std::uint32_t end = history_end_ ? history_end_ : static_cast<std::uint32_t>(std::time(nullptr));
    // The end is rounded down to a whole period: with period 300, an end of 1000 becomes 900.
    end -= end % period;
    std::uint32_t first;
    std::uint32_t count;
    if (request.timefrom() > 0) {
      // timefrom is rounded up to the next multiple of the period. With period 300, a timefrom of
      // 610 gives first 900 and one candle when end is 900; a timefrom of 600 stays 600.
      first = request.timefrom() + (period - request.timefrom() % period) % period;
      count = first > end ? 0 : std::min(wanted, (end - first) / period + 1);
    } else {
      // With no start given, the candles end at end and go back count periods. Capping count at
      // end/period keeps first at or above one period, so the subtraction cannot wrap.
      count = std::min(wanted, end / period);
      first = end - (count > 0 ? count - 1 : 0) * period;
    }
    pb::TAData::Group group;
    auto* ta = group.add_ta();
    ta->set_orvane_id(inst->id);
    ta->set_pitch(request.candleperiod());
    ta->set_req_number(request_id);
    // The order the script chose, whichever way the request asks: the
    // protocol leaves it to the server.
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // Candles are numbered 0 to count-1 from the oldest. "mixed" shuffles them with request_id as
    // the seed, so the same request always gets the same order.
    if (history_order_ == "newest") std::reverse(order.begin(), order.end());
    if (history_order_ == "mixed") std::shuffle(order.begin(), order.end(), std::mt19937(request_id));
    for (const std::uint32_t i : order) {
      auto* c = ta->add_candles();
      const std::uint32_t date = first + i * period;
      const history_candle h = history_candle_at(inst->id, date);
      c->set_date(date);
      c->set_open(h.open);
      c->set_close(h.close);
      c->set_high(h.high);
      c->set_low(h.low);
      c->set_volume(h.volume);
      c->set_value(h.volume * h.open);
      // Spoiling applies only to the newest candle by date (i = count-1), wherever that candle
      // falls in the order sent.
      if (i + 1 != count) continue;
      const auto spoiled = history_spoiled_.find(upper(request.issuename()));
      if (spoiled == history_spoiled_.end()) continue;
      for (const auto& [field, value] : spoiled->second) {
        if (field == "date") c->set_date(static_cast<std::uint32_t>(std::stoull(value)));
        if (field == "ahead") c->set_date(static_cast<std::uint32_t>(std::time(nullptr) + std::stoll(value)));
        if (field == "open") c->set_open(std::stod(value));
        if (field == "high") c->set_high(std::stod(value));
        if (field == "low") c->set_low(std::stod(value));
        if (field == "close") c->set_close(std::stod(value));
        if (field == "volume") c->set_volume(std::stod(value));
      }
    }
    // Only history answers use the scripted compression; every other packet is sent with "none".
    queue_packet(s, cmd_online_data, request_id, group.SerializeAsString(), history_compression_);
  }
}

void broker::answer(session& s, const pb::common::Packet& packet) {
  // A command not listed here gets no reply at all.
  switch (packet.cmd()) {
    case cmd_authorization: {
      pb::common::AuthorizationAnswer answer;
      answer.set_status(static_cast<pb::common::AuthorizationAnswer::LoginState>(auth_status_));
      queue_packet(s, cmd_authorization, packet.request_id(), answer.SerializeAsString(), "none");
      break;
    }
    case cmd_issues_info: {
      pb::TAData::IssuesInfoList in, out;
      if (!in.ParseFromString(packet.data())) break;
      for (const auto& issue : in.issues()) {
        // A non-empty code takes precedence over the id. Instruments that are not found are
        // dropped, and if none are found no packet is sent. The name is filled with the code.
        const instrument* inst = !issue.orvanecode().empty() ? find(issue.orvanecode()) : find(issue.orvane_id());
        if (!inst) continue;
        auto* bound = out.add_issues();
        bound->set_orvane_id(inst->id);
        bound->set_orvanecode(inst->code);
        bound->set_orvanename(inst->code);
        bound->set_dcpl(inst->decimals);
        bound->set_win_timezone(inst->timezone);
      }
      if (out.issues_size() > 0) queue_packet(s, cmd_issues_info, packet.request_id(), out.SerializeAsString(), "none");
      break;
    }
    case cmd_quotes_subscribe: {
      auto ids = ids_of(packet.data());
      // The ids are added to the standing subscriptions, but the immediate push covers only the
      // ids in this packet.
      quote_subscriptions_.insert(ids.begin(), ids.end());
      push_quotes(s, ids);
      break;
    }
    case cmd_trades_subscribe: {
      auto ids = ids_of(packet.data());
      trade_subscriptions_.insert(ids.begin(), ids.end());
      push_trades(s, ids);
      break;
    }
    case cmd_quotes_unsubscribe:
      for (auto id : ids_of(packet.data())) quote_subscriptions_.erase(id);
      break;
    case cmd_trades_unsubscribe:
      for (auto id : ids_of(packet.data())) trade_subscriptions_.erase(id);
      break;
    case cmd_history_request: {
      // A broker that loses requests: neither candles nor a search miss come back.
      // An ignored name is lost alone; the rest of its list is answered.
      const bool lost = history_unanswered_every_ > 0 && ++history_requests_counted_ % history_unanswered_every_ == 0;
      pb::TAData::HistoryRequestList list;
      // A packet that cannot be parsed is treated as an empty list, so nothing is recorded and
      // nothing is answered.
      if (!list.ParseFromString(packet.data())) list.Clear();
      pb::TAData::HistoryRequestList answered;
      for (const auto& request : list.requests()) {
        const bool answer = !lost && history_ignored_.count(upper(request.issuename())) == 0;
        // Every request is recorded, answered or not, with a flag saying which, so a test can
        // check what was dropped.
        history_requests_.push_back({packet.request_id(), request.issuename(), answer});
        if (answer) *answered.add_requests() = request;
      }
      // Only the requests kept are serialized again and handed on; answer_history parses them once
      // more, and each of them gets its own packet.
      if (answered.requests_size() > 0) answer_history(s, packet.request_id(), answered.SerializeAsString());
      break;
    }
    default:
      break;
  }
}

}  // namespace fakes
