/*
 * Builds the error boxes for unusable or unclosable folders and for failed history rows, and tells
 * each fact once per run. told_ keeps one key per kind and folder, and for a security also its
 * symbol, name, period and reason. Rows sends its folder problems through Folders into one box. It
 * then groups failed securities by folder, in table order, into one box per folder. Each box lists
 * at most kListed entries, and it gets details only when some value had to be shortened.
 */
#include "logic/history/data_problems.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/history/history_table.h"
#include "logic/text/log_line.h"

namespace lumero {

namespace {

// A reason's lines as they were given, each on a line of its own.
QString ProblemLines(const QString& text) {
  QString lines = text;
  // Windows line ends collapse first, so splitting on LF leaves no stray CR at the end of each
  // line.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList shown;
  for (const QString& line : lines.split(QLatin1Char('\n'))) shown << OneLine(line);
  return shown.join(QLatin1Char('\n'));
}

// The reason runs up to the first CR or LF; a text with neither is returned whole, since section 0
// is then the entire string.
QString ReasonOf(const QString& text) { return text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0); }

// One entry of a box: what it shows, and the same with every value whole.
struct Entry {
  QString shown, whole;
};

// A value from outside as the box shows it; shortened notes that its details are needed.
QString Value(const QString& value, bool& shortened) {
  const QString shown = BoxValue(value);
  // A box value that differs from the one-line value lost something, so the caller's flag turns on
  // the details; nothing here ever clears it.
  if (shown != OneLine(value)) shortened = true;
  return shown;
}

// One box: the heading, then the entries, at most kListed of them.
IPrompt::Box ProblemBox(const QString& heading, const QString& wholeHeading, const std::vector<Entry>& entries,
                        bool shortened) {
  IPrompt::Box box;
  box.kind = IPrompt::Kind::error;
  box.title = QStringLiteral("Lumero");
  box.text = heading;
  QString whole = wholeHeading;
  // With 13 entries, for example, 10 are listed and a line counts the other 3; that count line
  // also goes into the details.
  const std::size_t listed = std::min<std::size_t>(entries.size(), DataProblems::kListed);
  for (std::size_t i = 0; i < listed; ++i) {
    box.text += QStringLiteral("\n\n") + entries[i].shown;
    whole += QStringLiteral("\n\n") + entries[i].whole;
  }
  if (entries.size() > listed) {
    const QString more = QStringLiteral("\n\n… и ещё %1: они показаны в таблице истории.").arg(entries.size() - listed);
    box.text += more;
    whole += more;
  }
  if (shortened) box.details = whole;
  return box;
}

}  // namespace

std::vector<IPrompt::Box> DataProblems::FolderBox(const std::vector<FolderProblem>& problems, const std::string& kind,
                                                  const QString& heading) {
  std::vector<Entry> entries;
  bool shortened = false;
  for (const FolderProblem& problem : problems) {
    // Kind is part of the key, so one folder can be told once as unusable and once as failing to
    // close.
    if (!told_.insert(kind + "\n" + problem.folder).second) continue;
    const QString folder = OutsideText(AnsiToQString(problem.folder));
    const QString why = QLatin1Char('\n') + ProblemLines(problem.text);
    // The reason lines are the same in both versions; only the folder path is shortened in the
    // shown text.
    entries.push_back({Value(folder, shortened) + why, OneLine(folder) + why});
  }
  if (entries.empty()) return {};
  return {ProblemBox(heading, heading, entries, shortened)};
}

std::vector<IPrompt::Box> DataProblems::Folders(const std::vector<FolderProblem>& problems) {
  return FolderBox(problems, "folder", QStringLiteral("Эти папки данных нельзя использовать, и они не обновляются:"));
}

std::vector<IPrompt::Box> DataProblems::Closes(const std::vector<FolderProblem>& problems) {
  return FolderBox(problems, "close",
                   QStringLiteral("Эти папки данных не удалось закрыть: их индекс ещё не знает дней добавленных "
                                  "баров. Их запишет следующее обновление истории, пока программа работает:"));
}

std::vector<IPrompt::Box> DataProblems::Rows(const HistoryTable& table) {
  std::vector<FolderProblem> folders;
  // Failed securities by folder, the folders in the order the table meets them.
  std::vector<std::string> order;
  std::map<std::string, std::vector<Entry>> failed;
  std::map<std::string, bool> shortened;
  for (int i = 0; i < table.rowCount(); ++i) {
    const HistoryRow& row = table.Row(i);
    // Only failed rows marked as data faults count; other failures show in the table alone.
    if (row.State() != kHistoryFailed || !row.dataFault) continue;
    if (row.IsFolderProblem()) {
      folders.push_back({row.folder, row.errorText});
      continue;
    }
    const SecurityRec& s = row.security;
    const std::string symbol = FieldText(s.symbol, sizeof s.symbol);
    const std::string name = FieldText(s.name, sizeof s.name);
    // The key ends with the reason rather than the full text, so a second failure with the same
    // first line but other details is not told again.
    const std::string key = "security\n" + row.folder + '\n' + symbol + '\n' + name + '\n' + s.periodicity + '\n' +
                            std::to_string(s.interval) + '\n' + ReasonOf(row.errorText).toStdString();
    if (!told_.insert(key).second) continue;
    // try_emplace leaves an existing folder's list alone; added marks the folder's first
    // appearance, which fixes the box order.
    auto [entries, added] = failed.try_emplace(row.folder);
    if (added) order.push_back(row.folder);
    // One flag per folder, shared by all its entries and by its heading below.
    bool& cut = shortened[row.folder];
    const QString symbolText = OutsideText(AnsiToQString(symbol)), nameText = OutsideText(AnsiToQString(name));
    QString tail = PeriodText(s) + QStringLiteral(")\n") + HistoryStateText(row.State());
    if (!row.errorText.isEmpty()) tail += QStringLiteral(": ") + ProblemLines(row.errorText);
    Entry entry;
    entry.shown = Value(symbolText, cut) + QStringLiteral(" (");
    entry.whole = OneLine(symbolText) + QStringLiteral(" (");
    if (!name.empty()) {
      entry.shown += Value(nameText, cut) + QStringLiteral(", ");
      entry.whole += OneLine(nameText) + QStringLiteral(", ");
    }
    entry.shown += tail;
    entry.whole += tail;
    entries->second.push_back(entry);
  }
  std::vector<IPrompt::Box> boxes = Folders(folders);
  for (const std::string& folder : order) {
    const QString path = OutsideText(AnsiToQString(folder));
    bool& cut = shortened[folder];
    const QString heading = QStringLiteral("Не удалось обновить эти инструменты папки данных %1:");
    boxes.push_back(ProblemBox(heading.arg(Value(path, cut)), heading.arg(OneLine(path)), failed[folder], cut));
  }
  return boxes;
}

}  // namespace lumero
