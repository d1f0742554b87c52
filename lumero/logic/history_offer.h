#pragma once
// The offer after the first login of a run: how old the data in the
// configured MetaStock folders is, and whether that asks for a history update.

#include <ctime>
#include <string>
#include <vector>

class IMetaStockPortfolioGroup;

namespace lumero {

// The oldest last-bar date (YYYYMMDD) over every security of the folders; an
// empty security counts as 19000101; 0 when no security has been read. The
// folders are opened in the group and all its portfolios closed afterwards.
int OldestLastBar(IMetaStockPortfolioGroup& group, const std::vector<std::string>& folders);

// Closes every portfolio of the group.
void CloseDataFolders(IMetaStockPortfolioGroup& group);

// True when the local date oldest (YYYYMMDD) lies more than one day before
// the local date of now, or after it.
bool HistoryQuestionDue(int oldest, std::time_t now);

}  // namespace lumero
