// The news page as the News tab lays it out: each page goes through the
// program's bounds (BoundedNewsHtml) into the tab's document, which is laid
// out at the tab's width in full. The baseline is an ordinary news page of
// about 100 KB: 200 items of a heading, a paragraph and a link in a layout
// table. The other pages are hostile ones under the 4 MB size cap: nested
// tables, deeply nested lists, quotes and elements, long lists, huge sizes,
// a long word in narrow cells; and the families the document reads more of
// than a filter recognises: numbers in other spellings (an exponent, character
// references, in attributes and style sheets), spans that multiply a table's
// grid, and style-sheet selectors that multiply with the elements; and text
// that costs the shaper: long rows of marks after a letter, letters of many
// scripts or of both directions in turn, direction controls, emoji
// sequences, characters of many blocks (each a look-up of a fallback font),
// tabs and soft hyphens; and pages of tags alone (end tags that close none of
// the many elements open, one-cell tables nested, line breaks); inline
// elements that split the text of narrow cells into runs (fonts of each size
// or colour in turn, bold and plain letters in turn, in nested tables), and a
// page that reaches every bound at once.
// Each prints the CPU time of the thread that shows it and its ratio to the
// baseline; the aim is that every page is shown within 20 times the ordinary
// page.
//   news_page_bench [--short]   (short: one turn)
#include <benchmark/benchmark.h>
#include <time.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "forms/news_document.h"
#include "logic/news/news_html.h"
#include "news_pages.h"
#include "short_run.h"

namespace {

// The CPU time of this thread, in milliseconds.
double ThreadMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr int kWidth = 760;

struct Timed {
  const lumero::bench::news::PageMaker& page;
  double ms = 0;
  double boundMs = 0;  // of it, the bounding alone
  qsizetype shown = 0;  // characters handed to the document
};

std::vector<Timed>& Pages() {
  static std::vector<Timed> pages = [] {
    std::vector<Timed> timed;
    for (const auto& page : lumero::bench::news::Pages()) timed.push_back({page});
    return timed;
  }();
  return pages;
}

// Bounds, sets and lays out one page in the tab's document.
void Show(Timed& page, const QString& html) {
  const double start = ThreadMs();
  const QString bounded = lumero::BoundedNewsHtml(html);
  const double bound = ThreadMs();
  lumero::NewsDocument document(nullptr);
  document.setHtml(bounded);
  document.setTextWidth(kWidth);
  benchmark::DoNotOptimize(document.documentLayout()->documentSize());
  page.ms += ThreadMs() - start;
  page.boundMs += bound - start;
  page.shown = bounded.size();
}

void NewsPages(benchmark::State& state) {
  for (Timed& page : Pages()) page.ms = page.boundMs = 0;
  for (auto _ : state)
    for (Timed& page : Pages()) Show(page, page.page.make());
  for (Timed& page : Pages()) {
    page.ms /= double(state.iterations());
    page.boundMs /= double(state.iterations());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Laying out needs no screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const bool shortRun = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The first page laid out looks its fonts up: one turn of the ordinary page before the timed ones.
  Timed warm{Pages().front().page};
  Show(warm, warm.page.make());
  benchmark::RegisterBenchmark("NewsPages", NewsPages)->Unit(benchmark::kMillisecond)->Iterations(shortRun ? 1 : 2);
  benchmark::RunSpecifiedBenchmarks();
  const double baseline = Pages().front().ms;
  if (baseline > 0) {
    std::printf("\nNews page shown (bounded, set and laid out at %d px), in the thread's CPU time; ratio 1.00 = the "
                "ordinary page:\n", kWidth);
    std::printf("%-60s %12s %8s %14s %12s\n", "page", "shown in", "ratio", "of it bounding", "handed on");
    for (const Timed& page : Pages())
      std::printf("%-60s %9.1f ms %8.2f %11.1f ms %9lld KB\n", page.page.what, page.ms, page.ms / baseline, page.boundMs,
                  static_cast<long long>(page.shown * 2 / 1024));
  }
  benchmark::Shutdown();
  return 0;
}
