#pragma once
// The HTTP protobuf client: one streamed start request per session whose
// response carries base64 packet lines, and upstream POSTs of queued lines.
//
// Threads: the command thread "HTTPpb_ThreadMain" runs connect and close
// commands, then reads the stream and makes every callback; the one-shot
// "HTTPpb_ThreadWorker" opens the session; "HTTPpb_ThreadWininetSendNew"
// posts queued lines while a session guid is known.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/thread.h"
#include "common/thread_msg.h"
#include "platform/http/address.h"
#include "transport/IHTTPpbClient.h"
#include "transport/line_buffer.h"

namespace lumero::platform::http {
class request;
}

class CHTTPpbClient final : public IHTTPpbClient {
 public:
  // Waits and deadlines; tests shorten them.
  struct Timings {
    std::chrono::milliseconds connect_wait{30000};             // for the session-open thread
    std::chrono::milliseconds session_packet_deadline{10000};  // after connecting
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds receive_timeout{300000};  // a stream silent this long has failed
    std::chrono::milliseconds retry_pause{1000};        // before a POST is tried again
  };

  static constexpr std::size_t kMaxLine = std::size_t{16} << 20;
  static constexpr std::size_t kMaxGuid = 127;
  // At most this much is taken from the stream per pass: what the request
  // layer holds, so a burst of packets costs few passes.
  static constexpr std::size_t kReadSize = 256 * 1024;
  // A packet still arriving that holds this much is reported (hsReceiving)
  // after each read that completes no packet.
  static constexpr std::size_t kLargePacket = 16 * 1024;
  static constexpr const char* kUserAgent = "Orvane HTTPpb/1.0";

  CHTTPpbClient();
  explicit CHTTPpbClient(const Timings& timings);

  // TLS peers are verified against the system's authorities or this PEM file.
  void SetCaFile(const std::string& path);
  // Explicit opt-in: accept any certificate and host name.
  void SetInsecure(bool insecure);
  // For tests, set before Start: runs on the closing thread once a session is
  // marked closed and before its threads are stopped, where another thread's
  // work can come in between.
  void SetClosingHook(std::function<void()> hook);
  // For tests, set before Start: runs on the session-open thread once the
  // session is open, before that thread ends.
  void SetOpenedHook(std::function<void()> hook);

  int SetPort(int port) override;
  int SetServer(const char* host) override;
  int SetPath(const char* path) override;
  int SetCallBack(IHTTPpbCallBack* callback) override;
  int SetTransport(int mode) override;
  int SetProxy(const char* user, const char* password) override;
  int SetSecure(bool secure) override;
  int SetURL(const char* url) override;
  int Connect() override;
  int Disconnect() override;
  bool IsConnected() override;
  int SendData(unsigned cmd, unsigned requestId, const char* data, int length) override;
  int Send(unsigned cmd, unsigned requestId, const google::protobuf::MessageLite* message) override;
  int Start() override;
  int Stop() override;
  int GetBytesIn() override;
  int GetBytesOut() override;
  void Release() override;

  // Closes the session and asks the command thread to connect again.
  void Reconnect();

 private:
  using request_ptr = std::shared_ptr<lumero::platform::http::request>;

  // Commands of the command thread.
  enum : int { kConnect = 1, kReconnect = 2, kClose = 3, kPostFailed = 4 };

  struct Config {
    std::string host, path;
    int port = 80;
    bool secure = false;
    // What requests connect to: the parse of the last SetURL, or of the
    // parts set since; none when it cannot be used, and refusal says why.
    lumero::platform::http::address where;
    std::string refusal;
    std::string proxyUser, proxyPassword;  // empty: unset
    std::string caFile;
    bool insecure = false;
  };
  // Makes where from the parts; under m_configLock.
  void AddressFromParts();

  ~CHTTPpbClient();

  void funcThreadMain(orvane::ThreadsMsg::ITThreadMsg<int>* thread);
  void funcWininetSend(orvane::ThreadsMsg::ITThreadMsg<std::string>* thread);
  void funcWorker(orvane::Threads::ITTHread* thread);

  void RunCommands(orvane::ThreadsMsg::ITThreadMsg<int>* thread);
  void ReadStream();
  bool WaitConnected();
  static constexpr std::uint64_t kAnyGeneration = ~std::uint64_t{0};
  // With a generation, closes only while that session is still the current one;
  // false when it had been closed already.
  bool CloseSession(std::uint64_t onlyGeneration = kAnyGeneration);
  bool ProcessLine();
  bool SetGuid(const char* guid);
  // True on the command thread of this client, where every callback runs.
  bool InsideCommandThread() const;
  void Report(int code, const std::string& text);
  // Closes the session of that generation and reports why; nothing when it
  // had been closed meanwhile, which is no failure.
  void EndSession(std::uint64_t generation, int code, const std::string& text);

  bool SendRequest(lumero::platform::http::request* request, const std::string& headers, const std::string& body,
                   std::string& lastError);
  int QueueLine(const char* bytes, int length);
  int PostBody(lumero::platform::http::request& request, const char* data, int length, bool& answered);
  request_ptr OpenRequest(const std::string& object);
  void WaitOrStop(orvane::ThreadsMsg::ITThreadMsg<std::string>* thread, std::chrono::milliseconds pause);

  using MainThread = orvane::ThreadsMsg::TThread<CHTTPpbClient, int, &CHTTPpbClient::funcThreadMain>;
  using SendThread = orvane::ThreadsMsg::TThread<CHTTPpbClient, std::string, &CHTTPpbClient::funcWininetSend>;
  using WorkerThread = orvane::Threads::TThread<CHTTPpbClient, &CHTTPpbClient::funcWorker>;

  const Timings m_timings;
  std::atomic<IHTTPpbCallBack*> m_callback{nullptr};

  std::mutex m_configLock;
  Config m_config;
  std::atomic<int> m_transport{1};

  // Session state, guarded by m_stateLock. Every close moves the generation
  // on, so work begun for a session that has since closed is dropped.
  std::mutex m_stateLock;
  bool m_connected = false;
  std::string m_guid;
  std::uint64_t m_generation = 0;
  request_ptr m_stream;  // channel 0
  request_ptr m_post;    // channel 1
  std::atomic<bool> m_connectedFlag{false};

  // Session-open results, written by the worker.
  std::mutex m_openLock;
  std::string m_lastError;
  int m_lastSystemError = 0;
  std::atomic<bool> m_sessionOpen{false};
  std::atomic<std::uint64_t> m_openGeneration{0};

  std::chrono::steady_clock::time_point m_connectTime;  // command thread only
  gelvo::transport::line_buffer m_lineBuffer;           // command thread only
  std::string m_decoded;                                // command thread only: room for one decoded line
  std::uint64_t m_streamGeneration = 0;                 // command thread only: the session being read
  std::size_t m_scanFrom = 0;                           // where the search for CR LF resumes

  std::atomic<std::uint64_t> m_bytesHandedOut{0};
  std::atomic<std::uint64_t> m_bytesIn{0};
  std::atomic<std::uint64_t> m_bytesOut{0};
  std::atomic<unsigned> m_requestCounter{1};
  // Starting and stopping the send thread: a close on another thread stops
  // only the send thread of the session it closed, never a later one's.
  std::mutex m_sendRunLock;
  std::atomic<std::uint64_t> m_sendGeneration{0};  // the session the send thread serves
  std::atomic<std::uint64_t> m_postFailedGeneration{0};
  std::function<void()> m_closingHook;
  std::function<void()> m_openedHook;

  SendThread* m_sendThread;
  MainThread* m_mainThread;
  WorkerThread* m_workerThread;
};
