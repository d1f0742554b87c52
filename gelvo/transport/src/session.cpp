// The session: connecting, the command thread, reading the packet stream.

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Common.pb.h"
#include "Transport.pb.h"
#include "common/base64.h"
#include "common/compression.h"
#include "platform/http/request.h"
#include "transport/CHTTPpbClient.h"

namespace http = lumero::platform::http;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kSessionPacket = 243;
// How long one read waits before the command thread looks at its queue and deadlines.
constexpr auto kReadSlice = 200ms;
constexpr auto kConnectPoll = 10ms;

// The client whose command thread this is, if any.
thread_local const CHTTPpbClient* t_commandThreadOf = nullptr;

// Characters a guid may hold: it travels unescaped in the upstream query.
bool url_safe(const char* text) {
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) return false;
  }
  return true;
}

}  // namespace

int CHTTPpbClient::Start() { return m_mainThread->Run() ? 1 : 0; }

int CHTTPpbClient::Stop() {
  Disconnect();
  m_mainThread->Stop(0);
  return 1;
}

int CHTTPpbClient::Connect() {
  m_mainThread->GetMessages()->Post(kConnect);
  return 1;
}

int CHTTPpbClient::Disconnect() {
  CloseSession();
  m_mainThread->GetMessages()->Post(kClose);
  return 1;
}

void CHTTPpbClient::Reconnect() {
  CloseSession();
  m_mainThread->GetMessages()->Post(kReconnect);
}

void CHTTPpbClient::Report(int code, const std::string& text) {
  if (IHTTPpbCallBack* callback = m_callback.load()) callback->HTTPpbState(this, code, text.c_str());
}

void CHTTPpbClient::EndSession(std::uint64_t generation, int code, const std::string& text) {
  // Closed before the report, so a Connect made in answer to it is not undone.
  if (!CloseSession(generation)) return;
  m_mainThread->GetMessages()->Post(kClose);
  Report(code, text);
}

bool CHTTPpbClient::InsideCommandThread() const { return t_commandThreadOf == this; }

void CHTTPpbClient::funcThreadMain(orvane::ThreadsMsg::ITThreadMsg<int>* thread) {
  t_commandThreadOf = this;
  while (!thread->IsStopping()) {
    RunCommands(thread);
    if (m_connectedFlag.load() && m_transport.load() == 1) {
      ReadStream();
      continue;
    }
    if (thread->GetMessages()->IsEmpty()) thread->WaitMessage(0);
  }
  CloseSession();
  t_commandThreadOf = nullptr;
}

void CHTTPpbClient::RunCommands(orvane::ThreadsMsg::ITThreadMsg<int>* thread) {
  auto* queue = thread->GetMessages();
  if (queue->IsEmpty()) return;
  int last = 0;
  bool postFailed = false;
  while (!queue->IsEmpty()) {
    const int command = queue->Pop();
    if (command == kPostFailed) {
      postFailed = true;
    } else {
      last = command;
    }
  }
  // Lines were lost: the session ends as a failure, so the caller re-sends its work.
  if (postFailed) EndSession(m_postFailedGeneration.load(), hsRequestError, "POST failed");
  if (last == 0) return;
  m_lineBuffer.clear();
  m_scanFrom = 0;
  std::string().swap(m_decoded);
  switch (last) {
    case kConnect:
      WaitConnected();
      break;
    case kReconnect:
      CloseSession();
      WaitConnected();
      break;
    case kClose:
      CloseSession();
      break;
    default:
      break;
  }
}

