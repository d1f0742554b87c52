/*
 * Each Take checks its counter against its bound before adding, so a refused Take leaves its
 * counters as they were. A weight multiplies what one item costs. Grid tracks a kept table's rows,
 * widest row and open row spans, and charges each new place to the blocks.
 */
#include "logic/news/news_budget.h"

#include <algorithm>

#include "logic/news/news_html.h"

namespace lumero::news_html {

QStringView Budget::TakeText(QStringView text) {
  // Comparing against the room left avoids overflow: with 10 characters of room, a 25-character
  // text keeps its first 10 and ends the page.
  if (text.size() > kMaxNewsText - text_) {
    text = text.left(kMaxNewsText - text_);
    ended_ = true;
  }
  text_ += static_cast<int>(text.size());
  return text;
}

bool Budget::TakeCharacter() {
  if (text_ >= kMaxNewsText) {
    ended_ = true;
    return false;
  }
  ++text_;
  return true;
}

bool Budget::TakeTag() {
  if (tags_ >= kMaxNewsTags) return false;
  ++tags_;
  return true;
}

bool Budget::TakeBlock(long long weight) {
  if (blocks_ + weight > kMaxNewsBlocks) return false;
  blocks_ += static_cast<int>(weight);
  return true;
}

bool Budget::TakeInline(int weight) {
  if (inlines_ >= kMaxNewsInlines || !RunsAroundLeft(weight)) return false;
  ++inlines_;
  runs_ += 2 * weight;
  return true;
}

bool Budget::TakePicture(int weight) {
  if (pictures_ >= kMaxNewsPictures || !RunsAroundLeft(weight) || !TakeBlock(weight)) return false;
  ++pictures_;
  runs_ += 2 * weight;
  return true;
}

bool Budget::RunsAroundLeft(int weight) const { return runs_ + 2 * weight <= kMaxNewsRuns; }

qsizetype Budget::TableTextRoom(int weight) const { return (kMaxNewsTableText - tableText_) / weight; }

void Budget::TakeTableText(qsizetype characters, int weight) { tableText_ += static_cast<int>(characters) * weight; }

bool Budget::TakeRun(int weight) {
  if (runsOut_ || runs_ + weight > kMaxNewsRuns) {
    runsOut_ = ended_ = true;
    return false;
  }
  runs_ += weight;
  return true;
}

bool Budget::AttributeTextFits(qsizetype characters) const { return characters <= kMaxNewsAttributesText - attributeText_; }

void Budget::TakeAttributeText(qsizetype characters) { attributeText_ += static_cast<int>(characters); }

bool Grid::AddRow(Budget& budget, int weight) {
  int spanned = 0;
  // Drops spans whose last row lies above the new row, then sums the columns the remaining spans
  // cover in it.
  std::erase_if(spans_, [&](const Span& span) { return span.lastRow < rows_; });
  for (const Span& span : spans_) spanned += span.columns;
  // Only added places are charged: with 2 rows of 3 columns and spans covering 4, the area 3×4=12
  // less 2×3=6 gives 6 blocks times weight.
  const long long area = static_cast<long long>(rows_ + 1) * std::max(columns_, spanned);
  if (area > kMaxNewsTableCells || !budget.TakeBlock((area - static_cast<long long>(rows_) * columns_) * weight))
    return false;
  ++rows_;
  columns_ = std::max(columns_, spanned);
  rowColumns_ = spanned;
  return true;
}

int Grid::AddCell(Budget& budget, int weight, int columnsAsked, int rowsAsked) {
  // The columns left in this row that keep rows × columns within kMaxNewsTableCells.
  const int room = kMaxNewsTableCells / std::max(rows_, 1) - rowColumns_;
  const int columns = std::min(columnsAsked, room);
  const int widened = std::max(0, rowColumns_ + columns - columns_);
  if (room < 1 || !budget.TakeBlock(static_cast<long long>(rows_) * widened * weight)) return 0;
  rowColumns_ += columns;
  columns_ = std::max(columns_, rowColumns_);
  // A span is stored with the last row it reaches: asking for 3 rows on the current row gives
  // rows_+1.
  if (rowsAsked > 1) spans_.push_back({columns, rows_ - 1 + rowsAsked - 1});
  return columns;
}

}  // namespace lumero::news_html
