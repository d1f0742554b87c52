#include "logic/history/history_offer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "platform/last_error.h"
#include "quillon/portfolio.h"

namespace lumero {

namespace {

// Both dates take the same daylight-saving flag, so a change between them moves neither.
std::time_t LocalMidnight(int year, int month, int day, int isdst) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_isdst = isdst;
  return std::mktime(&date);
}

// Why the folder at path (in the file system's encoding) cannot be used; empty when it can.
QString WhyUnusable(const QByteArray& path) {
  const auto unreachable = [](int code) {
    return QStringLiteral("Папка недоступна: ") + QString::fromStdWString(platform::error_text(code));
  };
  struct stat status {};
  if (::stat(path.constData(), &status) != 0) {
    switch (errno) {
      case ENOENT: return QStringLiteral("Такой папки нет");
      case ENOTDIR: return QStringLiteral("Такой папки нет: часть её пути — файл, а не папка");
      case ELOOP: return QStringLiteral("Папка недоступна: её путь замкнут в кольцо символических ссылок");
      case EACCES: return QStringLiteral("Папка недоступна: нет прав на одну из папок её пути");
      default: return unreachable(errno);
    }
  }
  if (!S_ISDIR(status.st_mode)) return QStringLiteral("Это файл, а не папка");
  // The library says only that it found no data folder in one it may not list.
  if (::faccessat(AT_FDCWD, path.constData(), R_OK | X_OK, AT_EACCESS) != 0)
    return errno == EACCES || errno == EPERM ? QStringLiteral("Папку нельзя прочитать: нет прав на чтение этой папки")
                                             : unreachable(errno);
  return {};
}

}  // namespace

QString UnusableFolder(const std::string& folder) {
  return WhyUnusable(QFile::encodeName(AnsiToQString(folder)));
}

std::vector<FolderProblem> CloseDataFolders(IMetaStockPortfolioGroup& group,
                                            const std::function<std::string()>& lastError) {
  std::vector<FolderProblem> problems;
  while (IMetaStockPortfolio* portfolio = group.GetFirst()) {
    const std::string folder = portfolio->GetPath() != nullptr ? portfolio->GetPath() : "";
    // The library clears its last error as a close begins and sets it when the close fails.
    group.Remove(portfolio);
    if (!lastError) continue;
    if (const std::string text = lastError(); !text.empty()) problems.push_back({folder, AnsiToQString(text)});
  }
  return problems;
}

std::vector<FolderProblem> OpenDataFolders(IMetaStockPortfolioGroup& group, const std::vector<std::string>& folders,
                                           const std::function<std::string()>& lastError) {
  CloseDataFolders(group);
  std::vector<FolderProblem> problems;
  for (const std::string& folder : folders) {
    if (QString why = UnusableFolder(folder); !why.isEmpty()) {
      problems.push_back({folder, std::move(why)});
      continue;
    }
    if (IMetaStockPortfolio* open = group.Find(folder.c_str())) group.Remove(open);
    IMetaStockPortfolio* portfolio = group.Open(folder.c_str());
    // The group keeps a folder that failed to open as one without securities.
    // The library clears its last error as each folder's open begins and sets
    // it when the open fails: asked now, an empty text is an empty folder.
    // (Opening it again to tell would report the failure twice.)
    if (portfolio == nullptr || portfolio->GetCount() > 0 || !lastError) continue;
    const std::string text = lastError();
    if (!text.empty()) problems.push_back({folder, OutsideText(AnsiToQString(text))});
  }
  return problems;
}

int OldestLastBar(IMetaStockPortfolioGroup& group) {
  int oldest = 0;
  for (IMetaStockPortfolio* portfolio = group.GetFirst(); portfolio != nullptr; portfolio = portfolio->GetNext()) {
    const int count = portfolio->GetCount();
    for (int index = 0; index < count; ++index) {
      SecurityRec info{};
      if (!portfolio->GetSecurityInfo(static_cast<unsigned>(index), &info)) continue;
      IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(index));
      if (file == nullptr) continue;
      file->GetInfo(&info);
      file->Load();
      const int n = file->GetCount();
      if (n == 0) {
        oldest = 19000101;
      } else {
        PriceRec last{};
        if (file->GetRecord(n - 1, &last) && (oldest == 0 || oldest > static_cast<int>(last.date)))
          oldest = static_cast<int>(last.date);
      }
      file->Release();
    }
  }
  CloseDataFolders(group);
  return oldest;
}

bool HistoryQuestionDue(int oldest, std::time_t now) {
  if (oldest <= 0) return false;
  std::tm today{};
  localtime_r(&now, &today);
  const std::time_t from = LocalMidnight(oldest / 10000, oldest / 100 % 100, oldest % 100, today.tm_isdst);
  const std::time_t to = LocalMidnight(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, today.tm_isdst);
  const double difference = std::difftime(to, from);
  return difference > 86400 || difference < 0;
}

}  // namespace lumero
