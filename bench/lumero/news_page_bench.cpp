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
// the many elements open, one-cell tables nested, line breaks).
// Each prints its time and its ratio to the baseline; the aim is that every
// page is shown within about a second on a developer's machine.
//   news_page_bench [--short]   (short: one turn)
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "forms/news_document.h"
#include "logic/news/news_html.h"
#include "logic/news/news_page.h"
#include "ordinary_news_page.h"
#include "short_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 760;
constexpr std::size_t kCap = lumero::NewsPage::kMaxBytes;

// Repeats unit until the page would pass the cap.
QString Fill(const QString& head, const QString& unit, const QString& tail = {}) {
  QString page = head;
  const qsizetype room = static_cast<qsizetype>(kCap) - head.size() - tail.size();
  page.reserve(room + head.size() + tail.size());
  while (page.size() + unit.size() <= room + head.size()) page += unit;
  return page + tail;
}

QString U(char32_t c) { return QString::fromUcs4(&c, 1); }

// The letters taken in turn, characters characters long.
QString InTurn(const std::vector<char32_t>& letters, int characters) {
  QString text;
  for (int i = 0; text.size() < characters; ++i) text += U(letters[static_cast<std::size_t>(i) % letters.size()]);
  return text;
}

// Letters of 24 scripts.
const std::vector<char32_t> kScripts = {'a',    0x431,  0x3B1,  0x628,  0x5D0,  0x915,  0xE01,  0x4E2D,
                                        0x10D0, 0x531,  0x710,  0x780,  0x985,  0xA05,  0xA85,  0xB05,
                                        0xB83,  0xC05,  0xC85,  0xD05,  0xD85,  0x1780, 0xF40,  0x1000};

struct Page {
  const char* what;
  std::function<QString()> make;
  double ms = 0;
  double boundMs = 0;  // of it, the bounding alone
  qsizetype shown = 0;  // characters handed to the document
};

