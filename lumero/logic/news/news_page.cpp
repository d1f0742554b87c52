/*
 * Builds a downloaded page chunk by chunk under a size cap, then judges and converts it. A fetch
 * calls Clear, then Append for each chunk, then Finish. Finish compares the page's MD5 digest with
 * the one kept in the user's settings and reports whether the page is ready and new. Html turns
 * the kept bytes into bounded markup.
 */
#include "logic/news/news_page.h"

#include <QSettings>
#include <QStringDecoder>

#include "common/md5.h"
#include "logic/text/ansi_text.h"
#include "logic/news/news_html.h"

namespace lumero {

namespace {
// Made for each use: nothing of it outlives the application object.
QSettings UserStore() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvane"), QStringLiteral("Lumero"));
}
}  // namespace

std::string SettingsNewsDigestStore::Read() {
  return UserStore().value(QStringLiteral("MD5_news")).toString().toStdString();
}

void SettingsNewsDigestStore::Write(const std::string& digest) {
  QSettings store = UserStore();
  store.setValue(QStringLiteral("MD5_news"), QString::fromStdString(digest));
  // Writes the value out now rather than when the settings object is destroyed.
  store.sync();
}

void NewsPage::Clear() {
  bytes_.clear();
  tooLarge_ = false;
}

bool NewsPage::Append(std::string_view chunk) {
  if (tooLarge_) return false;
  // find returns npos when the chunk has no zero byte, and substr then keeps the whole chunk.
  chunk = chunk.substr(0, chunk.find('\0'));
  // Written as a subtraction so the sum cannot overflow; bytes_ never exceeds kMaxBytes, so the
  // difference cannot wrap. With kMaxBytes - 10 bytes stored, an 11-byte chunk trips it.
  if (chunk.size() > kMaxBytes - bytes_.size()) {
    tooLarge_ = true;
    // Swapping with an empty string also releases the capacity, which clear would keep.
    std::string().swap(bytes_);
    return false;
  }
  bytes_.append(chunk);
  return true;
}

NewsPage::Outcome NewsPage::Finish(INewsDigestStore& store) {
  if (tooLarge_) return Outcome::tooLarge;
  if (bytes_.find(kNewsMarker) == std::string::npos) return Outcome::retry;
  try {
    const std::string digest = orvane::MD5String(bytes_);
    // An empty digest is shown but not stored. A digest equal to the stored one is a page already
    // announced.
    if (digest.empty() || digest == store.Read()) return Outcome::show;
    // Storing before the answer means the same page yields show on the next fetch.
    store.Write(digest);
    return Outcome::showAndAsk;
  } catch (...) {
    // The page is still shown when the digest or its store fails.
    return Outcome::show;
  }
}

QString NewsPage::Html() const {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(QByteArrayView(bytes_.data(), static_cast<qsizetype>(bytes_.size())));
  // hasError covers the whole buffer, decoded in one call, so any invalid byte sends the entire
  // page through the ANSI conversion.
  return BoundedNewsHtml(utf8.hasError() ? AnsiToQString(bytes_) : text);
}

}  // namespace lumero
