#pragma once
// What laying the news page out may cost the document, counted as the page
// is written: text, tags read, blocks, inline elements, pictures, text inside
// tables, runs of the text, attribute text, and each kept table's grid. A
// Take that would pass its bound (news_html.h) takes nothing and says no; the
// writer then flattens what it was about to write.

#include <QStringView>
#include <vector>

namespace lumero::news_html {

class Budget {
 public:
  // The part of text that the text bound leaves; once the bound is reached
  // the page ends (Ended).
  QStringView TakeText(QStringView text);
  // One character standing in for an element left out; false, and the page
  // ends, when no text is left.
  bool TakeCharacter();
  bool Ended() const { return ended_; }

  // A start or end tag; false once the page's tags are used up.
  bool TakeTag();
  bool TakeBlock(long long weight);
  // An inline element, whose start and end each begin a run of the text
  // around it (TakeRun) of that weight; false, and it is left out, when
  // those runs are not left.
  bool TakeInline(int weight);
  // A picture, which is also a block and, as an inline element, two runs of
  // that weight.
  bool TakePicture(int weight);
  // Characters of text inside tables, each of that weight: how many fit,
  // and taking them.
  qsizetype TableTextRoom(int weight) const;
  void TakeTableText(qsizetype characters, int weight);
  // A run the shaper must make, of that weight; false once they are used
  // up (RunsOut), and the page ends there.
  bool TakeRun(int weight);
  bool RunsOut() const { return runsOut_; }
  // Characters of written attributes.
  bool AttributeTextFits(qsizetype characters) const;
  void TakeAttributeText(qsizetype characters);

 private:
  // Whether the two runs an element in the text begins, at its start and at
  // its end, are left; when not, the element is left out and the page's text
  // goes on.
  bool RunsAroundLeft(int weight) const;

  int text_ = 0;
  int tags_ = 0;
  int blocks_ = 0;
  int inlines_ = 0;
  int pictures_ = 0;
  int tableText_ = 0;
  int attributeText_ = 0;
  int runs_ = 0;
  bool ended_ = false;
  bool runsOut_ = false;
};

// The grid the document makes of a kept table: its rows, and each row as
// wide as its cells and the row spans of the rows above reaching into it
// (an upper bound of what the document counts). Its places are blocks of
// the table's weight.
class Grid {
 public:
  // A new row; false when the grid would pass kMaxNewsTableCells or its
  // places the budget of blocks.
  bool AddRow(Budget& budget, int weight);
  // A cell of the current row asking for so many columns and rows: the
  // columns it is given, so that the grid stays within the bound; 0 when
  // not one place fits.
  int AddCell(Budget& budget, int weight, int columnsAsked, int rowsAsked);

 private:
  struct Span {
    int columns;
    int lastRow;
  };
  int rows_ = 0;
  int columns_ = 0;     // the widest row so far
  int rowColumns_ = 0;  // of the current row
  std::vector<Span> spans_;  // row spans still reaching down
};

}  // namespace lumero::news_html
