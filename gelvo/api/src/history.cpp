// Candle-history requests: storing, sending, answers and their delivery.

#include "gelvo/CGelvo.h"
#include "vexil/text/conversions.h"

namespace Gelvo {

bool CGelvo::AddHistoryRequest(const char* name, int candlePeriod, int maxCandleCount, int timeFrom, bool backward,
                               int userData) {
  if (!name) return false;
  // Registered, so the worker looks the name up as well.
  FindOrAddByName(name);
  CHistoryRequest request;
  request.userData = userData;
  request.name = name;
  request.candlePeriod = candlePeriod;
  request.maxCandleCount = maxCandleCount;
  request.timeFrom = timeFrom;
  request.backward = backward;
  m_history.emplace(++m_requestCounter, std::move(request));
  return true;
}

int CGelvo::RequestHistory(const char* name, int candlePeriod, int maxCandleCount, int timeFrom, bool backward,
                           int userData) {
  Common::CLocker lock(&m_lock, true);
  return AddHistoryRequest(name, candlePeriod, maxCandleCount, timeFrom, backward, userData) ? 1 : 0;
}

int CGelvo::RequestHistoryList(const HistoryRequestRec* requests, unsigned count) {
  if (count > 0 && !requests) return 0;
  Common::CLocker lock(&m_lock, true);
  int result = 1;
  for (unsigned i = 0; i < count; ++i) {
    const HistoryRequestRec& r = requests[i];
    if (!AddHistoryRequest(r.name, r.candlePeriod, r.maxCandleCount, r.timeFrom, r.backward, r.userData)) result = 0;
  }
  return result;
}

void CGelvo::SendHistoryRequests(std::vector<int>& ready) {
  for (auto& [id, request] : m_history) {
    if (request.ready) {
      ready.push_back(id);
      continue;
    }
    if (!request.pending) continue;
    pb::TAData::HistoryRequestList list;
    pb::TAData::HistoryRequest* wire = list.add_requests();
    wire->set_backward(request.backward);
    wire->set_candleperiod(static_cast<std::uint32_t>(request.candlePeriod));
    wire->set_timefrom(static_cast<std::uint32_t>(request.timeFrom));
    wire->set_maxcandlecount(static_cast<std::uint32_t>(request.maxCandleCount));
    wire->set_issuename(vexil::ansi_to_utf8(std::as_const(request.name)));
    // A request the transport refuses (its session has just ended) stays pending.
    if (m_transport->Send(HISTORY_REQUEST, static_cast<unsigned>(id), &list)) request.pending = false;
  }
}

bool CGelvo::StoreHistoryAnswer(const pb::TAData::TA_TA& answer) {
  const auto found = m_history.find(static_cast<int>(answer.req_number()));
  if (found == m_history.end()) return false;
  CHistoryRequest& request = found->second;
  const int count = answer.candles_size();
  if (count > 0) {
    auto candles = std::make_unique<CandleRec[]>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const pb::TAData::Candle& candle = answer.candles(i);
      CandleRec& rec = candles[static_cast<std::size_t>(i)];
      rec.open = candle.open();
      rec.high = candle.high();
      rec.low = candle.low();
      rec.close = candle.close();
      rec.volume = candle.volume();
      rec.date = candle.date();
    }
    request.candles = std::move(candles);
    request.count = count;
  }
  request.ready = true;
  return true;
}

void CGelvo::RemarkHistory() {
  for (auto& [id, request] : m_history)
    if (!request.ready) request.pending = true;
}

void CGelvo::DeliverHistory(int id) {
  // Taken out of the map first: a second answer for this id is then dropped
  // instead of freeing candles the host is reading.
  std::map<int, CHistoryRequest>::node_type node;
  IGelvoCB* callback = nullptr;
  {
    Common::CLocker lock(&m_lock, true);
    // While the host has no callback set (it is between a stop and a start)
    // the answer stays ready for a later pass: delivered, it would be lost.
    callback = Callback();
    if (!callback) return;
    node = m_history.extract(id);
  }
  if (!node) return;
  const CHistoryRequest& request = node.mapped();
  callback->OnHistory(request.candles.get(), request.count, request.userData);
}

}  // namespace Gelvo