void CHTTPpbClient::ReadStream() {
  request_ptr stream;
  std::uint64_t generation;
  bool haveGuid;
  {
    std::lock_guard lock(m_stateLock);
    stream = m_stream;
    generation = m_generation;
    haveGuid = !m_guid.empty();
  }
  m_streamGeneration = generation;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kReadSlice);
  if (!haveGuid) {
    const auto left = m_timings.session_packet_deadline - (std::chrono::steady_clock::now() - m_connectTime);
    if (left <= 0ms) {
      // Reported, so that a caller waiting for the session learns that it failed.
      EndSession(generation, hsConnectError, "No GUID packet");
      return;
    }
    wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left) + 1ms);
  }

  const long ready = stream ? stream->available(wait) : -1;
  if (ready == http::request::still_waiting) return;
  {
    // A failure caused by our own close is no loss to report.
    std::lock_guard lock(m_stateLock);
    if (m_generation != generation) return;
  }
  if (ready < 0) {
    std::printf("last_error=%d\n", stream ? stream->error() : 0);
    EndSession(generation, hsRequestError, "InternetQueryDataAvailable failed");
    return;
  }
  if (ready == 0) {
    EndSession(generation, hsRequestError, "InternetReadFile failed2");
    return;
  }
  // Read straight into the line buffer.
  const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(ready), kReadSize);
  const std::size_t got = stream->read(m_lineBuffer.prepare(want), want);
  if (got == 0) {
    EndSession(generation, hsRequestError, "InternetReadFile failed");
    return;
  }
  m_bytesIn += got;

  if (stream->status() != 200) {
    EndSession(generation, hsHttpStatus, std::to_string(stream->status()) + ":" + stream->reason());
    return;
  }

  m_lineBuffer.commit(got);
  bool completed = false;
  while (ProcessLine()) completed = true;
  if (!m_connectedFlag.load()) return;
  // A large packet over a slow link takes many reads that complete none: each tells that it is still coming.
  // Small packets never count, so a stream of trades says nothing of an answer that does not come.
  if (!completed && m_lineBuffer.size() >= kLargePacket) Report(hsReceiving, std::to_string(m_lineBuffer.size()));
  Report(hsTraffic, std::to_string(m_bytesIn.load()) + ";" + std::to_string(m_bytesOut.load()));
}

bool CHTTPpbClient::ProcessLine() {
  if (!m_connectedFlag.load()) {
    m_lineBuffer.clear();
    m_scanFrom = 0;
    return false;
  }
  const std::string_view pending = m_lineBuffer.view();
  const auto end = pending.find("\r\n", m_scanFrom);
  if (end == std::string::npos) {
    if (m_lineBuffer.size() > kMaxLine) {
      EndSession(m_streamGeneration, hsRequestError, "Line too long");
      m_lineBuffer.clear();
      m_scanFrom = 0;
      return false;
    }
    // A CR at the very end may be followed by its LF in the next read.
    m_scanFrom = m_lineBuffer.empty() ? 0 : m_lineBuffer.size() - 1;
    return false;
  }
  if (end > kMaxLine) {
    EndSession(m_streamGeneration, hsRequestError, "Line too long");
    m_lineBuffer.clear();
    m_scanFrom = 0;
    return false;
  }
  // Decoded from where it lies; the packet below takes the one copy it keeps.
  const std::size_t bound = b64_decode_plain(pending.data(), end, nullptr, 0);
  if (m_decoded.size() < bound) m_decoded.resize(bound);
  const std::size_t decoded = b64_decode_plain(pending.data(), end, m_decoded.data(), m_decoded.size());
  m_lineBuffer.consume(end + 2);
  m_scanFrom = 0;
  if (decoded == 0) return !m_lineBuffer.empty();

  bool haveGuid;
  {
    std::lock_guard lock(m_stateLock);
    haveGuid = !m_guid.empty();
  }
  pb::common::Packet packet;
  if (!packet.ParseFromArray(m_decoded.data(), static_cast<int>(decoded))) {
    std::printf("Cannot Parse Buffer\n");
    if (!haveGuid) {
      EndSession(m_streamGeneration, hsConnectError, "No GUID packet");
      return false;
    }
    return true;
  }

  if (packet.has_arhived() && packet.arhived()) {
    int error = 0;
    std::string inflated = orvane::DecompressStringEx(packet.data(), &error);
    const bool gzip = packet.data().size() >= 2 && packet.data()[0] == '\x1f' && packet.data()[1] == '\x8b';
    if (inflated.empty() && error != Z_MEM_ERROR) inflated = orvane::GzipDecompressString(packet.data());
    if (error == Z_MEM_ERROR || (gzip && inflated.empty())) {
      // Refused: more than the inflate limit (or nothing usable). The session goes on without it.
      std::printf("Payload refused\n");
      return true;
    }
    if (!inflated.empty()) packet.set_data(std::move(inflated));
  }

  if (packet.cmd() == kSessionPacket) {
    pb::common::Start start;
    if (start.ParseFromString(packet.data())) {
      if (SetGuid(start.guid().c_str())) {
        Report(hsOK, "OK");
      } else {
        EndSession(m_streamGeneration, hsConnectError, "SetGUID failed");
        return false;
      }
    }
  }

  {
    std::lock_guard lock(m_stateLock);
    haveGuid = !m_guid.empty();
  }
  if (!haveGuid) {
    EndSession(m_streamGeneration, hsConnectError, "No GUID packet");
    return false;
  }
  if (!m_connectedFlag.load()) return false;
  if (IHTTPpbCallBack* callback = m_callback.load()) callback->HTTPpbMessage(this, &packet);
  if (!m_connectedFlag.load()) {
    m_lineBuffer.clear();
    return false;
  }
  return true;
}

