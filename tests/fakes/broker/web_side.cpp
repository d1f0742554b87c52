/*
 * Serves the fake web service. handle routes a request by the path of its target to the news page,
 * to a search over three built-in listings, or to a 404, and logs every request. Stored text stays
 * in Windows-1251 bytes; search turns both the pattern and each listing into wide characters,
 * folds letter case and matches with wildcards. control may run while connection threads are
 * inside handle, so mutex_ guards news_ and the request log.
 */
#include "web_side.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/code_page.h"

namespace fakes {

namespace {

namespace cp = lumero::platform;

constexpr std::string_view news_path = "/PelidorUpdate/Search/news.html";
constexpr std::string_view search_path = "/PelidorUpdate/Search/search.asp";

// No input gives more wide characters than it has bytes, so bytes.size() is room enough; the
// string is then cut to the count that was written.
std::wstring wide(unsigned code_page, std::string_view bytes) {
  std::wstring out(bytes.size(), L'\0');
  out.resize(cp::multibyte_to_wide(code_page, bytes.data(), bytes.size(), out.data(), out.size()));
  return out;
}

// Text of this source file (UTF-8) as the Windows-1251 bytes the web service sends.
std::string cp1251(std::string_view utf8) {
  const std::wstring w = wide(cp::CP_UTF8, utf8);
  // Windows-1251 takes one byte per character, so w.size() bytes hold the whole result.
  std::string out(w.size(), '\0');
  out.resize(cp::wide_to_multibyte(cp::CP_WINDOWS_1251, w.data(), w.size(), out.data(), out.size()));
  return out;
}

// Letter case aside, Latin and Cyrillic.
wchar_t folded(wchar_t c) {
  // Lower case folds to upper: Latin a..z and Cyrillic 0x430..0x44F move down by 0x20 (0x431
  // becomes 0x411), and 0x451 maps by hand to 0x401, which lies outside that offset.
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<wchar_t>(c - 0x20);
  if (c == 0x451) return 0x401;
  return c;
}

bool any_run(wchar_t c) { return c == L'%' || c == L'*'; }

// Wildcard match with backtracking: star keeps the last wildcard seen and resume the text position
// it stands at, and on a mismatch the wildcard takes one more character. Trace "G*P" against
// "GAZP": G matches, * is saved at 1, P fails on A and on Z, so resume moves to 3, P matches, and
// the pattern ends at 3 of 3, so true.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  std::size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && any_run(pattern[p])) {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && folded(pattern[p]) == folded(text[t])) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && any_run(pattern[p])) ++p;
  return p == pattern.size();
}

// -1 marks a character that is not a hex digit, so the caller keeps the '%' as it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex: "%25" becomes '%', which matches then treats as a
    // wildcard, while a "%2" at the end or a "%zz" stays literal.
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Escapes only &, < and >, which is enough for element text, the only place search puts it.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

web_side::web_side() {
  // The instruments the protocol side knows (broker.cpp).
  const std::string market = cp1251("ММВБ");
  listings_ = {{1001, "SBER", cp1251("Сбербанк России ао"), market},
               {1002, "GAZP", cp1251("Газпром ао"), market},
               {1003, "LKOH", cp1251("ЛУКОЙЛ ао"), market}};
  news_ = cp1251(
      "<html>\r\n<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
      "<title>Новости</title></head>\r\n<body>\r\n<!--NEWS-->\r\n<h3>Новости</h3>\r\n"
      "<p>Демонстрационный сервер брокера: история свечей, сделки и поиск инструментов SBER, GAZP и LKOH.</p>\r\n"
      "</body>\r\n</html>\r\n");
}

// The field is the text before the first '='. Only "code" or "name" lead to a search; with no '='
// or another field the answer is an empty quotes list. For example, "code=S%25" decodes to "S%",
// which matches SBER alone.
std::string web_side::search(const std::string& query) const {
  std::string answer = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<quotes>\r\n";
  const auto eq = query.find('=');
  const std::string field = query.substr(0, eq);
  if (eq != std::string::npos && (field == "code" || field == "name")) {
    const std::wstring pattern = wide(cp::CP_WINDOWS_1251, percent_decoded(std::string_view(query).substr(eq + 1)));
    for (const listing& l : listings_) {
      if (!matches(pattern, wide(cp::CP_WINDOWS_1251, field == "code" ? l.code : l.name))) continue;
      answer += "<quote id=\"" + std::to_string(l.id) + "\"><code>" + xml_text(l.code) + "</code><name>" +
                xml_text(l.name) + "</name><market>" + xml_text(l.market) + "</market></quote>\r\n";
    }
  }
  return answer + "</quotes>\r\n";
}

// The search text always comes from the query part of the target, for POST as well as GET; a
// request body is never read.
bool web_side::handle(const http::request& request, http::connection& connection) {
  const auto q = request.target.find('?');
  const std::string path = request.target.substr(0, q);
  std::string reply;
  int status = 200;
  if (path == news_path && request.method == "GET") {
    std::string page;
    {
      // The page is copied under the lock so that a news_page command can replace news_ while this
      // response is being written.
      std::lock_guard lock(mutex_);
      page = news_;
    }
    reply = http::simple_response(200, "OK", page, {"Content-Type: text/html; charset=windows-1251"});
  } else if (path == search_path && (request.method == "POST" || request.method == "GET")) {
    const std::string query = q == std::string::npos ? "" : request.target.substr(q + 1);
    reply = http::simple_response(200, "OK", search(query), {"Content-Type: text/xml; charset=windows-1251"});
  } else {
    status = 404;
    reply = http::simple_response(404, "Not Found", "no such page");
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back("request " + request.method + " " + request.target + " " + std::to_string(status));
  }
  // The write result is returned as the keep-alive answer, so a failed write ends this
  // connection's request loop.
  return connection.write(reply);
}

std::optional<std::vector<std::string>> web_side::control(const std::string& command) {
  constexpr std::string_view page_command = "news_page ";
  if (command.starts_with(page_command)) {
    // istreambuf_iterator reads through the stream buffer without setting the stream's state, so
    // only a failure to open gives "no such file"; an empty file becomes an empty page.
    std::ifstream file(command.substr(page_command.size()), std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file) return std::vector<std::string>{"no such file"};
    std::lock_guard lock(mutex_);
    news_ = std::move(page);
    return std::vector<std::string>{"ok"};
  }
  // nullopt lets the caller pass the line on to the broker's own commands.
  if (command != "web_requests") return std::nullopt;
  std::lock_guard lock(mutex_);
  // Returns a copy of the log taken under the lock.
  return requests_;
}

}  // namespace fakes
