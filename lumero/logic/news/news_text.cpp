#include "logic/news/news_text.h"

#include "logic/news/news_budget.h"
#include "logic/news/news_html.h"
#include "logic/news/news_tokens.h"

namespace lumero::news_html {

namespace {

// One character of the page's text, as the document will read it.
struct Piece {
  char32_t code = 0;     // 0: a named reference to a character not known here
  qsizetype length = 1;  // of its text on the page
  bool named = false;    // a named reference, handed on as written
};

// The character the document is given for c: a paragraph separator (a
// paragraph of its own) as a blank, a control character but tab, line feed
// and carriage return as U+FFFD.
char32_t Shown(char32_t c) {
  if (c == 0x2029) return u' ';
  if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return QChar::ReplacementCharacter;
  return c;
}

Piece PieceAt(QStringView text) {
  const QChar c = text[0];
  if (IsBlank(c)) return {c.unicode()};
  if (const Reference reference = ReferenceAt(text); reference.length > 0) {
    if (!reference.numeric) return {reference.code, reference.length, true};
    return {Shown(reference.code == kNoCharacter ? char32_t(QChar::ReplacementCharacter) : reference.code),
            reference.length};
  }
  if (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
    return {QChar::surrogateToUcs4(c, text[1]), 2};
  return {c.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : Shown(c.unicode())};
}

// How a character stands in a row the shaper looks back over: a base, which
// marks attach to, ends the row; a character that extends the one before it
// (a mark, a format character, an unassigned one) lengthens it, and the
// shaper looks back over the whole row for each, so a long row costs the
// square of its length; a line separator, a control character or a named
// reference not known here does neither.
enum class Kind { base, extending, neither };

Kind KindOf(const Piece& piece) {
  if (piece.code == 0) return Kind::neither;
  if (piece.code == u' ' || piece.code == u'\t' || piece.code == u'\n') return Kind::base;
  if (QChar::combiningClass(piece.code) != 0) return Kind::extending;
  switch (QChar::category(piece.code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
      return Kind::extending;
    case QChar::Other_Control:
    case QChar::Separator_Line:
      return Kind::neither;
    default:
      return Kind::base;
  }
}

}  // namespace

bool TextWriter::OfThePagesScripts(char32_t c) {
  const QChar::Script script = QChar::script(c);
  if (script <= QChar::Script_Common || scripts_.test(script)) return true;
  if (scripts_.count() >= kMaxNewsScripts) return false;
  scripts_.set(script);
  return true;
}

bool TextWriter::BeginsRun(char32_t c) {
  bool begins = false;
  const QChar::Script script = QChar::script(c);
  if (script > QChar::Script_Common && script != script_) {
    script_ = script;
    begins = true;
  }
  Direction direction = direction_;
  switch (QChar::direction(c)) {
    case QChar::DirL:
      direction = Direction::left;
      break;
    case QChar::DirR:
    case QChar::DirAL:
      direction = Direction::right;
      break;
    case QChar::DirEN:  // a number after right-to-left text is a level of its own
      if (direction_ == Direction::right) direction = Direction::number;
      break;
    case QChar::DirAN:
      direction = Direction::number;
      break;
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
      begins = true;
      break;
    default:
      break;
  }
  if (direction != direction_) {
    direction_ = direction;
    begins = true;
  }
  return begins;
}

void TextWriter::Write(QStringView text, Budget& budget, int weight, bool preformatted) {
  for (qsizetype at = 0; at < text.size() && !budget.RunsOut();) {
    Piece piece = PieceAt(text.mid(at));
    const QStringView written = text.mid(at, piece.length);
    at += piece.length;
    Kind kind = KindOf(piece);
    if (kind == Kind::extending && nonStarters_ >= kMaxNewsNonStarters) continue;
    if (!piece.named && !OfThePagesScripts(piece.code)) {
      piece.code = QChar::ReplacementCharacter;
      kind = Kind::base;
    }
    const bool run = piece.code == 0 || (piece.code == u'\t' && preformatted) || BeginsRun(piece.code);
    if (run && !budget.TakeRun(weight)) return;
    if (kind == Kind::extending)
      ++nonStarters_;
    else if (kind == Kind::base)
      nonStarters_ = 0;

    if (!piece.named && piece.code < 0x80 && IsBlank(QChar(piece.code))) {
      const bool line = piece.code == u'\n' && preformatted;
      out_ += line && !budget.TakeBlock(weight) ? QChar(u' ') : QChar(piece.code);
      word_ = wordRuns_ = 0;
      elementBefore_ = false;
      continue;
    }
    // A base after the word's runs gets a break before it; a mark stays with its base.
    if (run || elementBefore_) {
      elementBefore_ = false;
      if (++wordRuns_ > kMaxNewsWordRuns && kind == Kind::base) {
        out_ += QChar(0x200B);
        word_ = 0;
        wordRuns_ = 1;
      }
    }
    if (piece.named)
      out_ += written;
    else if (piece.code == u'<')
      out_ += QStringLiteral("&lt;");
    else if (piece.code == u'&')
      out_ += QStringLiteral("&amp;");
    else if (QChar::requiresSurrogates(piece.code))
      out_.append(QChar(QChar::highSurrogate(piece.code))).append(QChar(QChar::lowSurrogate(piece.code)));
    else
      out_ += QChar(static_cast<char16_t>(piece.code));
    if (++word_ >= kMaxNewsWord) {
      out_ += QChar(0x200B);
      word_ = wordRuns_ = 0;
    }
  }
}

}  // namespace lumero::news_html
