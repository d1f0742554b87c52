/*
 * Builds the message boxes that tell the user of data problems, each problem at most once per
 * DataProblems object: told_ keeps a key for every folder or failed security already told, so a
 * later call lists only new ones. Rows scans the history table for failed rows with a data fault,
 * sends folder problems to Folders and groups the security failures by folder. It returns the
 * folders' box first, then one box per folder of failed securities.
 */
#include "logic/data_problems.h"

#include <algorithm>
#include <map>

#include "logic/ansi_text.h"
#include "logic/history_table.h"

namespace lumero {

namespace {

QString ProblemLines(const std::string& text) {
  QString lines = AnsiToQString(text);
  // CRLF pairs become single newlines, so each line of the error shows once in the box.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

// Only the first line of an error goes into a key: "Bad file\r\nat 12" gives "Bad file", and a
// text without a line end is kept whole.
std::string ReasonOf(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// One box: the heading, then the entries, at most kListed of them.
QString ProblemBox(const QString& heading, const std::vector<QString>& entries) {
  QString text = heading;
  // If kListed were 5, eight entries would list five and end with "… and 3 more".
  const std::size_t listed = std::min<std::size_t>(entries.size(), DataProblems::kListed);
  for (std::size_t i = 0; i < listed; ++i) text += QStringLiteral("\n\n") + entries[i];
  if (entries.size() > listed)
    text += QStringLiteral("\n\n… and %1 more, shown in the history table.").arg(entries.size() - listed);
  return text;
}

}  // namespace

std::vector<QString> DataProblems::Folders(const std::vector<FolderProblem>& problems) {
  std::vector<QString> entries;
  for (const FolderProblem& problem : problems)
    if (told_.insert("folder\n" + problem.folder).second)
      entries.push_back(AnsiToQString(problem.folder) + QLatin1Char('\n') + ProblemLines(problem.text));
  if (entries.empty()) return {};
  return {ProblemBox(QStringLiteral("These data folders cannot be used and are not updated:"), entries)};
}

std::vector<QString> DataProblems::Rows(const HistoryTable& table) {
  std::vector<FolderProblem> folders;
  // Failed securities by folder, the folders in the order the table meets them.
  std::vector<std::string> order;
  std::map<std::string, std::vector<QString>> failed;
  for (int i = 0; i < table.rowCount(); ++i) {
    const CHistoryQuery& row = table.Row(i);
    if (row.state != kHistoryFailed || !row.dataFault) continue;
    if (row.IsFolderProblem()) {
      folders.push_back({row.folder, row.errorText});
      continue;
    }
    const SecurityRec& s = row.security;
    const std::string symbol = FieldText(s.symbol, sizeof s.symbol);
    const std::string name = FieldText(s.name, sizeof s.name);
    // Only the error's first line is in the key, so the same security failing again for the same
    // first reason is not told again, while a new reason is.
    const std::string key = "security\n" + row.folder + '\n' + symbol + '\n' + name + '\n' + s.periodicity + '\n' +
                            std::to_string(s.interval) + '\n' + ReasonOf(row.errorText);
    if (!told_.insert(key).second) continue;
    // try_emplace adds an empty list only on a folder's first failure, which is exactly when the
    // folder joins order.
    auto [entries, added] = failed.try_emplace(row.folder);
    if (added) order.push_back(row.folder);
    QString entry = AnsiToQString(symbol) + QStringLiteral(" (");
    if (!name.empty()) entry += AnsiToQString(name) + QStringLiteral(", ");
    entry += PeriodText(s) + QStringLiteral(")\n") + HistoryStateText(row.state);
    if (!row.errorText.empty()) entry += QStringLiteral(": ") + ProblemLines(row.errorText);
    entries->second.push_back(entry);
  }
  // Folder problems collected above are filtered through told_ in Folders as well.
  std::vector<QString> boxes = Folders(folders);
  for (const std::string& folder : order)
    boxes.push_back(ProblemBox(QStringLiteral("Securities of the data folder %1 that failed:").arg(AnsiToQString(folder)),
                        failed[folder]));
  return boxes;
}

}  // namespace lumero
