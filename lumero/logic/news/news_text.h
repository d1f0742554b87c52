#pragma once
// The news page's text as its document gets it: each character as itself,
// a numeric character reference decoded, a named one as written (one
// character to the document), any other '&' and '<' escaped; a control
// character or a lone surrogate as U+FFFD, a paragraph separator as a
// blank. A word longer than kMaxNewsWord gets a zero-width space (U+200B)
// after every kMaxNewsWord characters, and one before its run past every
// kMaxNewsWordRuns.
//
// What the text makes the shaper do is bounded here, for all the page's
// text alike: characters that extend the one before them (marks, format
// characters, unassigned ones) past kMaxNewsNonStarters in a row are left
// out; characters of a script past the page's first kMaxNewsScripts are
// shown as U+FFFD; each run the shaper must make (a change of script or
// direction, a direction control, a tab in preformatted text, a named
// reference to a character not known here) is taken from the budget it
// shares with the elements that split the text (news_budget.h), and the page
// ends where none is left.

#include <QChar>
#include <QString>
#include <QStringView>
#include <bitset>

namespace lumero::news_html {

class Budget;

class TextWriter {
 public:
  explicit TextWriter(QString& out) : out_(out) {}

  // Writes text after what was written before, its runs of that weight.
  // In preformatted text each line break is a block of that weight, and a
  // blank once the budget has no more blocks.
  void Write(QStringView text, Budget& budget, int weight, bool preformatted);
  // An element was written into the text (an inline element's start or end
  // tag, a picture): the text after it begins a run, which the element paid for.
  void ElementWritten() { elementBefore_ = true; }

 private:
  enum class Direction { none, left, right, number };

  // Whether c is of no script, or of one of the page's first
  // kMaxNewsScripts (which it may add to them).
  bool OfThePagesScripts(char32_t c);
  // Whether c begins a run of its own after the text written before it.
  bool BeginsRun(char32_t c);

  QString& out_;
  int word_ = 0;         // characters of the word written last
  int wordRuns_ = 0;     // runs begun in the word written last
  bool elementBefore_ = false;  // an element was written after the last character
  int nonStarters_ = 0;  // characters written in a row that extend the one before them
  std::bitset<QChar::ScriptCount> scripts_;
  QChar::Script script_ = QChar::Script_Common;  // of the run written last
  Direction direction_ = Direction::none;        // of the run written last
};

}  // namespace lumero::news_html
