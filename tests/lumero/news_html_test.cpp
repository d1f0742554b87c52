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
#include <algorithm>
#include <set>

#include "forms/news_document.h"
#include "logic/news_html.h"

namespace lumero {
namespace {

QString Repeated(const QString& unit, int times) { return unit.repeated(times); }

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
    EXPECT_EQ(shown.Text(), original.Text());
    EXPECT_EQ(Tables(shown.document.rootFrame()), Tables(original.document.rootFrame()));
    EXPECT_EQ(TableNesting(shown.document.rootFrame()), TableNesting(original.document.rootFrame()));
    EXPECT_NEAR(shown.height, original.height, 1.0);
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
    QString page = QStringLiteral("<ul class=news>");
    for (int i = 0; i < 1000; ++i) page += QStringLiteral("<li>item%1").arg(i) + (ended ? QStringLiteral("</li>") : "");
    const QString bounded = BoundedNewsHtml(page + QStringLiteral("</ul><p>after"));
    EXPECT_EQ(bounded.count(QStringLiteral("<ul class=\"news\">")), 1000 / kMaxNewsListItems);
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

TEST(NewsHtml, SizesAreHeldWithinTheirBounds) {
  const struct {
    const char* page;
    const char* handed;
  } cases[] = {
      {"<p style=\"margin-top:100000px; color: rgb(200, 0, 0)\">x</p>",
       "<p style=\"margin-top:100px; color: rgb(200, 0, 0)\">x</p>"},
      {"<p style='padding:2em 1.5em;border:99in solid #123456'>x</p>",
       "<p style=\"padding:2em 1.5em;border:1.04167in solid #123456\">x</p>"},
      {"<span style=\"font-size:100000px;font-weight:700\">x</span>",
       "<span style=\"font-size:36px;font-weight:700\">x</span>"},
      {"<p style=\"line-height:36; width:5000px; height:200%\">x</p>",
       "<p style=\"line-height:3; width:2000px; height:100%\">x</p>"},
      {"<p style=\"line-height:150%\">x</p>", "<p style=\"line-height:150%\">x</p>"},
      {"<table cellpadding=100000000 border=100000000 width=100%><tr><td colspan=1000000 rowspan=70>x</td></tr>"
       "</table>",
       "<table cellpadding=\"100\" border=\"100\" width=\"100%\"><tr><td colspan=\"50\" rowspan=\"50\">x</td></tr>"
       "</table>"},
      {"<img src=\"a.png\" width=1000000 height=99999>", "<img src=\"a.png\" width=\"2000\" height=\"100\">"},
      {"<style>h1{margin:99999em} .c2 { color:#ff0000 }</style>x",
       "<style>h1{margin:6.25em} .c2 { color:#ff0000 }</style>x"},
      {"<font size=+1 face=\"Arial\">x</font>", "<font size=\"+1\" face=\"Arial\">x</font>"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundedNewsHtml(QString::fromUtf8(c.page)), QString::fromUtf8(c.handed));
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
      {"<title>a<b>c</title>d", "<title>a&lt;b>c</title>d"},
      {"<TABLE><TR><TD>x</TD></TR></TABLE>", "<table><tr><td>x</td></tr></table>"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundedNewsHtml(QString::fromUtf8(c.page)), QString::fromUtf8(c.handed));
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
      {w(98) + QStringLiteral("&amp;x"), w(98) + QStringLiteral("&amp;") + zw + u'x'},
      {w(99) + QStringLiteral("&#1103;") + w(5), w(99) + QStringLiteral("&#1103;") + zw + w(5)},
      {QStringLiteral("<b>") + w(60) + QStringLiteral("</b>") + w(60),
       QStringLiteral("<b>") + w(60) + QStringLiteral("</b>") + w(40) + zw + w(20)},
      {QStringLiteral("<p title=\"") + w(120), QStringLiteral("&lt;p title=\"") + w(93) + zw + w(27)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.toStdString());
    EXPECT_EQ(BoundedNewsHtml(c.page), c.handedOn);
  }
  const QString narrow = Repeated(QStringLiteral("<table width=1><tr><td width=1>"), 3) + w(1000) +
                         QStringLiteral(" &amp;&amp;&amp; ") + w(300);
  EXPECT_EQ(Shown(BoundedNewsHtml(narrow)).Text().remove(QChar(0x200B)), Shown(narrow).Text());
}

}  // namespace
}  // namespace lumero
