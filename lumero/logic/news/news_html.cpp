#include "logic/news/news_html.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "logic/news/news_attributes.h"
#include "logic/news/news_budget.h"
#include "logic/news/news_elements.h"
#include "logic/news/news_text.h"
#include "logic/news/news_tokens.h"

namespace lumero {

namespace {

using namespace news_html;

// Elements tracked beyond those kept, for the end tags and implied ends that
// close them; past this many a start tag is left out at once.
constexpr std::size_t kMaxOpen = 128;

struct Open {
  QString name;
  unsigned flags = 0;
  bool kept = false;
  int items = 0;  // a kept list's items
  QString tag;    // a kept list's start tag, to go on with it
  Grid grid;      // a kept table's
};

// Builds the page's elements as the document will (implied ends, scopes,
// the parts of a table where they belong) and keeps of them what the
// budget allows, writing the kept ones and all the text.
class Limiter {
 public:
  explicit Limiter(const QString& page) : tokens_(page) { out_.reserve(std::min<qsizetype>(page.size(), 1 << 20)); }

  QString Run() {
    while (!budget_.Ended()) {
      const Token token = tokens_.Next();
      if (token.kind == Token::Kind::end) break;
      if (token.kind == Token::Kind::text)
        AddText(token.text);
      else if (!budget_.TakeTag())
        continue;  // past the page's tags its text goes on where it stands
      else if (token.kind == Token::Kind::startTag)
        Start(token.text.toString(), ElementNamed(token.text));
      else
        EndTag(token.text.toString());
    }
    PopTo(0);
    return std::move(out_);
  }

 private:
  void AddText(QStringView text) {
    text = budget_.TakeText(text);
    for (const QChar c : text)
      if (!IsBlank(c)) {
        KeepInCell();
        lastWasText_ = true;
        break;
      }
    // Text inside tables is laid out again for each table around it: past
    // its budget the tables end, and the rest follows them.
    while (tables_ > 0 && !text.isEmpty()) {
      const qsizetype room = budget_.TableTextRoom(Weight());
      if (room <= 0) {
        EndKept(static_cast<std::size_t>(Outermost(kTable)));
        break;
      }
      const QStringView part = text.left(room);
      budget_.TakeTableText(part.size(), Weight());
      Write(part);
      text = text.mid(part.size());
    }
    Write(text);
  }

  void Write(QStringView text) { text_.Write(text, budget_, Weight(), preformatted_ > 0); }

  // The index of the outermost kept open element with any of the flags.
  int Outermost(unsigned flags) const {
    for (std::size_t i = 0; i < open_.size(); ++i)
      if (open_[i].kept && (open_[i].flags & flags)) return static_cast<int>(i);
    return -1;
  }

  // The start tag of an element as it is written, with the attributes the
  // document reads of it while the page's budget of them lasts.
  QString Tag(QStringView written) {
    QString attributes = WrittenAttributes(written, tokens_.Attributes(), cellColumns_, cellRows_);
    if (!budget_.AttributeTextFits(attributes.size())) attributes.clear();
    budget_.TakeAttributeText(attributes.size());
    return u'<' + written.toString() + attributes + u'>';
  }

  int Weight() const { return 1 << tables_; }

  // What stands in the place of an element left out: a line break for a
  // block after text, a blank for a cell.
  void Separate(unsigned flags) {
    if ((flags & (kInline | kPicture)) || !lastWasText_) return;
    // A separator is a character of text too.
    if (!budget_.TakeCharacter()) return;
    if (((flags & kTablePart) && !(flags & (kRow | kSection))) || TableOutsideCell() >= 0) {
      out_ += u' ';
      return;
    }
    if (budget_.TakeBlock(Weight())) {
      out_ += QStringLiteral("<br>");
      lastWasText_ = false;
    } else {
      out_ += u' ';
    }
  }

  // The index of the nearest open element with any of the flags, -1 when
  // one with a scope flag comes first or there is none.
  int Nearest(unsigned flags, unsigned scope) const {
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      if (open_[static_cast<std::size_t>(i)].flags & flags) return i;
      if (open_[static_cast<std::size_t>(i)].flags & scope) return -1;
    }
    return -1;
  }

  // The nearest open element of that name (an unknown one by its name).
  int NearestNamed(const QString& name, unsigned flags, unsigned scope) const {
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      const Open& element = open_[static_cast<std::size_t>(i)];
      if (element.flags == flags && element.name == name) return i;
      if (element.flags & scope) return -1;
    }
    return -1;
  }

