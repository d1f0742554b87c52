// The bounds on a news page's structure: what the text document gets of
// ordinary pages (their text and layout) and of hostile ones (nested tables,
// deep nesting, long lists, wide tables, huge sizes, endless text).
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QTextTableCell>
#include <string>
#include <algorithm>
#include <random>
#include <set>

#include "forms/news_document.h"
#include "logic/news/news_html.h"
#include "news_markup_check.h"

namespace lumero {
namespace {

QString Repeated(const QString& unit, int times) { return unit.repeated(times); }

QString U(char32_t c) { return QString::fromUcs4(&c, 1); }

// Tables inside one another, at most, below frame.
int TableNesting(QTextFrame* frame) {
  int deepest = 0;
  for (QTextFrame* child : frame->childFrames())
    deepest = std::max(deepest, (qobject_cast<QTextTable*>(child) != nullptr ? 1 : 0) + TableNesting(child));
  return deepest;
}

int Tables(QTextFrame* frame) {
  int count = 0;
  for (QTextFrame* child : frame->childFrames()) count += (qobject_cast<QTextTable*>(child) != nullptr) + Tables(child);
  return count;
}

// Elements open inside one another, at most, in the filter's output (which
// ends every element it keeps but the void ones).
int Nesting(const QString& html) {
  static const QRegularExpression tag(QStringLiteral("<(/?)([a-z][a-z0-9:_.-]*)"));
  static const std::set<QString> empty = {"area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img",
                                          "input", "isindex", "keygen", "link", "meta", "param", "source", "track",
                                          "wbr"};
  int depth = 0, deepest = 0;
  for (auto match = tag.globalMatch(html); match.hasNext();) {
    const auto m = match.next();
    if (empty.count(m.captured(2)) != 0) continue;
    depth += m.captured(1).isEmpty() ? 1 : -1;
    deepest = std::max(deepest, depth);
  }
  EXPECT_EQ(depth, 0) << "every element kept is ended";
  return deepest;
}

// The page laid out in the News tab's document at the tab's width.
struct Shown {
  explicit Shown(const QString& html) : document(nullptr) {
    document.setHtml(html);
    document.setTextWidth(760);
    height = document.documentLayout()->documentSize().height();
  }
  QString Text() const { return document.toPlainText(); }
  NewsDocument document;
  qreal height = 0;
};

// What the document made of a page before laying it out: every table's grid
// and sizes, every cell's padding, every block's margins and every
// character's font within the bounds. Empty when they are, else what is not.
std::string BeyondTheBounds(const QTextDocument& document) {
  const auto large = [](qreal value, qreal most) { return !(value <= most); };
  std::vector<QTextFrame*> frames = {document.rootFrame()};
  while (!frames.empty()) {
    QTextFrame* frame = frames.back();
    frames.pop_back();
    for (QTextFrame* child : frame->childFrames()) frames.push_back(child);
    const QTextFrameFormat format = frame->frameFormat();
    for (const qreal size : {format.border(), format.padding(), format.leftMargin(), format.topMargin()})
      if (large(size, 4 * kMaxNewsSize)) return "a frame's border, padding or margin of " + std::to_string(size);
    const auto* table = qobject_cast<QTextTable*>(frame);
    if (table == nullptr) continue;
    if (table->rows() * table->columns() > kMaxNewsTableCells)
      return "a grid of " + std::to_string(table->rows()) + " x " + std::to_string(table->columns());
    const QTextTableFormat tableFormat = table->format();
    if (large(tableFormat.cellPadding(), kMaxNewsSize) || large(tableFormat.cellSpacing(), kMaxNewsSize))
      return "a cell padding of " + std::to_string(tableFormat.cellPadding());
    for (int row = 0; row < table->rows(); ++row)
      for (int column = 0; column < table->columns(); ++column) {
        const QTextTableCellFormat cell = table->cellAt(row, column).format().toTableCellFormat();
        for (const qreal size : {cell.leftPadding(), cell.topPadding(), cell.rightPadding(), cell.bottomPadding()})
          if (large(size, kMaxNewsSize)) return "a cell's padding of " + std::to_string(size);
      }
  }
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat format = block.blockFormat();
    for (const qreal size : {format.topMargin(), format.bottomMargin(), format.leftMargin(), format.rightMargin(),
                             format.textIndent()})
      if (large(size, 1000)) return "a block's margin of " + std::to_string(size);
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextCharFormat character = fragment.fragment().charFormat();
      if (large(character.font().pointSizeF(), 48) || large(character.font().pixelSize(), 64) ||
          large(character.property(QTextFormat::FontSizeAdjustment).toInt(), 4))
        return "a font of " + std::to_string(character.font().pointSizeF()) + " points";
    }
  }
  return {};
}

TEST(NewsHtml, AnOrdinaryPageKeepsItsTextTablesAndLists) {
  const QString pages[] = {
      QStringLiteral("<html>\r\n<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                     "<title>Новости</title></head>\r\n<body>\r\n<!--NEWS-->\r\n<h3>Новости</h3>\r\n"
                     "<p>Демонстрационный сервер брокера: история свечей, сделки и поиск инструментов.</p>\r\n"
                     "</body>\r\n</html>\r\n"),
      QStringLiteral("<html><head><style>p { color: rgb(200, 0, 0); margin: 4px } h3 { font-size: 14pt }</style>"
                     "</head><body bgcolor=#FFFFFF><table width=\"760\" cellpadding=4 border=0><tr>"
                     "<td width=200 valign=top><ul><li>Рынки<li>Тарифы<li><a href='/x?a=1&amp;b=2'>Связь</a></ul></td>"
                     "<td><h3>12.05 Новость</h3><p style=\"text-indent: 20px\">Торги &amp; сделки &lt;в 10:00&gt;."
                     "<br>Вторая строка<p>Абзац без конца<table border=1><tr><th>Код<th>Цена<tr><td>SBER<td>250"
                     "</table><ol><li>один</li><li>два</li></ol><dl><dt>Срок<dd>день</dl></td></tr></table>"
                     "<hr size=2><center><font color=red size=2>важно</font></center><img src=x.png width=40 "
                     "height=20 alt=\"картинка\"></body></html>"),
  };
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    const QString bounded = BoundedNewsHtml(page);
    const Shown original(page), shown(bounded);
    EXPECT_EQ(shown.Text().toStdString(), original.Text().toStdString());
    EXPECT_EQ(Tables(shown.document.rootFrame()), Tables(original.document.rootFrame()));
    EXPECT_EQ(TableNesting(shown.document.rootFrame()), TableNesting(original.document.rootFrame()));
    // The first page has no styling the document is not given: it is laid out the same.
    if (&page == &pages[0]) {
      EXPECT_NEAR(shown.height, original.height, 1.0);
    }
  }
}

