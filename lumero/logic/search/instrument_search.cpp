/*
 * Builds the search query from the user's ANSI text and posts it on a worker thread. The
 * constructor opens the request and starts the worker. Run sends the request, reads the answer and
 * reports it through done. The destructor cancels the request and joins the worker, so the worker
 * never outlives the members it uses.
 */
#include "logic/search/instrument_search.h"

#include <utility>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/session.h"

namespace lumero {

namespace http = lumero::platform::http;

// Encodes byte by byte with upper-case hex: "a b" gives "a%20b" (0x20 splits into nibbles 2 and
// 0), and "a*" gives "a%25".
std::string EncodeSearchText(const std::string& ansiText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(ansiText.size() * 3);
  for (const char c : ansiText) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else if (c == '*') {
      encoded += "%25";
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::optional<std::string> BuildSearchQuery(bool byName, const std::string& ansiText) {
  // The length counts bytes: "ab" gives nullopt, and "abc" by name gives "name=abc".
  if (ansiText.size() < 3) return std::nullopt;
  return std::string(byName ? "name=" : "code=") + EncodeSearchText(ansiText);
}

namespace {

// curl's numbers for a host that cannot be resolved or reached.
bool IsConnectFailure(int error) { return error == 5 || error == 6 || error == 7; }

QString StepError(const char* step, int error) {
  return QString::fromLatin1(step) + QStringLiteral(" error: ") + QString::number(error);
}

}  // namespace

// The request is opened before the worker starts, as Run reads request_ and refusal_ at once; it
// is opened even for a refusing host, which Run never sends to.
SearchRequest::SearchRequest(const WebHost& host, const std::string& query, Done done) : refusal_(host.refusal) {
  http::settings config;
  config.user_agent = "Lumero";
  config.proxy = host.proxy;
  http::session session(config);
  request_ = session.open("POST", http::target{host.where, kSearchPath + query});
  worker_ = std::thread([this, done = std::move(done)]() mutable { Run(std::move(done)); });
}

// cancelled_ is set before the cancel so that a Run cut short skips done; the join must come
// before request_ is destroyed.
SearchRequest::~SearchRequest() {
  cancelled_ = true;
  request_->cancel();
  worker_.join();
}

void SearchRequest::Run(Done done) {
  SearchOutcome outcome;
  const std::vector<std::string> headers = {"Content-Type:application/x-www-form-urlencoded", "SOAPAction: \"\"",
                                            "Accept: */*", "Referer: localhost"};
  if (!refusal_.isEmpty()) {
    outcome.failed = true;
    outcome.error = refusal_;
  } else if (!request_->send(headers, {})) {
    outcome.failed = true;
    const int error = request_->error();
    outcome.error = StepError(IsConnectFailure(error) ? "InternetConnect" : "HttpSendRequest", error);
  } else {
    std::vector<char> buffer(10240);
    for (;;) {
      // An available() of 0 ends the answer; a negative value is a read failure.
      const long ready = request_->available();
      if (ready == 0) break;
      if (ready < 0) {
        outcome.failed = true;
        outcome.error = StepError("InternetReadFile", request_->error());
        break;
      }
      // Zero bytes are kept: the answer is every byte that arrived.
      outcome.answer.append(buffer.data(), request_->read(buffer.data(), buffer.size() - 1));
      // Checked after each append, so the answer may pass the limit by up to one chunk before
      // reading stops.
      if (outcome.answer.size() > kMaxSearchAnswer) {
        outcome.failed = true;
        outcome.error = QStringLiteral("InternetReadFile error: ответ больше %1 байт, он не дочитан").arg(kMaxSearchAnswer);
        break;
      }
    }
  }
  request_->close();
  // A failed outcome never carries a partial answer.
  if (outcome.failed) outcome.answer.clear();
  if (!cancelled_) done(std::move(outcome));
}

}  // namespace lumero
