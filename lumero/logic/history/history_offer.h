#pragma once
// The configured MetaStock folders: opening and closing them in the group,
// and the offer after the first login of a run: how old their data is, and
// whether that asks for a history update.

#include <ctime>
#include <functional>
#include <string>

#include <QString>
#include <vector>

class IMetaStockPortfolioGroup;

namespace lumero {

// The oldest last-bar date (YYYYMMDD) over every security of the group's
// open folders; an empty security counts as 19000101; 0 when no security has
// been read. All the group's portfolios are closed afterwards.
int OldestLastBar(IMetaStockPortfolioGroup& group);

// A data folder that cannot be used, with why.
struct FolderProblem {
  std::string folder;  // in the ANSI code page, as the settings hold it
  QString text;
};

// Why a path (in the ANSI code page) cannot be a data folder, in words a
// trader reads: it does not exist, cannot be reached
// (a loop of symbolic links, no permission on its path), is not a folder,
// or is a folder the program may not read. Empty for a folder it may read.
QString UnusableFolder(const std::string& folder);

// Closes every folder of the group, then opens each of these in it once;
// lastError reads the library's last error text (in the ANSI code page). Paths that are no folder
// are not opened and are returned with why (UnusableFolder). A folder that
// yields no security with an error text right after its open did not open:
// those are returned, with that text.
std::vector<FolderProblem> OpenDataFolders(IMetaStockPortfolioGroup& group, const std::vector<std::string>& folders,
                                           const std::function<std::string()>& lastError);

// Closes every portfolio of the group. With lastError (the library's last error text, in the
// ANSI code page, read after each close), the folders whose close failed are returned with it.
std::vector<FolderProblem> CloseDataFolders(IMetaStockPortfolioGroup& group,
                                            const std::function<std::string()>& lastError = {});

// True when the local date oldest (YYYYMMDD) lies more than one day before
// the local date of now, or after it.
bool HistoryQuestionDue(int oldest, std::time_t now);

}  // namespace lumero
