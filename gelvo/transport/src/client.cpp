// Construction, configuration and counters of the HTTP protobuf client.

#include <climits>

#include "common/release_elsewhere.h"
#include "platform/http/address.h"
#include "platform/http/request.h"

#include "transport/CHTTPpbClient.h"

namespace {

// Counters are 64-bit but the interface returns int, so a count above INT_MAX is clamped instead
// of wrapping: 3,000,000,000 bytes reads as 2147483647, not as a negative number.
int saturate(std::uint64_t value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

}  // namespace

// Delegates with value-initialised Timings, so the default client runs on those default deadlines
// and timeouts.
CHTTPpbClient::CHTTPpbClient() : CHTTPpbClient(Timings{}) {}

CHTTPpbClient::CHTTPpbClient(const Timings& timings)
    : m_timings(timings),
      m_sendThread(new SendThread(this)),
      m_mainThread(new MainThread(this)),
      m_workerThread(new WorkerThread(this)) {
  m_sendThread->SetName("HTTPpb_ThreadWininetSendNew");
  m_mainThread->SetName("HTTPpb_ThreadMain");
  m_workerThread->SetName("HTTPpb_ThreadWorker");
  // A worker still blocked when its stop wait runs out is cancelled.
  m_workerThread->SetCancel([this] {
    request_ptr stream;
    {
      std::lock_guard lock(m_stateLock);
      stream = m_stream;
    }
    if (stream) stream->cancel();
  });
}

CHTTPpbClient::~CHTTPpbClient() {
  // Closing first cancels the open requests and stops the worker and send threads, so the thread
  // stops that follow never wait on a blocked request.
  CloseSession();
  // The command thread uses the other two, so it ends first.
  m_mainThread->Stop(0);
  m_sendThread->Release();
  m_mainThread->Release();
  delete m_workerThread;
}

void CHTTPpbClient::Release() {
  // No callback once the caller has let go: it may free its callback object next.
  m_callback.store(nullptr);
  // The destructor stops the command thread, so whether the caller is that thread is handed to the
  // helper that decides where the delete runs.
  Common::DestroyNowOrElsewhere(InsideCommandThread(), "CHTTPpbClient", [this] { delete this; });
}

void CHTTPpbClient::SetCaFile(const std::string& path) {
  std::lock_guard lock(m_configLock);
  m_config.caFile = path;
}

// The hooks are stored without a lock, while CloseSession and the worker call them unlocked, so
// they are set before Start.
void CHTTPpbClient::SetClosingHook(std::function<void()> hook) { m_closingHook = std::move(hook); }

void CHTTPpbClient::SetOpenedHook(std::function<void()> hook) { m_openedHook = std::move(hook); }

void CHTTPpbClient::SetInsecure(bool insecure) {
  std::lock_guard lock(m_configLock);
  m_config.insecure = insecure;
}

// The caller holds m_configLock. Only secure, host and port feed the address; an unusable one
// leaves a non-empty refusal, which the worker turns into "Cannot connect: ..." without opening a
// request.
void CHTTPpbClient::AddressFromParts() {
  namespace http = lumero::platform::http;
  http::parsed_address parsed = http::address_of(m_config.secure, m_config.host, m_config.port);
  m_config.where = std::move(parsed.where);
  m_config.refusal = std::move(parsed.reason);
}

int CHTTPpbClient::SetPort(int port) {
  std::lock_guard lock(m_configLock);
  m_config.port = port;
  AddressFromParts();
  // Returns 1 even for an unusable port; that shows up only when a connect is refused.
  return 1;
}

int CHTTPpbClient::SetServer(const char* host) {
  std::lock_guard lock(m_configLock);
  m_config.host = host ? host : "";
  AddressFromParts();
  return 1;
}

int CHTTPpbClient::SetPath(const char* path) {
  std::lock_guard lock(m_configLock);
  m_config.path = path ? path : "";
  return 1;
}

int CHTTPpbClient::SetCallBack(IHTTPpbCallBack* callback) {
  m_callback.store(callback);
  return 1;
}

int CHTTPpbClient::SetTransport(int mode) {
  // Refused with 0 while connected. Only mode 1 reads the stream, queues lines or opens a session.
  if (m_connectedFlag.load()) return 0;
  m_transport.store(mode);
  return 1;
}

int CHTTPpbClient::SetProxy(const char* user, const char* password) {
  std::lock_guard lock(m_configLock);
  m_config.proxyUser = user ? user : "";
  m_config.proxyPassword = password ? password : "";
  return 1;
}

int CHTTPpbClient::SetSecure(bool secure) {
  std::lock_guard lock(m_configLock);
  m_config.secure = secure;
  AddressFromParts();
  return 1;
}

int CHTTPpbClient::SetURL(const char* url) {
  namespace http = lumero::platform::http;
  // Parsed before the lock is taken, so other setters are not held up by the parse.
  http::parsed_address parsed = http::parse_address(url ? url : "");
  std::lock_guard lock(m_configLock);
  m_config.secure = parsed.where.secure();
  m_config.host = parsed.where.host();
  m_config.port = parsed.where.port();
  m_config.path = parsed.where.path();
  // Requests go where libcurl read this address to go; one that cannot be
  // used is never connected to, and refusal says why.
  m_config.where = std::move(parsed.where);
  m_config.refusal = std::move(parsed.reason);
  return 1;
}

bool CHTTPpbClient::IsConnected() { return m_connectedFlag.load(); }

int CHTTPpbClient::GetBytesIn() { return saturate(m_bytesIn.load()); }

// Counts bytes handed to a POST before it is sent, while m_bytesOut counts only posts that got an
// answer, so the two can differ.
int CHTTPpbClient::GetBytesOut() { return saturate(m_bytesHandedOut.load()); }

// Exported with C linkage and default visibility so it can be found by name in the shared library;
// the client is destroyed through its Release.
extern "C" __attribute__((visibility("default"))) IHTTPpbClient* NewHTTPpbClient() { return new CHTTPpbClient(); }
