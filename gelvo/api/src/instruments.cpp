// The instrument registry: lookups by name or id, counted quote and trade
// subscriptions, and the binding of lookup answers.

#include <cstdio>

#include "gelvo/CGelvo.h"
#include "vexil/text/conversions.h"

namespace Gelvo {

namespace {

// The request number sent with every lookup and subscription packet; history requests send their
// own ids as numbers instead.
constexpr unsigned kRequestId = 1;

// Names are keyed in upper case, so "sber" and "SBER" find the same instrument; name must not be
// null, which every caller checks first.
std::string key_of(const char* name) {
  std::string key(name);
  vexil::to_upper(key);
  return key;
}

}  // namespace

// Callers such as SubscribeQuotes and AddHistoryRequest already hold m_lock and take it again
// here. A new instrument keeps the name as the host spelled it, which is the name OnQuote later
// reports, while the map key is upper case.
COnlineInstrument* CGelvo::FindOrAddByName(const char* name) {
  if (!name) return nullptr;
  Common::CLocker lock(&m_lock, true);
  const std::string key = key_of(name);
  auto found = m_byName.find(key);
  if (found != m_byName.end()) return found->second;
  m_instruments.push_back(std::make_unique<COnlineInstrument>(std::string(name)));
  AddNameEntry(key, m_instruments.back().get());
  return m_instruments.back().get();
}

// Id 0 yields null, so SubscribeQuotesById(0) returns 0; a negative id is taken as unsigned, so -1
// becomes 4294967295.
COnlineInstrument* CGelvo::FindOrAddById(int id) {
  if (id == 0) return nullptr;
  Common::CLocker lock(&m_lock, true);
  const auto key = static_cast<std::uint32_t>(id);
  auto found = m_byId.find(key);
  if (found != m_byId.end()) return found->second;
  m_instruments.push_back(std::make_unique<COnlineInstrument>(key));
  AddIdEntry(key, m_instruments.back().get());
  return m_instruments.back().get();
}

// Takes no lock: every caller holds m_lock already.
COnlineInstrument* CGelvo::FindByName(const char* name) {
  const auto found = m_byName.find(key_of(name));
  return found == m_byName.end() ? nullptr : found->second;
}

// emplace never replaces an existing key. If the instrument still needs a lookup, its key is
// queued for the worker's next SendLookups.
void CGelvo::AddNameEntry(const std::string& key, COnlineInstrument* instrument) {
  m_byName.emplace(key, instrument);
  if (instrument->lookup) {
    m_lookupNames.insert(key);
    WakeWorker();
  }
}

// idKeys collects every id the instrument is reachable by, so NoteSubscriptions can queue all of
// them; the worker is woken only when there is a lookup or a subscription to send.
void CGelvo::AddIdEntry(std::uint32_t id, COnlineInstrument* instrument) {
  m_byId.emplace(id, instrument);
  instrument->idKeys.push_back(id);
  if (instrument->lookup) m_lookupIds.insert(id);
  if (instrument->SubscriptionPending()) m_subscriptionIds.insert(id);
  if (instrument->lookup || instrument->SubscriptionPending()) WakeWorker();
}

// Queues the instrument's ids for SendSubscriptions, which reads the subscribe and unsubscribe
// flags set just before this call.
void CGelvo::NoteSubscriptions(COnlineInstrument* instrument) {
  // Without an id yet it waits for the binding, which notes it then.
  if (instrument->idKeys.empty()) return;
  m_subscriptionIds.insert(instrument->idKeys.begin(), instrument->idKeys.end());
  WakeWorker();
}

int CGelvo::SubscribeQuotes(const char* name) {
  Common::CLocker lock(&m_lock, true);
  COnlineInstrument* instrument = FindOrAddByName(name);
  if (!instrument) return 0;
  // Two subscribes give a count of 2; the flag makes the next SendSubscriptions send one subscribe
  // for both.
  ++instrument->quoteCount;
  instrument->quoteSubscribe = true;
  NoteSubscriptions(instrument);
  return 1;
}

int CGelvo::SubscribeQuotesById(int id) {
  Common::CLocker lock(&m_lock, true);
  COnlineInstrument* instrument = FindOrAddById(id);
  if (!instrument) return 0;
  ++instrument->quoteCount;
  instrument->quoteSubscribe = true;
  NoteSubscriptions(instrument);
  return 1;
}

int CGelvo::SubscribeTrades(const char* name) {
  Common::CLocker lock(&m_lock, true);
  COnlineInstrument* instrument = FindOrAddByName(name);
  if (!instrument) return 0;
  ++instrument->tradeCount;
  instrument->tradeSubscribe = true;
  NoteSubscriptions(instrument);
  return 1;
}

int CGelvo::SubscribeTradesById(int id) {
  Common::CLocker lock(&m_lock, true);
  COnlineInstrument* instrument = FindOrAddById(id);
  if (!instrument) return 0;
  ++instrument->tradeCount;
  instrument->tradeSubscribe = true;
  NoteSubscriptions(instrument);
  return 1;
}

int CGelvo::UnsubscribeQuotes(const char* name) {
  if (!name) return 0;
  Common::CLocker lock(&m_lock, true);
  COnlineInstrument* instrument = FindByName(name);
  // A name never subscribed, or already unsubscribed, changes nothing and still returns 1; three
  // subscribes followed by one unsubscribe leave the count at 0.
  if (instrument && instrument->quoteCount > 0) {
    instrument->quoteCount = 0;
    instrument->quoteUnsubscribe = true;
    NoteSubscriptions(instrument);
  }
  return 1;
}

int CGelvo::UnsubscribeTrades(const char* name) {
  if (!name) return 0;
  Common::CLocker lock(&m_lock, true);
  COnlineInstrument* instrument = FindByName(name);
  if (instrument && instrument->tradeCount > 0) {
    instrument->tradeCount = 0;
    instrument->tradeUnsubscribe = true;
    NoteSubscriptions(instrument);
  }
  return 1;
}

int CGelvo::UnsubscribeAllQuotes() {
  Common::CLocker lock(&m_lock, true);
  // Walks name entries only, so an instrument subscribed by id that has no name entry yet keeps
  // its count.
  for (auto& [key, instrument] : m_byName) {
    if (instrument->quoteCount > 0) {
      instrument->quoteCount = 0;
      instrument->quoteUnsubscribe = true;
      NoteSubscriptions(instrument);
    }
  }
  return 1;
}

int CGelvo::UnsubscribeAllTrades() {
  Common::CLocker lock(&m_lock, true);
  for (auto& [key, instrument] : m_byName) {
    if (instrument->tradeCount > 0) {
      instrument->tradeCount = 0;
      instrument->tradeUnsubscribe = true;
      NoteSubscriptions(instrument);
    }
  }
  return 1;
}

// Builds one ISSUES_INFO packet, names first and then ids. Entries whose lookup flag is already
// cleared are skipped. Returns false when the transport refuses the packet; the sets are then
// kept, so the same entries go out on a later call.
bool CGelvo::SendLookups() {
  if (m_lookupNames.empty() && m_lookupIds.empty()) return true;
  pb::TAData::IssuesInfoList list;
  std::vector<COnlineInstrument*> asked;
  for (const std::string& key : m_lookupNames) {
    COnlineInstrument* instrument = m_byName.at(key);
    if (!instrument->lookup) continue;
    // The key is upper-case ANSI; the wire takes UTF-8.
    list.add_issues()->set_orvanecode(vexil::ansi_to_utf8(key));
    instrument->lookup = false;
    asked.push_back(instrument);
  }
  for (const std::uint32_t id : m_lookupIds) {
    COnlineInstrument* instrument = m_byId.at(id);
    if (!instrument->lookup) continue;
    list.add_issues()->set_orvane_id(id);
    instrument->lookup = false;
    asked.push_back(instrument);
  }
  if (list.issues_size() > 0 && !m_transport->Send(ISSUES_INFO, kRequestId, &list)) {
    // Refused by a transport whose session has just ended: asked again later.
    for (COnlineInstrument* instrument : asked) instrument->lookup = true;
    return false;
  }
  m_lookupNames.clear();
  m_lookupIds.clear();
  return true;
}

// Sends all subscribes first and all unsubscribes after, each as at most one packet per kind. A
// subscribe needs a count above 0 and an unsubscribe a count of 0: after a subscribe and an
// unsubscribe in the same pass, only the unsubscribe is sent. Each flag is cleared on the first id
// of an instrument visited, so an instrument reachable by several ids goes into a packet once.
void CGelvo::SendSubscriptions() {
  if (m_subscriptionIds.empty()) return;
  pb::TAData::IssuesInfoList quotes, trades;
  for (const std::uint32_t id : m_subscriptionIds) {
    COnlineInstrument* instrument = m_byId.at(id);
    if (instrument->quoteSubscribe && instrument->quoteCount > 0)
      quotes.add_issues()->set_orvane_id(instrument->Info().orvane_id());
    instrument->quoteSubscribe = false;
    if (instrument->tradeSubscribe && instrument->tradeCount > 0)
      trades.add_issues()->set_orvane_id(instrument->Info().orvane_id());
    instrument->tradeSubscribe = false;
  }
  if (quotes.issues_size() > 0) {
    std::printf("QUOTES_SUBSCRIBE %d items\n", quotes.issues_size());
    m_transport->Send(QUOTES_SUBSCRIBE, kRequestId, &quotes);
  }
  if (trades.issues_size() > 0) {
    std::printf("TRADES_SUBSCRIBE %d items\n", trades.issues_size());
    m_transport->Send(TRADES_SUBSCRIBE, kRequestId, &trades);
  }

  // The same lists are reused for the unsubscribe packets.
  quotes.Clear();
  trades.Clear();
  for (const std::uint32_t id : m_subscriptionIds) {
    COnlineInstrument* instrument = m_byId.at(id);
    if (instrument->quoteUnsubscribe && instrument->quoteCount == 0)
      quotes.add_issues()->set_orvane_id(instrument->Info().orvane_id());
    instrument->quoteUnsubscribe = false;
    if (instrument->tradeUnsubscribe && instrument->tradeCount == 0)
      trades.add_issues()->set_orvane_id(instrument->Info().orvane_id());
    instrument->tradeUnsubscribe = false;
  }
  if (quotes.issues_size() > 0) m_transport->Send(QUOTES_UNSUBSCRIBE, kRequestId, &quotes);
  if (trades.issues_size() > 0) m_transport->Send(TRADES_UNSUBSCRIBE, kRequestId, &trades);
  // The results of Send are not checked; after a new login RemarkSubscriptions rebuilds this set
  // from the counts.
  m_subscriptionIds.clear();
}

// The code is upper-cased and converted to ANSI so that it matches the keys of m_byName. Three
// cases follow: a known name merges the issue and gains the id if that id is free; otherwise a
// known id gains the code as a name; an issue matching neither is ignored.
void CGelvo::BindIssue(const pb::TAData::Issue_Info& issue, std::vector<sDataToCB>& bound) {
  sDataToCB entry;
  entry.code = issue.orvanecode();
  vexil::to_upper(entry.code);
  vexil::utf8_to_ansi(entry.code);
  entry.decimals = static_cast<int>(issue.dcpl());
  entry.id = static_cast<int>(issue.orvane_id());
  entry.winTimezone = static_cast<int>(issue.win_timezone());

  const auto named = m_byName.find(entry.code);
  if (named != m_byName.end()) {
    COnlineInstrument* instrument = named->second;
    instrument->Merge(issue);
    const auto byId = m_byId.find(issue.orvane_id());
    const bool alreadyBound = byId != m_byId.end() && byId->second == instrument;
    // Reported to bound when the id is new to this instrument, even when another instrument holds
    // it.
    if (!alreadyBound && issue.orvane_id() != 0) {
      // An id already taken by another instrument keeps its entry.
      if (byId == m_byId.end()) AddIdEntry(issue.orvane_id(), instrument);
      bound.push_back(std::move(entry));
    }
    return;
  }
  // An instrument known only by id, as made by SubscribeQuotesById, gets its name entry here.
  const auto byId = m_byId.find(issue.orvane_id());
  if (byId != m_byId.end()) {
    byId->second->Merge(issue);
    AddNameEntry(entry.code, byId->second);
    bound.push_back(std::move(entry));
  }
}

// Called after a new login: every instrument with a count above 0 is flagged again, so each
// counted subscription is sent once more.
void CGelvo::RemarkSubscriptions() {
  for (auto& [id, instrument] : m_byId) {
    if (instrument->quoteCount > 0) instrument->quoteSubscribe = true;
    if (instrument->tradeCount > 0) instrument->tradeSubscribe = true;
    if (instrument->SubscriptionPending()) m_subscriptionIds.insert(id);
  }
  // A lookup whose answer went down with the connection is asked again, or
  // the subscriptions waiting for its id would never be sent.
  for (auto& [key, instrument] : m_byName) {
    // For example, an instrument subscribed by name whose lookup answer never arrived still has id
    // 0 and is asked for again.
    const bool subscribed = instrument->quoteCount > 0 || instrument->tradeCount > 0;
    if (subscribed && instrument->Info().orvane_id() == 0) {
      instrument->lookup = true;
      m_lookupNames.insert(key);
    }
  }
}

}  // namespace Gelvo