bool CHTTPpbClient::SetGuid(const char* guid) {
  if (!guid || !*guid || std::strlen(guid) > kMaxGuid || !url_safe(guid)) return false;
  std::lock_guard run(m_sendRunLock);
  std::uint64_t generation;
  {
    std::lock_guard lock(m_stateLock);
    if (!m_connected) return false;
    generation = m_generation;
  }
  // The last session's send thread may still be running: the thread that
  // closed that session has not stopped it yet. It would keep this session's
  // from starting, so it is stopped here.
  if (m_sendGeneration.load() != generation && m_sendThread->IsRunning()) m_sendThread->Stop(0);

  std::lock_guard lock(m_stateLock);
  if (!m_connected || m_generation != generation) return false;
  m_guid = guid;
  // The send thread belongs to this session only.
  m_sendThread->GetMessages()->Clear();
  m_sendGeneration.store(generation);
  m_sendThread->Run();
  return true;
}

bool CHTTPpbClient::WaitConnected() {
  if (m_connectedFlag.load()) return true;
  if (m_workerThread->IsRunning()) return false;

  std::uint64_t generation;
  {
    std::lock_guard lock(m_stateLock);
    m_guid.clear();
    generation = m_generation;
  }
  try {
    m_sessionOpen.store(false);
    m_openGeneration.store(generation);
    m_workerThread->Run();
    const auto until = std::chrono::steady_clock::now() + m_timings.connect_wait;
    std::this_thread::sleep_for(kConnectPoll);
    while (m_workerThread->IsRunning() && std::chrono::steady_clock::now() < until && !m_mainThread->IsStopping())
      std::this_thread::sleep_for(kConnectPoll);
    // A session that opened while the wait ran out is lost with its cancelled request.
    const bool timedOut = m_workerThread->IsRunning();
    if (timedOut) {
      request_ptr stream;
      {
        std::lock_guard lock(m_stateLock);
        stream = m_stream;
      }
      if (stream) stream->cancel();
      m_workerThread->Stop();
      // Set after the stop: the cancelled worker leaves its own text on the way out.
      std::lock_guard lock(m_openLock);
      m_lastError = "Connection timed out";
    }

    const bool opened = !timedOut && m_sessionOpen.load();
    {
      std::lock_guard lock(m_stateLock);
      // Closed meanwhile by the caller: nothing to report.
      if (m_generation != generation) return false;
      if (opened) {
        m_connected = true;
        m_connectedFlag.store(true);
      }
    }
    if (opened) {
      m_connectTime = std::chrono::steady_clock::now();
      m_requestCounter.store(1);
      return true;
    }

    std::string text;
    int systemError;
    {
      std::lock_guard lock(m_openLock);
      text = m_lastError;
      systemError = m_lastSystemError;
    }
    if (text.empty()) text = "Error N " + std::to_string(systemError);
    EndSession(generation, hsConnectError, text);
  } catch (...) {
    int systemError;
    {
      std::lock_guard lock(m_openLock);
      systemError = m_lastSystemError;
    }
    EndSession(generation, hsConnectFailure, "Error2 N " + std::to_string(systemError));
  }
  return false;
}

