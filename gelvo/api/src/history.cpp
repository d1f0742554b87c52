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
  const int id = ++m_requestCounter;
  m_history.emplace(id, std::move(request));
  m_historyToSend.insert(m_historyToSend.end(), id);
  WakeWorker();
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

bool CGelvo::SendHistoryRequests(std::vector<int>& ready) {
  bool allSent = true;
  for (auto next = m_historyToSend.begin(); next != m_historyToSend.end();) {
    const int id = *next;
    CHistoryRequest& request = m_history.at(id);
    pb::TAData::HistoryRequestList list;
    pb::TAData::HistoryRequest* wire = list.add_requests();
    wire->set_backward(request.backward);
    wire->set_candleperiod(static_cast<std::uint32_t>(request.candlePeriod));
    wire->set_timefrom(static_cast<std::uint32_t>(request.timeFrom));
    wire->set_maxcandlecount(static_cast<std::uint32_t>(request.maxCandleCount));
    wire->set_issuename(vexil::ansi_to_utf8(std::as_const(request.name)));
    // A request the transport refuses (its session has just ended) stays pending.
    if (m_transport->Send(HISTORY_REQUEST, static_cast<unsigned>(id), &list)) {
      next = m_historyToSend.erase(next);
    } else {
      allSent = false;
      ++next;
    }
  }
  ready.assign(m_historyReady.begin(), m_historyReady.end());
  m_historyReady.clear();
  return allSent;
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
  // Answered: never sent (again), delivered by the next authorized pass.
  m_historyToSend.erase(found->first);
  m_historyReady.insert(found->first);
  return true;
}

void CGelvo::RemarkHistory() {
  for (const auto& [id, request] : m_history)
    if (!request.ready) m_historyToSend.insert(id);
}

void CGelvo::DropHistory(std::map<int, CHistoryRequest>::iterator request) {
  m_historyToSend.erase(request->first);
  m_historyReady.erase(request->first);
  m_history.erase(request);
}

void CGelvo::ForgetHistory(int userData) {
  Common::CLocker lock(&m_lock, true);
  for (auto request = m_history.begin(); request != m_history.end();) {
    const auto next = std::next(request);
    if (request->second.userData == userData) DropHistory(request);
    request = next;
  }
}

void CGelvo::DeliverHistory(const std::vector<int>& ids) {
  for (auto id = ids.begin(); id != ids.end(); ++id) {
    // Taken out of the map first: a second answer for this id is then dropped
    // instead of freeing candles the host is reading.
    std::map<int, CHistoryRequest>::node_type node;
    IGelvoCB* callback = nullptr;
    {
      Common::CLocker lock(&m_lock, true);
      // While the host has no callback set (it is between a stop and a start)
      // the answers stay ready for a later pass: delivered, they would be lost.
      callback = Callback();
      if (!callback) {
        // This one and every later one, so that a callback set meanwhile still
        // gets them in id order.
        for (auto rest = id; rest != ids.end(); ++rest)
          if (m_history.count(*rest) != 0) m_historyReady.insert(*rest);
        return;
      }
      node = m_history.extract(*id);
    }
    if (!node) continue;
    const CHistoryRequest& request = node.mapped();
    callback->OnHistory(request.candles.get(), request.count, request.userData);
  }
}

}  // namespace Gelvo
