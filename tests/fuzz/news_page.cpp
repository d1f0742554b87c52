// Fuzz target: the news page as the main window takes it in, chunk by chunk,
// then at its end: the zero-byte cut of each chunk, the size cap, the marker,
// the digest against the kept one and the text handed to the browser, whose
// structure stays within the bounds on what laying it out may cost and which
// holds only what the program writes.
//
// Input: one byte that picks the chunk sizes, whether the kept digest is the
// page's own and, now and then, that each chunk comes many times over (to
// reach the cap), then the page's bytes.
#include <QRegularExpression>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/md5.h"
#include "logic/news/news_html.h"
#include "logic/news/news_page.h"
#include "memory_digest_store.h"
#include "news_markup_check.h"
#include "chunk_sizes.h"

namespace {

using lumero::NewsPage;

void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "news_page: the check of line %d failed\n", line);
  std::abort();
}

using lumero::test::MemoryDigestStore;


// Whether the text the browser gets ends every element it opens (but the
// void ones), nests elements and tables within the bounds, and stays small.
bool WithinBounds(const QString& html) {
  static const QRegularExpression tag(QStringLiteral("<(/?)([^\\s/>]*)"));
  static const QStringList empty = {"area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img", "input",
                                    "isindex", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  if (html.size() > static_cast<qsizetype>(NewsPage::kMaxBytes)) return false;
  QStringList open;
  int tables = 0;
  for (auto match = tag.globalMatch(html); match.hasNext();) {
    const auto m = match.next();
    const QString name = m.captured(2);
    if (empty.contains(name)) continue;
    if (m.captured(1).isEmpty()) {
      open.append(name);
      if (name == u"table") ++tables;
      if (open.size() > lumero::kMaxNewsNesting || tables > lumero::kMaxNewsTableNesting) return false;
      continue;
    }
    if (open.isEmpty() || open.last() != name) return false;
    if (name == u"table") --tables;
    open.removeLast();
  }
  return open.isEmpty();
}

// Text the browser gets as it stands: no markup, no reference, no control
// character, no word the browser may break, within the text bound.
bool IsPlain(const QString& text) {
  if (text.size() > lumero::kMaxNewsText) return false;
  int word = 0;
  for (const QChar c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
      word = 0;
      continue;
    }
    if (c == u'<' || c == u'&' || c < u' ' || c == QChar(0x2029) || ++word >= lumero::kMaxNewsWord) return false;
  }
  return true;
}

bool IsHexDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const bool knownDigest = (mode & 0x40) != 0;
  // Pages near the cap are slow under the sanitizers: one input in eight.
  const int repeats = (mode & 0xE0) == 0xE0 ? 1200 : 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  chunk_sizes sizes(mode, 7, 1023, 4, 64);  // up to the 1023 bytes a read delivers
  NewsPage page;
  std::string expected;  // what the page should hold: each chunk up to its first zero
  std::size_t expectedSize = 0;
  bool overCap = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view chunk = bytes.substr(at, sizes.next());
    at += chunk.size();
    const std::string_view kept = chunk.substr(0, chunk.find('\0'));
    for (int r = 0; r < repeats; ++r) {
      const bool taken = page.Append(chunk);
      if (!overCap && expectedSize + kept.size() > NewsPage::kMaxBytes) overCap = true;
      if (!overCap) {
        expectedSize += kept.size();
        if (r == 0) expected.append(kept);
      }
      require(taken == !overCap);
    }
  }
  require(page.Bytes().size() == (overCap ? 0 : expectedSize));
  if (repeats > 1) {
    // Only the size and the cap are checked on repeated chunks.
    if (overCap) require(page.Finish(*std::make_unique<MemoryDigestStore>()) == NewsPage::Outcome::tooLarge);
    return 0;
  }
  require(page.Bytes() == expected);

  MemoryDigestStore store;
  if (knownDigest && !overCap) store.digest = orvane::MD5String(expected);
  const NewsPage::Outcome outcome = page.Finish(store);
  if (overCap) {
    require(outcome == NewsPage::Outcome::tooLarge);
    require(store.writes == 0);
    return 0;
  }
  if (expected.find(lumero::kNewsMarker) == std::string::npos) {
    require(outcome == NewsPage::Outcome::retry);
    require(store.writes == 0);
    return 0;
  }
  require(outcome == (knownDigest ? NewsPage::Outcome::show : NewsPage::Outcome::showAndAsk));
  require(IsHexDigest(store.digest));
  require(page.Finish(store) == NewsPage::Outcome::show);

  // The browser's text: its structure within the bounds whatever the page,
  // and a UTF-8 page of plain text but for the marker comes back as it was,
  // without the marker.
  const QString html = page.Html();
  require(WithinBounds(html));
  if (const QString wrong = lumero::test::NotOfTheWhitelist(html); !wrong.isEmpty()) {
    std::fprintf(stderr, "news_page: the browser is given %s\n", wrong.toUtf8().constData());
    std::abort();
  }
  QString text = QString::fromUtf8(expected.data(), static_cast<qsizetype>(expected.size()));
  const bool utf8 = text.toUtf8() == QByteArray(expected.data(), static_cast<qsizetype>(expected.size()));
  text.remove(QString::fromLatin1(lumero::kNewsMarker.data(), lumero::kNewsMarker.size()));
  if (utf8 && IsPlain(text)) require(html == text);
  return 0;
}
