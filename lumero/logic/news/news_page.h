#pragma once
// The broker's news page as it arrives in chunks: the size cap, the news
// marker, the text for the browser and the digest of the last page the user
// was told about. GUI thread only.

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace lumero {

// A page without it is not ready yet and is fetched again later.
inline constexpr std::string_view kNewsMarker = "<!--NEWS-->";

// Where the digest of the last announced page is kept between runs.
class INewsDigestStore {
 public:
  virtual ~INewsDigestStore() = default;
  // Empty when there is none yet.
  virtual std::string Read() = 0;
  virtual void Write(const std::string& digest) = 0;
};

// The value "MD5_news" of the user's settings store of Orvane/Lumero.
class SettingsNewsDigestStore final : public INewsDigestStore {
 public:
  std::string Read() override;
  void Write(const std::string& digest) override;
};

class NewsPage {
 public:
  // The page comes over plain HTTP: anything larger is refused.
  static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

  enum class Outcome {
    retry,       // no marker: fetch again later, show nothing
    show,        // the page the user was told about already
    showAndAsk,  // a new page: its digest is stored, ask whether to look at it
    tooLarge,    // over the cap: show nothing
  };

  void Clear();
  // Appends a received chunk up to its first zero byte. False, and the page
  // is dropped, once it grows over kMaxBytes.
  bool Append(std::string_view chunk);
  // The page is complete: what to do with it. A store that fails only loses the question.
  Outcome Finish(INewsDigestStore& store);

  const std::string& Bytes() const noexcept { return bytes_; }
  // The page as the browser gets it: UTF-8 when it is valid UTF-8, else the
  // ANSI code page, its structure bounded (BoundedNewsHtml).
  QString Html() const;

 private:
  std::string bytes_;
  bool tooLarge_ = false;
};

}  // namespace lumero