// A few hundred bytes of nested tables: three levels stay, the text of every
// level stays in the innermost table kept.
TEST(NewsHtml, TablesInsideMoreThanThreeTablesAreFlattened) {
  for (const int levels : {4, 20, 32, 1000}) {
    SCOPED_TRACE(levels);
    QString page;
    for (int i = 1; i <= levels; ++i) page += QStringLiteral("<table><tr><td>L%1 ").arg(i);
    const Shown shown(BoundedNewsHtml(page));
    EXPECT_EQ(TableNesting(shown.document.rootFrame()), kMaxNewsTableNesting);
    for (const int level : {1, 3, 4, levels}) EXPECT_TRUE(shown.Text().contains(QStringLiteral("L%1 ").arg(level)));
    EXPECT_GT(shown.height, 0);
  }
}

TEST(NewsHtml, DeepNestingIsFlattenedAndItsTextKept) {
  const QString units[] = {QStringLiteral("<ul><li>"), QStringLiteral("<blockquote>"), QStringLiteral("<div>"),
                           QStringLiteral("<b>"), QStringLiteral("<span style=\"color:red\">"),
                           QStringLiteral("<ol><li>x"), QStringLiteral("<dl><dd>")};
  for (const QString& unit : units) {
    SCOPED_TRACE(unit.toStdString());
    const QString page = QStringLiteral("top ") + Repeated(unit, 20000) + QStringLiteral("bottom");
    const QString bounded = BoundedNewsHtml(page);
    EXPECT_LE(Nesting(bounded), kMaxNewsNesting);
    const Shown shown(bounded);
    EXPECT_TRUE(shown.Text().startsWith(QStringLiteral("top"))) << shown.Text().left(80).toStdString();
    EXPECT_TRUE(shown.Text().endsWith(QStringLiteral("bottom")));
  }
}

// One list of many items goes on as new lists of the bound each: every item
// is shown, with its bullet.
TEST(NewsHtml, ALongListGoesOnAsNewLists) {
  for (const bool ended : {false, true}) {
    QString page = QStringLiteral("<ul class=news type=SQUARE>");
    for (int i = 0; i < 1000; ++i) page += QStringLiteral("<li>item%1").arg(i) + (ended ? QStringLiteral("</li>") : "");
    const QString bounded = BoundedNewsHtml(page + QStringLiteral("</ul><p>after"));
    EXPECT_EQ(bounded.count(QStringLiteral("<ul type=\"square\">")), 1000 / kMaxNewsListItems);
    const Shown shown(bounded);
    int items = 0;
    for (QTextBlock block = shown.document.begin(); block.isValid(); block = block.next())
      if (block.textList() != nullptr) ++items;
    EXPECT_EQ(items, 1000);
    EXPECT_TRUE(shown.Text().contains(QStringLiteral("item999")));
    EXPECT_TRUE(shown.Text().endsWith(QStringLiteral("after")));
  }
}

TEST(NewsHtml, ATableOfTooManyCellsIsClosedAndTheRestFollowsAsText) {
  QString page = QStringLiteral("<table><tr>");
  for (int i = 0; i < 3000; ++i) page += QStringLiteral("<td>c%1</td>").arg(i);
  const Shown shown(BoundedNewsHtml(page + QStringLiteral("</tr></table><p>after")));
  const QList<QTextFrame*> frames = shown.document.rootFrame()->childFrames();
  ASSERT_EQ(frames.size(), 1);
  const auto* table = qobject_cast<QTextTable*>(frames.front());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows() * table->columns(), kMaxNewsTableCells);
  EXPECT_TRUE(shown.Text().contains(QStringLiteral("c2999")));
  EXPECT_TRUE(shown.Text().endsWith(QStringLiteral("after")));
}

