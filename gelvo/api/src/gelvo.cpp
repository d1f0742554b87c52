// Construction, settings, start, stop and release of the API object, and its factory.

#include "call_scope.h"
#include "common/release_elsewhere.h"
#include "gelvo/CGelvo.h"
#include "vexil/text/conversions.h"

namespace Gelvo {

namespace {

thread_local const CGelvo* t_current = nullptr;

std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CGelvo::Options with_defaults(CGelvo::Options options) {
  if (!options.clockMs) options.clockMs = steady_ms;
  if (options.passWaitMs < 1) options.passWaitMs = 1;
  return options;
}

}  // namespace

CGelvo::CallScope::CallScope(CGelvo* owner, bool gated) : m_previous(t_current) {
  if (gated) {
    m_gate = owner->m_gate;
    m_gate->Enter();
  }
  t_current = owner;
}

CGelvo::CallScope::~CallScope() {
  t_current = m_previous;
  if (m_gate) m_gate->Leave();
}

const CGelvo* CGelvo::CallScope::Current() { return t_current; }

CGelvo::CGelvo() : CGelvo(NewHTTPpbClient(), Options{}) {}

CGelvo::CGelvo(IHTTPpbClient* transport, Options options)
    : m_options(with_defaults(std::move(options))),
      m_transport(transport),
      m_gate(std::make_shared<CallGate>()),
      m_worker(new Worker(this)) {
  m_worker->SetName("CGelvo_Worker");
}

CGelvo::~CGelvo() {
  m_releasing.store(true);
  m_callback.store(nullptr);
  m_worker->Stop(0);
  m_transport->Stop();
  // The transport's thread may still be on its way out of a callback.
  m_gate->WaitIdle();
  m_worker->Release();
  m_transport->Release();
}

bool CGelvo::InsideOwnThread() const { return CallScope::Current() == this; }

void CGelvo::SetURL(const char* url) {
  std::lock_guard lock(m_settingsLock);
  m_url = text_of(url);
}

void CGelvo::SetLogin(const char* login) {
  const std::string ansi = text_of(login);
  std::lock_guard lock(m_settingsLock);
  m_login = vexil::ansi_to_utf8(ansi);
}

void CGelvo::SetPassword(const char* password) {
  std::lock_guard lock(m_settingsLock);
  m_password = text_of(password);
}

void CGelvo::SetProxy(const char* user, const char* password) {
  std::lock_guard lock(m_settingsLock);
  m_proxyUser = text_of(user);
  m_proxyPassword = text_of(password);
}

void CGelvo::SetParam(int id, void* value) {
  switch (id) {
    case PARAM_RECONNECT_INTERVAL:
      if (!value) break;
      std::atomic_ref<int>(m_reconnectInterval).store(*static_cast<const int*>(value));
      // A disconnected worker may sleep until woken: the new interval decides what it does next.
      WakeWorker();
      break;
    case PARAM_PROXY_USER: {
      std::lock_guard lock(m_settingsLock);
      m_proxyUser = text_of(static_cast<const char*>(value));
      break;
    }
    case PARAM_PROXY_PASSWORD: {
      std::lock_guard lock(m_settingsLock);
      m_proxyPassword = text_of(static_cast<const char*>(value));
      break;
    }
    case PARAM_CALLBACK:
      SetCallBack(static_cast<IGelvoCB*>(value));
      break;
    case PARAM_FORGET_HISTORY:
      if (value) ForgetHistory(*static_cast<const int*>(value));
      break;
    default:
      break;
  }
}

void* CGelvo::GetParam(int id) {
  switch (id) {
    case PARAM_RECONNECT_INTERVAL:
      return &m_reconnectInterval;
    case PARAM_UNSEEN_ANSWERS:
      return &m_unseenAnswers;
    case PARAM_PROXY_USER: {
      std::lock_guard lock(m_settingsLock);
      return m_proxyUser.data();
    }
    case PARAM_PROXY_PASSWORD: {
      std::lock_guard lock(m_settingsLock);
      return m_proxyPassword.data();
    }
    case PARAM_CALLBACK:
      return Callback();
    default:
      return nullptr;
  }
}

void CGelvo::SetCallBack(IGelvoCB* callback) {
  if (m_releasing.load()) return;
  m_callback.store(callback);
  // Answers kept while no callback was set go out now.
  if (callback != nullptr) WakeWorker();
}

int CGelvo::Start() {
  if (m_releasing.load()) return 0;
  // A worker that is ending (asked to stop from a callback, or lost its
  // connection without a reconnect interval): wait for it, so that this start
  // is not taken for a running one.
  const bool ending = m_worker->IsStopping() || (m_state.load() == csDisconnected &&
                                                 std::atomic_ref<int>(m_reconnectInterval).load() == 0);
  if (!InsideOwnThread() && m_worker->IsRunning() && ending) m_worker->Stop(0);
  m_worker->Run();
  return 1;
}

int CGelvo::Stop() {
  if (InsideOwnThread()) {
    // The worker may be this thread, or may be about to wait for it: only ask.
    m_worker->RequestStop();
    return 1;
  }
  m_worker->Stop(0);
  return 1;
}

void CGelvo::Release() {
  m_releasing.store(true);
  m_callback.store(nullptr);
  Common::DestroyNowOrElsewhere(InsideOwnThread(), "CGelvo", [this] { delete this; });
}

}  // namespace Gelvo
