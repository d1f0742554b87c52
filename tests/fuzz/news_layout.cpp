// Fuzz target: the news page laid out as the News tab lays it out. The page
// is taken in as the main window takes it (each chunk up to its first zero
// byte, the size cap), the text the document is given must hold only what the
// program writes (news_markup_check.h), and it is set into the tab's document
// on Qt's offscreen platform and laid out at the tab's width. An input whose
// layout takes longer than the budget fails: any page under the size cap must
// be laid out with bounded work.
//
// Input: one byte whose low two bits repeat the rest 1, 16, 256 or 4096
// times (up to the size cap), so that short inputs reach pages of megabytes;
// then the page's bytes.
#include <stdlib.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forms/news_document.h"
#include "logic/news_page.h"
#include "news_markup_check.h"

namespace {

// The News tab's width.
constexpr int kWidth = 760;

// What laying out one page may take: an ordinary page takes a few hundredths
// of a second and the worst page of the benchmark about one; the sanitizers
// of the fuzz build make it some times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kBudget{12000};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::chrono::milliseconds kBudget{12000};
#else
constexpr std::chrono::milliseconds kBudget{4000};
#endif
#else
constexpr std::chrono::milliseconds kBudget{4000};
#endif

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The offscreen application, made on the first input (the replay driver has no initialize hook).
void Application() {
  static QGuiApplication* application = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(Quiet);
    static int argc = 1;
    static char name[] = "news_layout";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)application;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Application();
  const int repeats = 1 << (4 * (data[0] & 3));
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  lumero::NewsPage page;
  const std::size_t fit =
      bytes.empty() ? 1 : std::min<std::size_t>(repeats, lumero::NewsPage::kMaxBytes / bytes.size());
  for (std::size_t r = 0; r < fit; ++r) page.Append(bytes);
  const QString html = page.Html();
  if (const QString wrong = lumero::test::NotOfTheWhitelist(html); !wrong.isEmpty()) {
    std::fprintf(stderr, "news_layout: the document is given %s\n", wrong.toUtf8().constData());
    std::abort();
  }

  const auto start = std::chrono::steady_clock::now();
  {
    lumero::NewsDocument document(nullptr);
    document.setHtml(html);
    document.setTextWidth(kWidth);
    const QSizeF laidOut = document.documentLayout()->documentSize();
    if (!(laidOut.height() >= 0)) std::abort();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (took > kBudget) {
    std::fprintf(stderr, "news_layout: laying the page out took %lld ms, over the budget of %lld ms\n",
                 static_cast<long long>(took.count()), static_cast<long long>(kBudget.count()));
    std::abort();
  }
  return 0;
}
