// The worker thread, the connection state and the transport's status reports.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Authorization.pb.h"
#include "call_scope.h"
#include "common/md5.h"
#include "common/string_splitter.h"
#include "gelvo/CGelvo.h"

namespace Gelvo {

namespace {

constexpr unsigned kLoginType = 5;
constexpr unsigned kRequestId = 1;

}  // namespace

void CGelvo::SetState(int state) {
  // Stored before the worker is woken, so that the pass it wakes for sees the change.
  m_stateTime.store(m_options.clockMs());
  m_state.store(state);
  m_worker->GetMessages()->Post(state);
}

void CGelvo::funcWorker(orvane::ThreadsMsg::ITThreadMsg<int>* thread) {
  CallScope scope(this, false);
  thread->SetName("CGelvo::funcWorker");
  {
    std::lock_guard lock(m_settingsLock);
    m_transport->SetURL(m_url.c_str());
    m_transport->SetProxy(m_proxyUser.c_str(), m_proxyPassword.c_str());
  }
  m_transport->SetCallBack(this);

  SetState(csConnecting);
  m_transport->Start();
  m_transport->Connect();
  m_lastConnectRequest = m_options.clockMs();

  auto* queue = thread->GetMessages();
  while (!thread->IsStopping()) {
    // The codes only wake the worker.
    while (!queue->IsEmpty()) queue->Pop();

    const std::int64_t now = m_options.clockMs();
    const int state = m_state.load();
    bool retry = false;
    if (state == csDisconnected) {
      const int interval = std::atomic_ref<int>(m_reconnectInterval).load();
      if (interval == 0) break;
      if (interval > 0 && ShouldReconnect(now, interval)) {
        m_transport->Connect();
        m_lastConnectRequest = now;
      }
    } else if (state == csSessionStarted) {
      // Moved on before the login goes out, so that neither a fast answer nor a
      // loss reported meanwhile is overwritten.
      int expected = csSessionStarted;
      if (m_state.compare_exchange_strong(expected, csAuthorizing)) {
        m_stateTime.store(m_options.clockMs());
        SendLogin();
      }
    } else if (state == csAuthorized) {
      retry = !AuthorizedPass();
    }
    if (queue->IsEmpty()) thread->WaitMessage(retry ? m_options.passWaitMs : SleepMs(now));
  }

  m_transport->Disconnect();
  m_transport->Stop();
  // Stopped by the host or ended by a loss: the next run logs in to a new
  // session, which knows nothing of this one's subscriptions and requests.
  Common::CLocker lock(&m_lock, true);
  SessionEnded();
}

void CGelvo::SessionEnded() {
  SetState(csDisconnected);
  RemarkSubscriptions();
  RemarkHistory();
}

int CGelvo::SleepMs(std::int64_t now) {
  if (m_state.load() != csDisconnected) return 0;
  const int interval = std::atomic_ref<int>(m_reconnectInterval).load();
  if (interval <= 0) return 0;
  // Until the reconnection is due, looking at the clock at least every pass wait.
  const std::int64_t since = std::max(m_stateTime.load(), m_lastConnectRequest);
  const std::int64_t due = since + std::int64_t{interval} * 1000 - now;
  return static_cast<int>(std::clamp<std::int64_t>(due, 1, m_options.passWaitMs));
}

void CGelvo::WakeWorker() { m_worker->GetMessages()->Post(0); }

bool CGelvo::ShouldReconnect(std::int64_t now, int intervalSeconds) const {
  // One request per interval, counted from the later of the loss and the last request.
  const std::int64_t since = std::max(m_stateTime.load(), m_lastConnectRequest);
  return now - since >= std::int64_t{intervalSeconds} * 1000;
}

void CGelvo::SendLogin() {
  pb::common::AuthorizationRequest request;
  std::string digest;
  {
    std::lock_guard lock(m_settingsLock);
    request.set_login(m_login);
    try {
      orvane::CMD5 md5;
      digest = md5.CalcString(m_password, 1);
    } catch (...) {
    }
  }
  if (digest.empty()) {
    std::printf("CGelvo: the password digest cannot be computed\n");
    HTTPpbState(m_transport, hsConnectError, "Cannot compute the password digest");
    return;
  }
  request.set_password(digest);
  request.set_type(kLoginType);
  // Reported before the login leaves: a fast answer must not reach the host
  // ahead of OnConnected, or the host would take a finished login for one in progress.
  if (IGelvoCB* callback = Callback()) callback->OnConnected();
  m_transport->Send(AUTHORIZATION, kRequestId, &request);
}

bool CGelvo::AuthorizedPass() {
  std::vector<int> ready;
  bool allSent = true;
  {
    Common::CLocker lock(&m_lock, true);
    // A loss reported since the state was read has re-marked the work under
    // this lock; it waits for the next login.
    if (m_state.load() != csAuthorized) return true;
    if (!SendLookups()) allSent = false;
    SendSubscriptions();
    if (!SendHistoryRequests(ready)) allSent = false;
  }
  DeliverHistory(ready);
  return allSent;
}

int CGelvo::HTTPpbState(IHTTPpbClient*, int code, const char* text) {
  CallScope scope(this, true);
  if (m_releasing.load()) return 1;
  switch (code) {
    case hsSendError:
    case hsOK:
      return 1;
    case hsTraffic: {
      IGelvoCB* callback = Callback();
      if (!text || !callback) return 1;
      const orvane::CStringSplitter pieces(text, ';');
      if (pieces.size() == 2) callback->OnTraffic(std::atoi(pieces.front().c_str()), std::atoi(pieces.back().c_str()));
      return 1;
    }
    case hsReceiving:
      std::atomic_ref(m_unseenAnswers).fetch_add(1);
      return 1;
    default:
      break;
  }
  {
    Common::CLocker lock(&m_lock, true);
    SessionEnded();
  }
  m_transport->Disconnect();
  if (IGelvoCB* callback = Callback()) callback->OnDisconnected(text ? text : "");
  return 1;
}

}  // namespace Gelvo