  void CloseNearest(unsigned flags, unsigned scope) {
    if (const int i = Nearest(flags, scope); i >= 0) PopTo(static_cast<std::size_t>(i));
  }

  // Ends the kept elements from the top down to index: their end tags now.
  void EndKept(std::size_t index) {
    for (std::size_t i = open_.size(); i-- > index;) {
      Open& element = open_[i];
      if (!element.kept) continue;
      out_ += QStringLiteral("</") + ElementNamed(element.name).written.toString() + u'>';
      if (element.flags & kInline) text_.ElementWritten();
      element.kept = false;
      --depth_;
      if (element.flags & kTable) --tables_;
      if (element.flags & kPreformatted) --preformatted_;
    }
  }

  void PopTo(std::size_t index) {
    EndKept(index);
    open_.resize(index);
  }

  void ImpliedEnds(unsigned flags) {
    if (flags & kClosesParagraph) CloseNearest(kParagraph, kScope);
    if (flags & kItem) CloseNearest(kItem, kListScope);
    if (flags & kTerm) CloseNearest(kTerm, kTermScope);
    if (flags & kCell) CloseNearest(kCell, kCellScope);
    if (flags & kRow) CloseNearest(kRow, kRowScope);
    if (flags & kSection) CloseNearest(kSection, kTable);
    if (flags & kOption) CloseNearest(kOption, kSelect);
  }

  // A new row of the kept table at index: false, and the rest of the table
  // follows as text, when its grid would grow past the bounds.
  bool StartRow(std::size_t table) {
    if (open_[table].grid.AddRow(budget_, Weight())) return true;
    EndKept(table);
    return false;
  }

  // Writes and opens an element the page did not write there (a row or a cell).
  void Imply(QStringView name) {
    out_ += u'<' + name.toString() + u'>';
    Open implied;
    implied.name = name.toString();
    implied.flags = ElementNamed(name).flags;
    implied.kept = true;
    open_.push_back(std::move(implied));
    ++depth_;
  }

  // A cell of the kept table at index, the spans asked for held so that the
  // grid stays within the bounds; false, and the rest of the table follows
  // as text, when not even a cell of one place fits.
  bool StartCell(std::size_t table, int columnsAsked, int rowsAsked) {
    // A cell outside a row gets one of its own, so that the document makes
    // the grid counted here.
    const int inner = Innermost();
    if (inner < 0 || !(open_[static_cast<std::size_t>(inner)].flags & kRow)) {
      if (depth_ + 2 > kMaxNewsNesting || open_.size() + 2 > kMaxOpen || !StartRow(table)) return false;
      Imply(u"tr");
    }
    const int columns = open_[table].grid.AddCell(budget_, Weight(), columnsAsked, rowsAsked);
    if (columns < 1) {
      EndKept(table);
      return false;
    }
    cellColumns_ = columns;
    cellRows_ = rowsAsked;
    return true;
  }

  // The index of the innermost kept open element; -1 when there is none.
  int Innermost() const {
    for (std::size_t i = open_.size(); i-- > 0;)
      if (open_[i].kept) return static_cast<int>(i);
    return -1;
  }

  // The index of the kept table that what comes next would stand in outside
  // a cell (the innermost kept element is the table, one of its sections or
  // a row); -1 when it would not.
  int TableOutsideCell() const {
    const int inner = Innermost();
    return inner >= 0 && (open_[static_cast<std::size_t>(inner)].flags & (kTable | kSection | kRow))
               ? Nearest(kTable, 0)
               : -1;
  }

  // Ends what is open inside the kept table at index above where a part of
  // it stands: a cell in a row (or a section, to get a row of its own), a
  // row in a section or the table, anything else in the table itself.
  void PlaceIn(std::size_t table, unsigned flags) {
    const unsigned parents = (flags & kCell) ? (kRow | kSection) : (flags & kRow) ? kSection : 0u;
    std::size_t above = table + 1;
    for (std::size_t i = open_.size(); parents != 0 && i-- > table + 1;)
      if (open_[i].kept && (open_[i].flags & parents)) {
        above = i + 1;
        break;
      }
    PopTo(above);
  }

  // Gives what would stand in a kept table outside a cell a cell of its own:
  // the document lays such content out at a cost its grid does not show.
  // When no cell fits, the table ends and the content follows it.
  void KeepInCell() {
    const int table = TableOutsideCell();
    if (table < 0) return;
    const auto index = static_cast<std::size_t>(table);
    if (depth_ + 1 > kMaxNewsNesting || open_.size() + 1 > kMaxOpen || !StartCell(index, 1, 1)) {
      EndKept(index);
      return;
    }
    Imply(u"td");
  }