std::vector<Page>& Pages() {
  static std::vector<Page> pages = {
      {"ordinary news page, about 100 KB (baseline)", lumero::test::OrdinaryNewsPage},
      {"20 nested tables, 366 bytes",
       [] { return QString(QStringLiteral("<table><tr><td>")).repeated(20) + QStringLiteral("x"); }},
      {"32 nested tables",
       [] { return QString(QStringLiteral("<table><tr><td>")).repeated(32) + QStringLiteral("x"); }},
      {"nested lists, 4 MB", [] { return Fill({}, QStringLiteral("<ul><li>")); }},
      {"nested quotes, 4 MB", [] { return Fill({}, QStringLiteral("<blockquote>")); }},
      {"nested divisions, 4 MB", [] { return Fill({}, QStringLiteral("<div>x")); }},
      {"unclosed bold, 4 MB", [] { return Fill({}, QStringLiteral("<b>")); }},
      {"one list of items, 4 MB", [] { return Fill(QStringLiteral("<ul>"), QStringLiteral("<li>item")); }},
      {"paragraphs, 4 MB", [] { return Fill({}, QStringLiteral("<p>paragraph</p>")); }},
      {"line breaks, 4 MB", [] { return Fill({}, QStringLiteral("line<br>")); }},
      {"text in 2 nested tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table><tr><td>")).repeated(2), QStringLiteral("word ")); }},
      {"text in 3 nested narrow tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table width=1><tr><td>")).repeated(3), QStringLiteral("w ")); }},
      {"one word in 3 nested narrow tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table width=1><tr><td width=1>")).repeated(3), QStringLiteral("w")); }},
      {"table rows, 4 MB",
       [] { return Fill(QStringLiteral("<table>"), QStringLiteral("<tr><td>a</td><td>b</td></tr>")); }},
      {"one row of cells, 4 MB", [] { return Fill(QStringLiteral("<table><tr>"), QStringLiteral("<td>c</td>")); }},
      {"huge margins", [] { return Fill({}, QStringLiteral("<p style=\"margin-top:100000px\">x</p>")); }},
      {"huge fonts",
       [] { return Fill(QStringLiteral("<span style=\"font-size:100000px\">"), QStringLiteral("x ")); }},
      {"huge cell padding, 69 bytes",
       [] { return QStringLiteral("<table cellpadding=100000000 border=100000000><tr><td>x</td></tr></table>"); }},
      {"huge column spans", [] { return Fill(QStringLiteral("<table>"), QStringLiteral("<tr><td colspan=1000000>c")); }},
      {"tall pictures", [] { return Fill({}, QStringLiteral("<img height=100000 width=100000>")); }},
      {"preformatted lines, 4 MB", [] { return Fill(QStringLiteral("<pre>"), QStringLiteral("x\n")); }},
      {"preformatted lines in 3 nested tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table><tr><td>")).repeated(3) + QStringLiteral("<pre>"), QStringLiteral("x\n")); }},
      {"style sheet of huge sizes",
       [] { return Fill(QStringLiteral("<style>"), QStringLiteral("p{margin:99999em}"), QStringLiteral("</style><p>x")); }},
      {"unended tag, 4 MB", [] { return Fill(QStringLiteral("<p title=\""), QStringLiteral("<b>")); }},
      {"cell padding 1e8, 87 bytes",
       [] { return QStringLiteral("<table cellpadding=1e8 cellspacing=1e8 border=1e8><tr><td>x</td></tr></table>"); }},
      {"cell padding 1e8 as character references",
       [] {
         return QStringLiteral("<table cellpadding='&#49;&#48;&#48;&#48;&#48;&#48;&#48;&#48;&#48;' "
                               "width='&#x31;&#x65;&#x38;'><tr><td>x</td></tr></table>");
       }},
      {"style sheet padding 1e8px, 103 bytes",
       [] { return QStringLiteral("<style>td{padding:1e8px}</style><table><tr><td>x</td><td>y</td></tr></table>"); }},
      {"font size 1e4pt",
       [] {
         return QStringLiteral("<style>*{font-size:1e4pt}</style><p style=\"font-size:1e4pt\">") +
                QStringLiteral("words ").repeated(1000);
       }},
      {"row and column spans of 50, 50 rows",
       [] { return QStringLiteral("<table>") + QStringLiteral("<tr><td colspan=50 rowspan=50>c").repeated(50); }},
      {"row and column spans of 50, 4 MB",
       [] { return Fill(QStringLiteral("<table>"), QStringLiteral("<tr><td colspan=50 rowspan=50>c")); }},
      {"row spans in nested tables, 4 MB",
       [] {
         return Fill(QString(QStringLiteral("<table><tr><td>")).repeated(2) + QStringLiteral("<table>"),
                     QStringLiteral("<tr><td rowspan=50>a<td colspan=50>b"));
       }},
      {"tables and text between row-spanning cells, 4 MB",
       [] { return Fill({}, QStringLiteral("<table>;<tr><td rowspan=50>c<tr><td colspan=50 rowspan=50>c<tr>x")); }},
      {"selectors times elements, 55 KB",
       [] {
         return QStringLiteral("<style>") + QStringLiteral("*,").repeated(9000) + QStringLiteral("*{color:red}</style>") +
                QStringLiteral("<b></b>").repeated(5000);
       }},
      {"selectors times elements, 4 MB",
       [] {
         const QString sheet = QStringLiteral("<style>") + QStringLiteral("* b,").repeated(500000) +
                               QStringLiteral("*{color:red}</style>");
         return Fill(sheet, QStringLiteral("<b>x</b>"));
       }},
      {"a letter and 99,000 marks in a cell, 198 KB",
       [] { return QStringLiteral("<!--NEWS--><table><tr><td>a") + QString(99000, QChar(0x301)); }},
      {"an Arabic letter, a line break and 99,000 marks",
       [] { return QStringLiteral("<p>") + U(0x627) + QStringLiteral("<br>") + QString(99000, QChar(0x64B)); }},
      {"marks and joiners in turn after a letter",
       [] { return QStringLiteral("<p>") + U(0x5D0) + InTurn({0x200B, 0x5B0, 0x34F, 0x5B0}, 99000); }},
      {"letters of 24 scripts in turn in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn(kScripts, 99000); }},
      {"letters of 24 scripts in turn, 4 MB",
       [] { return Fill(QStringLiteral("<p>"), InTurn(kScripts, 24)); }},
      {"left-to-right and right-to-left letters in turn in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn({'a', 0x5D0}, 99000); }},
      {"direction isolates and marks in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn({0x2067, 'a', 0x2069, 0x200E, 0x5D0, 0x200F}, 99000); }},
      {"direction embeddings nested",
       [] { return QStringLiteral("<p>") + InTurn({0x202B, 0x5D0, 0x202A, 'a', 0x202E, 'b', 0x202D}, 99000); }},
      {"direction marks as named references in a cell",
       [] { return Fill(QStringLiteral("<table><tr><td>"), QStringLiteral("&lrm;x&rlm;y")); }},
      {"emoji joined and with variation selectors in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn({0x1F468, 0x200D, 0x1F469, 0xFE0F, 0x1F3FD}, 99000); }},
      {"characters of many blocks",
       [] {
         QString text = QStringLiteral("<p>");
         for (int i = 0; i < 99000; ++i) text += U(0x100 + static_cast<char32_t>(i) * 97 % 0x2F000);
         return text;
       }},
      {"tabs in preformatted text in a cell",
       [] { return QStringLiteral("<table><tr><td><pre>") + InTurn({'\t', 'x'}, 99000); }},
      {"soft hyphens in a narrow cell",
       [] { return QStringLiteral("<table width=1><tr><td width=1>") + InTurn({'a', 0xAD}, 99000); }},
      {"end tags closing none of 128 open elements, 4 MB",
       [] { return Fill(QStringLiteral("<x>").repeated(128), QStringLiteral("</y>")); }},
      {"tables of one cell nested, 4 MB", [] { return Fill({}, QStringLiteral("<table><td>")); }},
      {"line breaks alone, 4 MB", [] { return Fill({}, QStringLiteral("<br>")); }},
  };
  return pages;
}

// Bounds, sets and lays out one page in the tab's document.
void Show(Page& page, const QString& html) {
  const auto start = Clock::now();
  const QString bounded = lumero::BoundedNewsHtml(html);
  const auto bound = Clock::now();
  lumero::NewsDocument document(nullptr);
  document.setHtml(bounded);
  document.setTextWidth(kWidth);
  benchmark::DoNotOptimize(document.documentLayout()->documentSize());
  page.ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  page.boundMs += std::chrono::duration<double, std::milli>(bound - start).count();
  page.shown = bounded.size();
}

void NewsPages(benchmark::State& state) {
  for (Page& page : Pages()) page.ms = page.boundMs = 0;
  for (auto _ : state)
    for (Page& page : Pages()) Show(page, page.make());
  for (Page& page : Pages()) {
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
  benchmark::RegisterBenchmark("NewsPages", NewsPages)->Unit(benchmark::kMillisecond)->Iterations(shortRun ? 1 : 2);
  benchmark::RunSpecifiedBenchmarks();
  const double baseline = Pages().front().ms;
  if (baseline > 0) {
    std::printf("\nNews page shown (bounded, set and laid out at %d px); ratio 1.00 = the ordinary page:\n", kWidth);
    std::printf("%-60s %12s %8s %14s %12s\n", "page", "shown in", "ratio", "of it bounding", "handed on");
    for (const Page& page : Pages())
      std::printf("%-60s %9.1f ms %8.2f %11.1f ms %9lld KB\n", page.what, page.ms, page.ms / baseline, page.boundMs,
                  static_cast<long long>(page.shown * 2 / 1024));
  }
  benchmark::Shutdown();
  return 0;
}