// The document is given only attributes this program computed: a number
// read as HTML reads it and held within its bound, written in plain decimals
// (so neither an exponent nor character references reach the document), a
// colour as #rrggbb, a keyword of a fixed set; nothing else of the page's
// attributes, no style attribute, no style sheet, no link.
TEST(NewsHtml, AttributesAreComputedNeverCopied) {
  const struct {
    const char* page;
    const char* handed;
  } cases[] = {
      {"<table cellpadding=1e8 cellspacing=1E8 border=1e8><tr><td>x</td></tr></table>",
       "<table border=\"1\" cellpadding=\"1\" cellspacing=\"1\"><tr><td>x</td></tr></table>"},
      {"<table cellpadding='&#49;&#48;&#48;&#48;&#48;&#48;&#48;&#48;&#48;' width='&#x31;&#x65;&#x38;%'><tr><td>x</table>",
       "<table width=\"1\" cellpadding=\"100\"><tr><td>x</td></tr></table>"},
      {"<table cellpadding=100000000 border=100000000 width=100%><tr><td colspan=1000000 rowspan=70>x</td></tr>"
       "</table>",
       "<table width=\"100%\" border=\"100\" cellpadding=\"100\"><tr><td colspan=\"50\" rowspan=\"50\">x</td></tr>"
       "</table>"},
      {"<table width=5000.7px align=CENTER bgcolor=#ABC><tr valign=Top bgcolor=navy><td width=33.3% align=justify "
       "valign=baseline bgcolor=#12345>x",
       "<table align=\"center\" width=\"2000\" bgcolor=\"#aabbcc\"><tr valign=\"top\" bgcolor=\"#000080\">"
       "<td align=\"justify\" width=\"33%\">x</td></tr></table>"},
      {"<p style=\"margin-top:100000px\" class=c id=i title=t onclick=\"x()\" align=\"&#99;enter\">x</p>",
       "<p align=\"center\">x</p>"},
      {"<style>td{padding:1e8px}</style><p>x", "<p>x</p>"},
      {"<style>*,*,*{color:red}</style><b>x</b>", "<b>x</b>"},
      {"<span style=\"font-size:1e4pt\">x</span>", "x"},
      {"<img src=\"a.png\" width=1000000 height=99999 alt=a style=\"width:9in\">",
       "<img width=\"2000\" height=\"100\">"},
      {"<img width=50% height=1e4>", "<img height=\"1\">"},
      {"<font size=1e4 face=\"Arial\" color=red>a</font><font size=+9>b</font><font size=-2>c</font>"
       "<font size=x color=\"rgb(1,2,3)\">d</font>",
       "<font size=\"1\" color=\"#ff0000\">a</font><font size=\"7\">b</font><font size=\"1\">c</font><font>d</font>"},
      {"<a href=\"http://x/\" name=n>link</a> <ol type=I start=5><li>a</ol><ul type=\"DISC\"><li>b</ul>"
       "<ol type=square><li>c</ol>",
       "link <ol type=\"I\"><li>a</li></ol><ul type=\"disc\"><li>b</li></ul><ol><li>c</li></ol>"},
      {"<hr width=150% size=9 noshade><h2 align=right dir=rtl>x</h2>",
       "<hr width=\"100%\"><h2 align=\"right\">x</h2>"},
      // Elements the document would read more of than is given are written as ones it reads plainly, or left out.
      {"<section><nav>a</nav><article>b</article></section><menu><li>c</menu><strike>d</strike><mark>e</mark>"
       "<blink>f</blink><o:p>g</o:p>",
       "<div><div>a</div><div>b</div></div><ul><li>c</li></ul><s>d</s>efg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(BoundedNewsHtml(QString::fromUtf8(c.page)).toStdString(), c.handed);
  }
}

TEST(NewsHtml, ScriptsCommentsBrokenTagsAndStrayBracketsNeverOpenAnything) {
  const struct {
    const char* page;
    const char* handed;
  } cases[] = {
      {"<p>a<script>document.write('<table>')</script>b</p>", "<p>ab</p>"},
      {"a<!-- <table> -->b<!DOCTYPE html><?xml x?>c", "abc"},
      {"a < b <3 </ x>", "a &lt; b &lt;3 "},
      {"<p>a</p><p title=\"x<table><tr><td>", "<p>a</p>&lt;p title=\"x&lt;table>&lt;tr>&lt;td>"},
      {"<a<b>x</a<b><p o\"n=1>y", "x<p>y</p>"},
      {"<title>a<b>c</title>d", "d"},
      {"<textarea>a<b>c</textarea><xmp><p></xmp>", "a&lt;b>c&lt;p>"},
      {"<TABLE><TR><TD>x</TD></TR></TABLE>", "<table><tr><td>x</td></tr></table>"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundedNewsHtml(QString::fromUtf8(c.page)).toStdString(), c.handed);
}

// Text reaches the document as its characters: a numeric reference decoded
// here (a paragraph separator, a zero or a surrogate never), a named one of a
// name's shape as written, any other '&' escaped.
TEST(NewsHtml, TextIsHandedOnAsItsCharacters) {
  const struct {
    const char* page;
    const char* handed;
  } cases[] = {
      {"a&#49;&#x32;&#X33;b", "a123b"},
      {"&#60;p&#62; &#38;", "&lt;p> &amp;"},
      {"&amp; &lt; &nbsp; &copy; &unknown;", "&amp; &lt; &nbsp; &copy; &unknown;"},
      {"&#8233;x&#0;&#xD800;&#x110000;&#1;", " x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a & b &#; &#x; &amp &1; AT&T", "a &amp; b &amp;#; &amp;#x; &amp;amp &amp;1; AT&amp;T"},
      {"\xE2\x80\xA9", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(BoundedNewsHtml(QString::fromUtf8(c.page)).toStdString(), c.handed);
  }
}

// The families of pages the document reads more of than the filter used to
// recognise, each of which held the program for seconds or for good: numbers
// in other spellings (an exponent, character references, in attributes and in
// style sheets), spans that multiply a table's grid, style-sheet selectors that
// multiply with the elements. The document is given only what the program
// wrote, and what it makes of that stays within the bounds before anything
// is laid out.
TEST(NewsHtml, PagesTheDocumentWouldReadMoreOfStayWithinTheBounds) {
  const QString spans = QStringLiteral("<tr><td colspan=50 rowspan=50>c");
  const QString pages[] = {
      QStringLiteral("<html><body><table cellpadding=1e8><tr><td>x</td></tr></table></body></html>"),
      QStringLiteral("<table cellspacing=1e8 border=1e8 width=1e8><tr><td>x</td></tr></table>"),
      QStringLiteral("<table cellpadding='&#49;&#48;&#48;&#48;&#48;&#48;&#48;&#48;&#48;'><tr><td>x</td></tr></table>"),
      QStringLiteral("<style>td{padding:1e8px}</style><table><tr><td>x</td><td>y</td></tr></table>"),
      QStringLiteral("<style>p{font-size:1e4pt}</style><p>x<span style=\"font-size:1e4pt\">y</span></p>"),
      QStringLiteral("<p style=\"margin-left:1e8px;text-indent:1e8px\">x</p>"),
      QStringLiteral("<table>") + spans.repeated(50),
      QStringLiteral("<table>") + spans.repeated(1000),
      QStringLiteral("<table><tr>") + QStringLiteral("<td rowspan=50>r").repeated(40) +
          QStringLiteral("<tr><td>c").repeated(60),
      QStringLiteral("<style>") + QStringLiteral("*,").repeated(500) + QStringLiteral("*{color:red}</style>") +
          QStringLiteral("<b></b>").repeated(500),
      // Found by the layout fuzz target: text and tables between the cells of row-spanning tables.
      QStringLiteral("<table>;>cc<tr><td rowspan=50>c<tr><td colspan=50>c<tr><td colspan=50 rowspan=50>c<tr>x"
                     "<tr><td colspan=50 rowspan=50>cc<tr>")
          .repeated(3),
  };
  for (const QString& page : pages) {
    SCOPED_TRACE(page.left(120).toStdString());
    const QString handed = BoundedNewsHtml(page);
    // Checked before the document is given it: a document of the page as the filter used to hand it on is laid
    // out as it is made, and that never ended.
    ASSERT_EQ(test::NotOfTheWhitelist(handed).toStdString(), "");
    NewsDocument document(nullptr);
    document.setHtml(handed);
    ASSERT_EQ(BeyondTheBounds(document), "");
    document.setTextWidth(760);
    const QSizeF size = document.documentLayout()->documentSize();
    EXPECT_LE(size.width(), 2 * kMaxNewsWidth);
    EXPECT_GT(size.height(), 0);
    // Every text is shown: the page without its style sheets and tags.
    static const QRegularExpression markup(QStringLiteral("<style>.*?</style>|<[^>]*>"));
    const QString text = QString(page).remove(markup);
    for (const QChar c : {u'x', u'c', u'r', u'y'}) EXPECT_EQ(document.toPlainText().count(c), text.count(c)) << int(c.unicode());
  }
}

// A grid of spans is held so that its rows times its widest row stay within
// the bound; every cell's text is shown, those past the bound after the table.
TEST(NewsHtml, SpansAreHeldSoThatTheGridStaysWithinTheBound) {
  const Shown shown(BoundedNewsHtml(QStringLiteral("<table>") +
                                    QStringLiteral("<tr><td colspan=50 rowspan=50>c").repeated(1000) +
                                    QStringLiteral("</table><p>after")));
  const QList<QTextFrame*> frames = shown.document.rootFrame()->childFrames();
  ASSERT_EQ(frames.size(), 1);
  const auto* table = qobject_cast<QTextTable*>(frames.front());
  ASSERT_NE(table, nullptr);
  EXPECT_LE(table->rows() * table->columns(), kMaxNewsTableCells);
  EXPECT_GE(table->rows() * table->columns(), kMaxNewsTableCells / 2);
  EXPECT_EQ(shown.Text().count(u'c'), 1000);
  EXPECT_TRUE(shown.Text().endsWith(QStringLiteral("after")));

  // A cell outside a row is given one, so that the grid is the one counted;
  // what stands between the cells is given one of its own.
  EXPECT_EQ(BoundedNewsHtml(QStringLiteral("<table><td>a<td>b</table>")).toStdString(),
            "<table><tr><td>a</td><td>b</td></tr></table>");
  EXPECT_EQ(BoundedNewsHtml(QStringLiteral("<table>text<tr><td>a</td></tr> <b>bold</b><table><tr><td>n</td></tr>"
                                           "</table></table>"))
                .toStdString(),
            "<table><tr><td>text</td></tr><tr><td>a</td></tr> <tr><td><b>bold</b><table><tr><td>n</td></tr></table>"
            "</td></tr></table>");
  // Each part of a table stands where it belongs: a section or a caption in the table, a cell in a row.
  EXPECT_EQ(BoundedNewsHtml(QStringLiteral("<table><tr><td>a<tbody><td>b<caption>c<td>d</table>")).toStdString(),
            "<table><tr><td>a</td></tr><tbody><tr><td>b</td></tr></tbody><caption>c</caption><tr><td>d</td></tr>"
            "</table>");
}

// Text inside tables is laid out again for each table around it: past its
// budget the tables end and the rest of the text follows them. A line of
// preformatted text is a block of the document: past the budget of blocks the
// rest of the lines are joined.
TEST(NewsHtml, TextInNestedTablesAndPreformattedLinesAreBounded) {
  const QString words = QStringLiteral("word ").repeated(15000);
  const Shown nested(BoundedNewsHtml(QStringLiteral("<table><tr><td>").repeated(3) + words +
                                     QStringLiteral("</td></tr></table>").repeated(3) + QStringLiteral("<p>after")));
  EXPECT_EQ(nested.Text().count(QStringLiteral("word")), 15000);
  EXPECT_TRUE(nested.Text().endsWith(QStringLiteral("after")));
  QTextFrame* innermost = nested.document.rootFrame();
  while (!innermost->childFrames().isEmpty()) innermost = innermost->childFrames().front();
  ASSERT_EQ(TableNesting(nested.document.rootFrame()), kMaxNewsTableNesting);
  const int inside = innermost->lastPosition() - innermost->firstPosition();
  EXPECT_LE(inside, kMaxNewsTableText / 8 + 10);
  EXPECT_GE(inside, kMaxNewsTableText / 8 - 10);

  // A line break is one as a character or as a reference to it.
  for (const QString& line : {QStringLiteral("x\n"), QStringLiteral("x&#10;"), QStringLiteral("x&#X0A;")})
    for (const QString& around : {QString(), QStringLiteral("<table><tr><td>").repeated(3)}) {
      SCOPED_TRACE((around + line).toStdString());
      const Shown lines(BoundedNewsHtml(around + QStringLiteral("<pre>") + line.repeated(12000)));
      EXPECT_EQ(lines.Text().count(u'x'), 12000);
      EXPECT_LE(lines.document.blockCount(), kMaxNewsBlocks + 10);
      EXPECT_GE(lines.document.blockCount(), kMaxNewsBlocks / 8);
    }
}

// Past the budget of blocks their tags go, their text stays; past the text
// bound the page ends.
TEST(NewsHtml, BlocksPastTheBudgetLoseTheirTagsAndTextPastItsBoundIsCut) {
  const QString paragraphs = Repeated(QStringLiteral("<p>x</p>"), 20000);
  const QString bounded = BoundedNewsHtml(paragraphs);
  EXPECT_LE(bounded.count(QStringLiteral("<p>")), kMaxNewsBlocks);
  EXPECT_EQ(Shown(bounded).Text().count(u'x'), 20000);

  const QString text = Repeated(QStringLiteral("<div><b>word</b> "), 100000);
  const QString cut = BoundedNewsHtml(text);
  EXPECT_LE(Nesting(cut), kMaxNewsNesting);
  const Shown shown(cut);
  EXPECT_LE(shown.Text().size(), kMaxNewsText);
  EXPECT_GT(shown.Text().size(), kMaxNewsText / 2);
  EXPECT_TRUE(shown.Text().startsWith(QStringLiteral("word")));
}

// Every tag costs a look over the open elements: past the page's tags they are
// left out, the elements open stay open, and the text goes on.
TEST(NewsHtml, TagsPastTheBoundAreLeftOutAndTheTextGoesOn) {
  const QString page = QStringLiteral("<b>") + Repeated(QStringLiteral("<i>x </i>"), kMaxNewsTags / 2) +
                       QStringLiteral("<u>tail</u> end</b>");
  const QString bounded = BoundedNewsHtml(page);
  EXPECT_LE(bounded.count(QStringLiteral("<i>")), kMaxNewsTags / 2);
  EXPECT_FALSE(bounded.contains(QStringLiteral("<u>")));
  const QString text = Shown(bounded).Text();
  EXPECT_TRUE(text.endsWith(QStringLiteral("x tail end"))) << text.right(40).toStdString();
  EXPECT_EQ(text.count(u'x'), kMaxNewsTags / 2);
}

// A word longer than the bound (in a narrow cell each of its characters is a
// line, each line looked for to the word's end) may break after every
// kMaxNewsWord characters, with a zero-width space, never inside an entity
// and across inline tags too; the text shown is the same but for the breaks.
TEST(NewsHtml, ALongWordMayBreakAfterEveryHundredCharacters) {
  ASSERT_EQ(kMaxNewsWord, 100);
  const QString zw(QChar(0x200B));
  const auto w = [](int n) { return QString(n, u'w'); };
  const struct {
    QString page, handedOn;
  } cases[] = {
      {w(250), w(100) + zw + w(100) + zw + w(50)},
      {w(99) + u' ' + w(99), w(99) + u' ' + w(99)},
      {w(98) + QStringLiteral("&amp;x"), w(98) + QStringLiteral("&amp;x") + zw},
      {w(99) + QStringLiteral("&#1103;") + w(5), w(99) + QStringLiteral("я") + zw + w(5)},
      {QStringLiteral("<b>") + w(60) + QStringLiteral("</b>") + w(60),
       QStringLiteral("<b>") + w(60) + QStringLiteral("</b>") + w(40) + zw + w(20)},
      {QStringLiteral("<p title=\"") + w(120), QStringLiteral("&lt;p title=\"") + w(93) + zw + w(27)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.toStdString());
    EXPECT_EQ(BoundedNewsHtml(c.page).toStdString(), c.handedOn.toStdString());
  }
  const QString narrow = Repeated(QStringLiteral("<table width=1><tr><td width=1>"), 3) + w(1000) +
                         QStringLiteral(" &amp;&amp;&amp; ") + w(300);
  EXPECT_EQ(Shown(BoundedNewsHtml(narrow)).Text().remove(QChar(0x200B)), Shown(narrow).Text());
}

// A row of characters that extend the one before them (marks, format
// characters, unassigned ones) makes the shaper look back over the whole row
// for each: past 30 in a row the rest of the row is left out, whatever the
// base, wherever the row stands, however its characters are written. A base
// (a letter, a blank) begins a new row.
TEST(NewsHtml, ARowOfMarksLosesItsTailPastThirty) {
  ASSERT_EQ(kMaxNewsNonStarters, 30);
  const QString acute = U(0x301);
  const struct {
    QString page;
    int kept;  // acute accents, or the row's own mark
    QString mark;
  } cases[] = {
      {QStringLiteral("<!--NEWS--><table><tr><td>a") + acute.repeated(99000), 30, acute},
      {QStringLiteral("<p>a") + acute.repeated(99000), 30, acute},
      {QStringLiteral("<pre>a") + acute.repeated(5000), 30, acute},
      {QStringLiteral("<ul><li>a") + acute.repeated(5000), 30, acute},
      // Neither a line break nor a tag is a base.
      {QStringLiteral("<p>a<br>") + acute.repeated(5000), 30, acute},
      {QStringLiteral("<p>a<b>") + acute.repeated(20) + QStringLiteral("</b><i>") + acute.repeated(20), 30, acute},
      {QStringLiteral("<p>a") + QStringLiteral("&#769;").repeated(5000), 30, acute},
      {QStringLiteral("<p>a") + QStringLiteral("&#x301;").repeated(5000), 30, acute},
      // Marks of every kind, after bases of other scripts.
      {U(0x627) + U(0x64B).repeated(5000), 30, U(0x64B)},  // Arabic fathatan
      {U(0x5D0) + U(0x5B0).repeated(5000), 30, U(0x5B0)},  // Hebrew sheva
      {U(0x915) + U(0x93E).repeated(5000), 30, U(0x93E)},  // a Devanagari vowel sign, spacing, of class 0
      {U(0xE01) + U(0xE31).repeated(5000), 30, U(0xE31)},  // a Thai vowel mark of class 0
      {U(0x4E2D) + acute.repeated(5000), 30, acute},
      {U(0x1F600) + acute.repeated(5000), 30, acute},
      {QStringLiteral("a") + U(0x20DD).repeated(5000), 30, U(0x20DD)},  // enclosing
      {QStringLiteral("a") + U(0xFE0F).repeated(5000), 30, U(0xFE0F)},  // variation selector
      {QStringLiteral("a") + U(0x200D).repeated(5000), 30, U(0x200D)},  // joiner
      {QStringLiteral("a") + U(0x202E).repeated(5000), 30, U(0x202E)},  // direction override
      // Characters the shaper passes over when it looks for the base count too.
      {QStringLiteral("a") + (U(0x200B) + acute).repeated(5000), 15, acute},
      {QStringLiteral("a") + (U(0x34F) + acute).repeated(5000), 15, acute},  // the grapheme joiner
      {QStringLiteral("a") + (U(0x2065) + acute).repeated(5000), 15, acute},  // unassigned
      // Each base begins a row of its own.
      {(QStringLiteral("a") + acute.repeated(30)).repeated(100), 3000, acute},
      {QStringLiteral("a") + acute.repeated(40) + QStringLiteral(" ") + acute.repeated(40), 60, acute},
      {QStringLiteral("<pre>a") + acute.repeated(40) + QStringLiteral("\n") + acute.repeated(40), 60, acute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.left(40).toStdString());
    const QString bounded = BoundedNewsHtml(c.page);
    EXPECT_EQ(bounded.count(c.mark), c.kept);
    EXPECT_EQ(test::NotOfTheWhitelist(bounded).toStdString(), "");
  }
  // Text as people write it keeps its marks.
  const QString written = QStringLiteral("Tie") + U(0x302) + U(0x301) + QStringLiteral("ng Vie") + U(0x323) + U(0x302) +
                          QStringLiteral("t, ") + U(0x915) + U(0x94D) + U(0x937) + U(0x93F) + QStringLiteral(", ") +
                          U(0x5E9) + U(0x5C1) + U(0x5B8) + U(0x5DC) + U(0x5D5) + U(0x5B9) + U(0x5DD) +
                          QStringLiteral(", &#x1F44D;&#x1F3FD;");
  EXPECT_EQ(BoundedNewsHtml(written), QString(written).replace(QStringLiteral("&#x1F44D;&#x1F3FD;"),
                                                               U(0x1F44D) + U(0x1F3FD)));
  // The example page is laid out with its letter and the marks kept.
  const Shown shown(BoundedNewsHtml(cases[0].page));
  EXPECT_EQ(shown.Text().trimmed(), QStringLiteral("a") + acute.repeated(30));
}

// Each script of the page's characters makes the document look for fonts
// that have it: characters of a script past the page's first six are shown
// as U+FFFD. Characters of no script of their own (digits, punctuation,
// symbols, emoji, marks) are shown as they are.
TEST(NewsHtml, CharactersOfScriptsPastThePagesFirstSixShowAsReplacementCharacters) {
  ASSERT_EQ(kMaxNewsScripts, 6);
  // Latin, Cyrillic, Greek, Arabic, Hebrew, Devanagari; then Thai, Han, Georgian, Armenian.
  const QString letters[] = {QStringLiteral("a"), U(0x431), U(0x3B1), U(0x628), U(0x5D0), U(0x915),
                             U(0xE01),            U(0x4E2D), U(0x10D0), U(0x531)};
  QString page = QStringLiteral("<p>");
  for (int turn = 0; turn < 3; ++turn)
    for (const QString& letter : letters) page += letter + QStringLiteral(" 1,") + U(0x1F600) + U(0x20BD) + U(0x301) + u' ';
  page += U(0x928) + U(0x93F) + u' ' + U(0xE01) + U(0xE34);  // a sign of a kept script, one of a script past them
  const QString bounded = BoundedNewsHtml(page);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(bounded.count(letters[i]), i < 6 ? 3 : 0) << i;
  EXPECT_EQ(bounded.count(QChar(QChar::ReplacementCharacter)), 4 * 3 + 2);
  EXPECT_EQ(bounded.count(U(0x1F600)), 30);
  EXPECT_EQ(bounded.count(QStringLiteral(" 1,")), 30);
  EXPECT_EQ(bounded.count(U(0x301)), 30);
  EXPECT_EQ(bounded.count(U(0x20BD)), 30);
  EXPECT_TRUE(bounded.endsWith(U(0x928) + U(0x93F) + QStringLiteral(" ") + QString(2, QChar(QChar::ReplacementCharacter)) +
                               QStringLiteral("</p>")));

  // A page of six scripts is shown as written.
  const QString six = QStringLiteral("<p>Акции Sberbank, индекс &#931; и &#x3B2;; ") + U(0x5E9) + U(0x5DC) + U(0x5D5) +
                      U(0x5DD) + QStringLiteral(", ") + U(0x633) + U(0x644) + U(0x627) + U(0x645) +
                      QStringLiteral(", ") + U(0x6771) + U(0x4EAC) + QStringLiteral("</p>");
  EXPECT_EQ(BoundedNewsHtml(six), QString(six).replace(QStringLiteral("&#931;"), U(0x3A3)).replace(QStringLiteral("&#x3B2;"), U(0x3B2)));
}

// Each run of script or of direction is shaped on its own, each as it is laid
// out for every table around it: past the page's budget of runs the page ends,
// its elements ended. Text of one script and direction is one run however
// long; a number after left-to-right text and a tab outside preformatted text
// begin none.
TEST(NewsHtml, ThePageEndsWhereItsRunsOfScriptAndDirectionAreUsedUp) {
  const QString cell = QStringLiteral("<table><tr><td>");
  const struct {
    QString around;
    QString unit;
    QString counted;  // what of the unit is counted in the output
    int runs;         // each unit begins
    int weight;
  } ending[] = {
      {QStringLiteral("<p>"), QStringLiteral("a") + U(0x431), U(0x431), 2, 1},  // Latin and Cyrillic in turn
      {cell, QStringLiteral("a") + U(0x431), U(0x431), 2, 2},
      {cell.repeated(3), QStringLiteral("a") + U(0x431), U(0x431), 2, 8},
      {QStringLiteral("<p>"), QStringLiteral("a") + U(0x5D0), U(0x5D0), 2, 1},  // left-to-right and right-to-left
      {cell, U(0x5D0) + QStringLiteral("1"), U(0x5D0), 2, 2},                    // a number after right-to-left text
      {QStringLiteral("<p>"), U(0x628) + U(0x661), U(0x628), 2, 1},              // an Arabic number
      {QStringLiteral("<p>"), U(0x2067) + QStringLiteral("a") + U(0x2069), U(0x2067), 2, 1},  // isolates
      {QStringLiteral("<p>"), U(0x202B) + QStringLiteral("b") + U(0x202C), U(0x202B), 2, 1},  // embeddings
      // Direction marks, and a change of script after each.
      {cell, U(0x200E) + QStringLiteral("a") + U(0x200F) + U(0x5D0), U(0x200F), 4, 2},
      {cell, QStringLiteral("&lrm;x&rlm;y"), QStringLiteral("&rlm;"), 2, 2},  // named as references
      {cell, QStringLiteral("&laquo;x"), QStringLiteral("&laquo;"), 1, 2},
      {QStringLiteral("<pre>"), QStringLiteral("\tx"), QStringLiteral("\t"), 1, 1},
  };
  for (const auto& c : ending) {
    SCOPED_TRACE((c.around + c.unit).toStdString());
    const int fit = kMaxNewsRuns / (c.runs * c.weight);
    const QString bounded = BoundedNewsHtml(c.around + c.unit.repeated(fit * 3) + QStringLiteral("<p>after"));
    EXPECT_FALSE(bounded.contains(QStringLiteral("after")));
    EXPECT_GE(bounded.count(c.counted), fit - 1);
    EXPECT_LE(bounded.count(c.counted), fit + 1);
    EXPECT_EQ(test::NotOfTheWhitelist(bounded).toStdString(), "");
  }

  const QString whole[] = {
      QStringLiteral("<p>") + QStringLiteral("a1 ").repeated(30000),
      cell + QStringLiteral("слово ").repeated(15000),
      QStringLiteral("<p>") + QStringLiteral("\tx").repeated(40000),
      // A long page of Russian with English names, numbers and named quotes, in a layout table.
      cell + QStringLiteral("<p>Акции &laquo;Sberbank&raquo; (SBER) выросли на 2,5% &mdash; MOEX, 10:00.</p>")
                 .repeated(1000),
  };
  for (const QString& page : whole) {
    SCOPED_TRACE(page.left(60).toStdString());
    EXPECT_TRUE(BoundedNewsHtml(page + QStringLiteral("<p>after")).contains(QStringLiteral("<p>after</p>")));
  }
}

// Tables around a block, and the runs the document splits its text into
// past its first: one at each change of format (a fragment of its own) and at
// each change of script (characters of no script of their own, such as digits
// and blanks, are of the run before them).
struct BlockRuns {
  int tables = 0;
  int runs = 0;
  int longestWord = 0;  // runs begun in one word (text between blanks and zero-width spaces)
};

BlockRuns RunsOf(const QTextBlock& block) {
  BlockRuns counted;
  for (QTextFrame* frame = QTextCursor(block).currentFrame(); frame != nullptr; frame = frame->parentFrame())
    counted.tables += qobject_cast<QTextTable*>(frame) != nullptr;
  QChar::Script script = QChar::Script_Common;
  bool first = true;
  int word = 0;
  for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
    bool formatBegins = true;
    for (const char32_t c : fragment.fragment().text().toUcs4()) {
      const bool blank = c == u' ' || c == 0x200B || c == 0x2028;
      const QChar::Script of = QChar::script(c);
      bool begins = formatBegins;
      if (of > QChar::Script_Common && of != script) {
        begins |= script != QChar::Script_Common;
        script = of;
      }
      formatBegins = false;
      begins &= !first;
      first = false;
      counted.runs += begins;
      word = blank ? 0 : word + begins;
      counted.longestWord = std::max(counted.longestWord, word);
    }
  }
  return counted;
}

// A page of a random shape: tables (some of narrow cells) inside one another,
// and in them a unit of inline elements of every kind the page keeps (fonts
// of each size and colour, bold, italic, ...), letters of three scripts,
// digits and blanks, repeated to 10,000 to 80,000 characters.
QString RandomPage(std::mt19937& random) {
  const auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  static const QStringList elements = {"b", "i", "u", "s", "tt", "sub", "sup", "big", "small", "em", "strong", "code",
                                       "font size=1", "font size=7", "font color=red", "font color=#123456",
                                       "span", "a href=x", "strike", "var"};
  static const QStringList letters = {"x", "x", "x", QString(QChar(0x431)), QString(QChar(0x5D0)), "1", " "};
  QString page = QStringLiteral("<!--NEWS-->");
  const int tables = pick(5);
  for (int t = 0; t < tables; ++t)
    page += pick(2) ? QStringLiteral("<table width=1><tr><td width=1>") : QStringLiteral("<table><tr><td>");
  QString unit;
  for (int parts = 1 + pick(8); parts > 0; --parts) {
    if (pick(2)) {
      unit += letters[pick(static_cast<int>(letters.size()))];
      continue;
    }
    const QString element = elements[pick(static_cast<int>(elements.size()))];
    const QString name = element.section(u' ', 0, 0);
    unit += u'<' + element + u'>' + letters[pick(3)].repeated(1 + pick(3));
    if (pick(4) != 0) unit += QStringLiteral("</") + name + u'>';
  }
  return page + unit.repeated((10000 + pick(70000)) / static_cast<int>(unit.size() + 1));
}

// Inline elements split the text into runs as changes of script do, each laid
// out again for every table around it: over pages of random shapes, the runs
// the document makes, each weighed by the tables around it, stay within the
// page's budget of runs, and no word holds more than the runs a word may.
TEST(NewsHtml, RunsOfEveryKindWeighedByTheirTablesStayWithinTheBudget) {
  const unsigned seed = 69;
  std::mt19937 random(seed);
  for (int turn = 0; turn < 12; ++turn) {
    const QString page = RandomPage(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", page " + std::to_string(turn) + ": " +
                 page.left(160).toStdString());
    const QString handed = BoundedNewsHtml(page);
    ASSERT_EQ(test::NotOfTheWhitelist(handed).toStdString(), "");
    NewsDocument document(nullptr);
    document.setHtml(handed);
    long long weighed = 0;
    int longestWord = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      const BlockRuns counted = RunsOf(block);
      weighed += static_cast<long long>(counted.runs) << counted.tables;
      longestWord = std::max(longestWord, counted.longestWord);
    }
    EXPECT_LE(weighed, kMaxNewsRuns);
    EXPECT_LE(longestWord, kMaxNewsWordRuns);
  }
}

// The page of the report: 50,000 fonts of the seven sizes in turn in a cell of
// width 1, and the same in three tables of such cells. The fonts past the
// budget of runs are left out; every letter is shown.
TEST(NewsHtml, FontsPastTheBudgetOfRunsAreLeftOutAndTheirTextKept) {
  QString fonts;
  for (int size = 1; size <= 7; ++size) fonts += QStringLiteral("<font size=%1>x</font>").arg(size);
  for (const int tables : {1, 3}) {
    SCOPED_TRACE(tables);
    const QString page = QStringLiteral("<!--NEWS-->") + QStringLiteral("<table><tr><td width=1>").repeated(tables) +
                         fonts.repeated(50000 / 7);
    const QString handed = BoundedNewsHtml(page);
    const int weight = 1 << tables;
    EXPECT_LE(handed.count(QStringLiteral("<font")), kMaxNewsRuns / (2 * weight));
    EXPECT_GE(handed.count(QStringLiteral("<font")), kMaxNewsRuns / (2 * weight) - 1);
    EXPECT_EQ(Shown(handed).Text().count(u'x'), 50000 / 7 * 7);
  }
}

// A word of many runs may break before its ninth run, the break at a base and
// never before a mark; text as people write it keeps its words whole.
TEST(NewsHtml, AWordOfManyRunsMayBreakBeforeEveryNinth) {
  ASSERT_EQ(kMaxNewsWordRuns, 8);
  const QString zw(QChar(0x200B));
  const struct {
    QString page, handedOn;
  } cases[] = {
      {QStringLiteral("<b>a</b>b<b>c</b>d<b>e</b>f<b>g</b>h<b>i</b>j"),
       QStringLiteral("<b>a</b>b<b>c</b>d<b>e</b>f<b>g</b>h<b>") + zw + QStringLiteral("i</b>j")},
      // Changes of script are runs too, and a blank begins a new word.
      {QStringLiteral("abababab") + QString(QChar(0x431)).repeated(1),
       QStringLiteral("abababab") + QString(QChar(0x431))},
      {(QStringLiteral("a") + QString(QChar(0x5D0))).repeated(5),
       (QStringLiteral("a") + QString(QChar(0x5D0))).repeated(4) + zw + QStringLiteral("a") + QString(QChar(0x5D0))},
      {(QStringLiteral("<i>a</i>b")).repeated(4) + QStringLiteral(" ") + (QStringLiteral("<i>a</i>b")).repeated(4),
       (QStringLiteral("<i>a</i>b")).repeated(4) + QStringLiteral(" ") + (QStringLiteral("<i>a</i>b")).repeated(4)},
      // A mark in a run of its own stays with its base; the next base gets the break.
      {QStringLiteral("<b>a</b>b<b>c</b>d<b>e</b>f<b>g</b>h<b>&#769;</b>ij"),
       QStringLiteral("<b>a</b>b<b>c</b>d<b>e</b>f<b>g</b>h<b>") + QString(QChar(0x301)) + QStringLiteral("</b>") + zw +
           QStringLiteral("ij")},
      {QStringLiteral("<p>Акции &laquo;<b>Sberbank</b>&raquo; (SBER) выросли на 2,5% &mdash; MOEX, "
                      "<font color=red>10</font>:<font color=red>00</font>.</p>"),
       QStringLiteral("<p>Акции &laquo;<b>Sberbank</b>&raquo; (SBER) выросли на 2,5% &mdash; MOEX, "
                      "<font color=\"#ff0000\">10</font>:<font color=\"#ff0000\">00</font>.</p>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.toStdString());
    EXPECT_EQ(BoundedNewsHtml(c.page).toStdString(), c.handedOn.toStdString());
  }
}

}  // namespace
}  // namespace lumero