  // Whether the element's context lets it be kept: table parts in a kept
  // table whose grid has room, list items in a kept list (a full one goes
  // on as a new list), terms in a kept definition list.
  bool ContextKept(unsigned flags) {
    if (flags & kTablePart) {
      const int table = Nearest(kTable, 0);
      if (table < 0 || !open_[static_cast<std::size_t>(table)].kept) return false;
      PlaceIn(static_cast<std::size_t>(table), flags);
      if (flags & kRow) return StartRow(static_cast<std::size_t>(table));
      if (flags & kCell)
        return StartCell(static_cast<std::size_t>(table), SpanAsked(tokens_.Attributes(), u"colspan"),
                         SpanAsked(tokens_.Attributes(), u"rowspan"));
      return true;
    }
    if (flags & kItem) {
      const int list = Nearest(kList, kListScope & ~kList);
      if (list < 0) return false;
      Open& owner = open_[static_cast<std::size_t>(list)];
      if (!owner.kept) return false;
      if (owner.items >= kMaxNewsListItems) {
        EndKept(static_cast<std::size_t>(list));
        if (!budget_.TakeBlock(Weight())) return false;
        // Its attributes again, while the budget of them lasts.
        if (!budget_.AttributeTextFits(owner.tag.size()))
          owner.tag = u'<' + ElementNamed(owner.name).written.toString() + u'>';
        budget_.TakeAttributeText(owner.tag.size());
        out_ += owner.tag;
        owner.kept = true;
        owner.items = 0;
        ++depth_;
      }
      ++owner.items;
      return true;
    }
    if (flags & kTerm) {
      const int list = Nearest(kDefinitionList, kTermScope & ~kDefinitionList);
      return list >= 0 && open_[static_cast<std::size_t>(list)].kept;
    }
    return true;
  }

  bool Keep(unsigned flags) {
    const bool isVoid = flags & kVoid;
    if (!isVoid && open_.size() >= kMaxOpen) return false;
    if (depth_ >= kMaxNewsNesting) return false;
    if ((flags & kTable) && tables_ >= kMaxNewsTableNesting) return false;
    if (!ContextKept(flags)) return false;
    if (flags & kInline) return budget_.TakeInline(Weight());
    // A row's and a cell's places in the grid are counted as it grows.
    if (flags & (kRow | kCell)) return true;
    if (flags & kPicture) return budget_.TakePicture(Weight());
    return budget_.TakeBlock((flags & kTable) ? Weight() * 2 : Weight());
  }

  void Start(const QString& name, const Element& known) {
    const unsigned flags = known.flags;
    ImpliedEnds(flags);
    if (!known.written.isEmpty() && !(flags & kTablePart)) KeepInCell();
    // Elements the document is not given are left out as soon as they come;
    // a cell and an option are still told apart from their neighbours.
    const bool keep = !known.written.isEmpty() && Keep(flags);
    QString tag;
    if (keep) {
      tag = Tag(known.written);
      out_ += tag;
      if (flags & (kInline | kPicture))
        text_.ElementWritten();
      else
        lastWasText_ = false;
    } else if (!known.written.isEmpty() || (flags & (kTablePart | kOption))) {
      Separate(flags);
    }
    if ((flags & kVoid) || open_.size() >= kMaxOpen) return;
    Open element;
    element.name = name;
    element.flags = flags;
    element.kept = keep;
    if (keep) {
      ++depth_;
      if (flags & kTable) ++tables_;
      if (flags & kPreformatted) ++preformatted_;
      if (flags & kList) element.tag = std::move(tag);
    }
    open_.push_back(std::move(element));
  }

  void EndTag(const QString& name) {
    const unsigned flags = ElementNamed(name).flags;
    if (flags & kVoid) return;
    int found;
    if (flags & (kTablePart | kTable))
      found = NearestNamed(name, flags, kTable & ~flags);
    else if (flags & kItem)
      found = Nearest(kItem, kListScope);
    else
      found = NearestNamed(name, flags, kScope);
    if (found >= 0) PopTo(static_cast<std::size_t>(found));
  }

  Tokenizer tokens_;
  Budget budget_;
  QString out_;
  TextWriter text_{out_};
  std::vector<Open> open_;
  int depth_ = 0;         // kept open elements
  int tables_ = 0;        // kept open tables
  int preformatted_ = 0;  // kept open pre elements
  int cellColumns_ = 1, cellRows_ = 1;  // the spans of the cell being started
  bool lastWasText_ = false;
};

}  // namespace

QString BoundedNewsHtml(const QString& page) { return Limiter(page).Run(); }

}  // namespace lumero