void CHTTPpbClient::funcWorker(orvane::Threads::ITTHread*) {
  {
    std::lock_guard lock(m_openLock);
    m_lastError.clear();
    m_lastSystemError = 0;
  }
  m_sessionOpen.store(false);
  if (m_transport.load() != 1) return;

  std::string lastError;
  int systemError = 0;
  try {
    std::string path, refusal;
    {
      std::lock_guard lock(m_configLock);
      path = m_config.path;
      refusal = m_config.refusal;
    }
    if (!refusal.empty()) {
      std::lock_guard lock(m_openLock);
      m_lastError = "Cannot connect: " + refusal;
      return;
    }
    request_ptr stream = OpenRequest(path + "?command=start&ex_command=proto");
    {
      std::lock_guard lock(m_stateLock);
      if (m_generation != m_openGeneration.load()) return;
      m_stream = stream;
    }
    if (stream->error() != http::error_none) {
      systemError = stream->error();
      std::printf("HttpOpenRequest Error %d\n", systemError);
    } else if (!SendRequest(stream.get(), "", "", lastError)) {
      systemError = stream->error();
      std::printf("HttpSendRequest failed: error code=%d\n", systemError);
    } else {
      m_sessionOpen.store(true);
      if (m_openedHook) m_openedHook();
    }
    // What failed in words, not only the number.
    if (!m_sessionOpen.load() && lastError.empty())
      lastError = "Error : " + std::to_string(systemError) + " " + stream->error_text();
  } catch (...) {
    lastError = "Exception : " + std::to_string(systemError);
  }
  std::lock_guard lock(m_openLock);
  m_lastError = lastError;
  m_lastSystemError = systemError;
}

CHTTPpbClient::request_ptr CHTTPpbClient::OpenRequest(const std::string& object) {
  http::settings settings;
  http::target where;
  {
    std::lock_guard lock(m_configLock);
    settings.ca_file = m_config.caFile;
    settings.insecure = m_config.insecure;
    where.where = m_config.where;
  }
  settings.user_agent = kUserAgent;
  settings.connect_timeout = m_timings.connect_timeout;
  settings.receive_timeout = m_timings.receive_timeout;
  where.object = object;
  return std::make_shared<http::request>(settings, "POST", where);
}

bool CHTTPpbClient::SendRequest(http::request* request, const std::string& headers, const std::string& body,
                                std::string& lastError) {
  if (!request) return true;
  std::vector<std::string> headerList;
  if (!headers.empty()) headerList.push_back(headers);
  if (!request->send(headerList, body)) return false;
  if (request->status() != 407) return true;

  std::printf("Set proxy login/passwd\n");
  {
    std::lock_guard lock(m_configLock);
    request->set_proxy_credentials(m_config.proxyUser, m_config.proxyPassword);
  }
  if (!request->send(headerList, body)) return false;
  if (request->status() == 200) return true;
  lastError = request->status() == 407 ? "Proxy Authorization failed"
                                        : "HTTP Error code " + std::to_string(request->status());
  return false;
}

bool CHTTPpbClient::CloseSession(std::uint64_t onlyGeneration) {
  request_ptr stream, post;
  std::uint64_t closed;
  {
    std::lock_guard lock(m_stateLock);
    if (onlyGeneration != kAnyGeneration && m_generation != onlyGeneration) return false;
    m_connected = false;
    m_connectedFlag.store(false);
    closed = m_generation++;
    stream.swap(m_stream);
    post.swap(m_post);
    m_guid.clear();
  }
  // Cancel first, so that the joins below never wait for a blocked request.
  if (stream) stream->cancel();
  if (post) post->cancel();
  if (m_closingHook) m_closingHook();
  if (m_workerThread->IsRunning()) m_workerThread->Stop();
  if (m_transport.load() == 1) {
    std::lock_guard run(m_sendRunLock);
    // A session started meanwhile keeps its own send thread.
    if (m_sendGeneration.load() <= closed && m_sendThread->IsRunning()) m_sendThread->Stop(0);
  }
  return true;
}
