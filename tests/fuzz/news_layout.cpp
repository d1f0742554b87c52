// Fuzz target: the news page laid out as the News tab lays it out. The page
// is taken in as the main window takes it (each chunk up to its first zero
// byte, the size cap), the text the document is given must hold only what the
// program writes (news_markup_check.h), and it is set into the tab's document
// on Qt's offscreen platform and laid out at the tab's width. An input whose
// layout takes longer than the budget fails: any page under the size cap must
// be laid out within 20 times an ordinary page of about 100 KB (the aim of
// news_page_bench), both measured in the thread's CPU time in the same
// process, once at the start and again whenever an input seems over it, so
// that a loaded machine or the sanitizers of the fuzz build slow both alike.
// The time is the thread's own code's, not the system's: the sanitizer's
// allocator maps each large block afresh, and for a page whose layout takes
// large blocks again and again (a long line of preformatted text in nested
// tables) its page faults alone came to more than the layout.
//
// The layout is Qt's, outside the fuzzer's coverage: what a page cost is
// handed to the fuzzer as coverage too (a loop run more times the more the
// layout cost), so that it keeps a page costlier than those before and works
// on from it toward the costliest shapes.
//
// Input: one byte whose low two bits repeat the rest 1, 16, 256 or 4096
// times (up to the size cap), so that short inputs reach pages of megabytes;
// then the page's bytes. Where they hold a zero byte, those before it are
// the page's head, given once, and only those after it are repeated (a
// letter, then a hundred thousand marks).
#include <stdlib.h>
#include <sys/resource.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "font_cache_leaks.h"
#include "forms/news_document.h"
#include "logic/news/news_html.h"
#include "logic/news/news_page.h"
#include "news_markup_check.h"
#include "ordinary_news_page.h"

namespace {

// The News tab's width.
constexpr int kWidth = 760;

// Times an ordinary page's layout an input's may take.
constexpr double kBudget = 20;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

namespace {

// The offscreen application, made on the first input (the replay driver has
// no initialize hook) and ended at exit, where it lets go of the fonts.
QGuiApplication* application = nullptr;

void Application() {
  if (application != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(Quiet);
  static int argc = 1;
  static char name[] = "news_layout";
  static char* argv[] = {name, nullptr};
  application = new QGuiApplication(argc, argv);
  std::atexit([] { delete application; });
}

// The CPU time this thread spent in its own code, in milliseconds.
double ThreadMs() {
  rusage used{};
  getrusage(RUSAGE_THREAD, &used);
  return static_cast<double>(used.ru_utime.tv_sec) * 1e3 + static_cast<double>(used.ru_utime.tv_usec) / 1e3;
}

// Lays html out in the tab's document; the milliseconds of CPU it took.
double LayOut(const QString& html) {
  const double start = ThreadMs();
  lumero::NewsDocument document(nullptr);
  document.setHtml(html);
  document.setTextWidth(kWidth);
  const QSizeF laidOut = document.documentLayout()->documentSize();
  if (!(laidOut.height() >= 0)) std::abort();
  return ThreadMs() - start;
}

// The fuzzer counts how often each branch runs in buckets (1, 2, 3, 4-7,
// 8-15, 16-31, 32-127, 128 and more): a loop run twice the square of the
// cost's ratio to the ordinary page's reaches a new bucket at about 0.7,
// 1, 1.2, 1.4, 2, 2.8, 4 and 8 times the ordinary page.
volatile int costSeen = 0;
void CostAsCoverage(double ratio) {
  const int turns = static_cast<int>(std::min(2 * ratio * ratio, 1000.0));
  for (int i = 0; i < turns; ++i) costSeen = i;
}

// The ordinary news page, as news_page_bench has it; the fastest of three layouts.
double OrdinaryPageMs() {
  static const QString page = lumero::BoundedNewsHtml(lumero::test::OrdinaryNewsPage());
  double fastest = LayOut(page);
  for (int i = 0; i < 2; ++i) fastest = std::min(fastest, LayOut(page));
  return fastest;
}

}  // namespace

// Each input makes pages and documents of megabytes, most of their memory
// Qt's: with the default quarantine of freed memory and the filling of what
// is allocated, most of the time went to page faults and filling.
SANITIZER_HOOK __asan_default_options() { return "quarantine_size_mb=32:max_malloc_fill_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Application();
  const int repeats = 1 << (4 * (data[0] & 3));
  std::string_view head, unit(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (const std::size_t zero = unit.find('\0'); zero != std::string_view::npos) {
    head = unit.substr(0, zero);
    unit = unit.substr(zero + 1);
  }

  lumero::NewsPage page;
  page.Append(head);
  const std::size_t room = lumero::NewsPage::kMaxBytes - std::min(head.size(), lumero::NewsPage::kMaxBytes);
  const std::size_t fit = unit.empty() ? 1 : std::min<std::size_t>(repeats, room / unit.size());
  for (std::size_t r = 0; r < fit; ++r) page.Append(unit);
  const QString html = page.Html();
  if (const QString wrong = lumero::test::NotOfTheWhitelist(html); !wrong.isEmpty()) {
    std::fprintf(stderr, "news_layout: the document is given %s\n", wrong.toUtf8().constData());
    std::abort();
  }

  // The font cache trims itself on a timer, which only an event loop runs.
  QCoreApplication::processEvents();
  static double ordinary = OrdinaryPageMs();
  double took = LayOut(html);
  CostAsCoverage(took / ordinary);
  if (took > kBudget * ordinary) {
    // Both again, the page last, so that a moment's load fails nothing.
    ordinary = OrdinaryPageMs();
    took = std::min(took, LayOut(html));
    if (took > kBudget * ordinary) {
      std::fprintf(stderr, "news_layout: laying the page out took %.0f ms, %.1f times the ordinary page's %.0f ms\n",
                   took, took / ordinary, ordinary);
      std::abort();
    }
  }
  return 0;
}
