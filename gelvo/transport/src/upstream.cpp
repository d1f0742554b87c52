// Upstream packets: queueing lines and posting them in batches.

#include <cstdio>

#include "Transport.pb.h"
#include "common/base64.h"
#include "platform/http/request.h"
#include "transport/CHTTPpbClient.h"

namespace http = lumero::platform::http;

namespace {

// Opening the post request is given up after this many failures in a row.
constexpr int kOpenTries = 3;

}  // namespace

// Wraps the payload in a Packet with command and request id. A negative length sends empty data,
// and null data leaves the field unset. Returns QueueLine's result, so 0 means no session ready to
// take it.
int CHTTPpbClient::SendData(unsigned cmd, unsigned requestId, const char* data, int length) {
  pb::common::Packet packet;
  packet.set_cmd(cmd);
  packet.set_request_id(requestId);
  if (data) packet.set_data(data, static_cast<std::size_t>(length > 0 ? length : 0));
  const std::string bytes = packet.SerializeAsString();
  return QueueLine(bytes.data(), static_cast<int>(bytes.size()));
}

// A null message sends nothing and returns 0.
int CHTTPpbClient::Send(unsigned cmd, unsigned requestId, const google::protobuf::MessageLite* message) {
  if (!message) return 0;
  const std::string bytes = message->SerializeAsString();
  return SendData(cmd, requestId, bytes.data(), static_cast<int>(bytes.size()));
}

int CHTTPpbClient::QueueLine(const char* bytes, int length) {
  if (!bytes || m_transport.load() != 1) return 0;
  // Encoded before the lock is taken, so base64 work never holds m_stateLock.
  const std::string text = orvane::Base64Encode(bytes, length, 0);
  // Under the state lock, so a line never lands in the next session's queue.
  std::lock_guard lock(m_stateLock);
  // Refused until the guid has arrived, because every POST address carries it.
  if (!m_connected || m_guid.empty()) return 0;
  // CRLF-terminated, the same line framing the downstream reader splits on.
  if (!text.empty()) m_sendThread->GetMessages()->Post(text + "\r\n");
  return 1;
}

// Returns only when the pause has run out or the thread is stopping; a message that wakes
// WaitMessage leads to another wait for the remaining time.
void CHTTPpbClient::WaitOrStop(orvane::ThreadsMsg::ITThreadMsg<std::string>* thread,
                               std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!thread->IsStopping()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    thread->WaitMessage(static_cast<int>(left.count()));
  }
}

void CHTTPpbClient::funcWininetSend(orvane::ThreadsMsg::ITThreadMsg<std::string>* thread) {
  // SetGuid stores this before Run, so the thread serves exactly one session and compares against
  // it below.
  const std::uint64_t generation = m_sendGeneration.load();
  auto* queue = thread->GetMessages();
  std::string batch;
  bool failed = false;
  int openFailures = 0;
  bool retried = false;

  // Ends the session through the command thread, which alone reports.
  const auto fail = [&] {
    failed = true;
    batch.clear();
    {
      std::lock_guard lock(m_stateLock);
      // A close already moved the generation on: nothing is posted for a session that is gone.
      if (m_generation != generation) return;
    }
    // Stored before the post, so RunCommands ends exactly this generation and not a newer one.
    m_postFailedGeneration.store(generation);
    m_mainThread->GetMessages()->Post(kPostFailed);
  };

  while (!thread->IsStopping()) {
    while (!queue->IsEmpty() && !thread->IsStopping()) {
      const std::string line = queue->Pop();
      // After a failure, queued lines are still popped but dropped, so the queue stays empty until
      // the thread is stopped.
      if (!failed) batch += line;
    }
    // The batch holds everything queued since the last good post, so one POST can carry many
    // lines.
    while (!batch.empty() && !thread->IsStopping() && !failed) {
      request_ptr post;
      std::string object;
      {
        std::lock_guard lock(m_stateLock);
        if (m_generation != generation) {
          failed = true;
          break;
        }
        post = m_post;
        if (!post) {
          std::lock_guard config(m_configLock);
          // rn takes the next counter value, which WaitConnected resets to 1; e.g. the first post
          // opens with rn=1, and the fresh request after a retry gets rn=2.
          object = m_config.path + "?command=POST&rn=" + std::to_string(m_requestCounter.fetch_add(1)) +
                   "&guid=" + m_guid;
        }
      }
      if (!post) {
        post = OpenRequest(object);
        if (post->error() != http::error_none) {
          std::printf("HttpOpenRequest error = %d\n", post->error());
          // Failures count in a row: with kOpenTries at 3, the first two pause retry_pause and
          // loop, and the third ends the session.
          if (++openFailures >= kOpenTries) {
            fail();
          } else {
            WaitOrStop(thread, m_timings.retry_pause);
          }
          continue;
        }
        std::lock_guard lock(m_stateLock);
        if (m_generation != generation) {
          failed = true;
          break;
        }
        // Kept for later batches; CloseSession swaps it out and cancels it.
        m_post = post;
      }
      openFailures = 0;

      bool answered = false;
      // Success clears the batch. A failure with no status at all retries once on a fresh request;
      // a second such failure, or any failure the server answered, ends the session.
      if (PostBody(*post, batch.data(), static_cast<int>(batch.size()), answered)) {
        batch.clear();
        retried = false;
      } else if (!answered && !retried) {
        // No answer at all: once more on a fresh connection after a pause.
        retried = true;
        {
          std::lock_guard lock(m_stateLock);
          // Reset only if still ours: a close may already have swapped it out.
          if (m_post == post) m_post.reset();
        }
        WaitOrStop(thread, m_timings.retry_pause);
      } else {
        fail();
      }
    }
    if (queue->IsEmpty() && !thread->IsStopping()) thread->WaitMessage(0);
  }

  // On stop, unsent lines are dropped; the post is closed here only while the session is
  // unchanged, since otherwise CloseSession already took it.
  queue->Clear();
  request_ptr post;
  {
    std::lock_guard lock(m_stateLock);
    if (m_generation == generation) post.swap(m_post);
  }
  if (post) {
    std::printf("hRequest[1] -> InternetCloseHandle\n");
    post->close();
  }
}

// answered tells whether the server sent any status, which the caller uses to choose between a
// retry and failing.
int CHTTPpbClient::PostBody(http::request& request, const char* data, int length, bool& answered) {
  answered = false;
  if (m_transport.load() != 1 || !data) return 0;
  m_bytesHandedOut += static_cast<std::uint64_t>(length);
  const std::string header = "Content-length: " + std::to_string(length);
  std::string lastError;
  if (!SendRequest(&request, header, std::string(data, static_cast<std::size_t>(length)), lastError)) {
    answered = request.status() != 0;
    return 0;
  }
  answered = true;
  m_bytesOut += static_cast<std::uint64_t>(length);

  // The answer carries nothing for us; it is read so the connection can be reused.
  char discard[10000];
  // The body is drained in 10000-byte reads and thrown away until nothing is left or the query
  // fails.
  long ready;
  while ((ready = request.available()) > 0) request.read(discard, sizeof discard);
  if (ready < 0) std::printf("Error %d at InternetQueryDataAvailable\n", request.error());
  // A server that refused the batch did not take its lines.
  return request.status() >= 200 && request.status() < 300 ? 1 : 0;
}
