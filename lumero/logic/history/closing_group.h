#pragma once
// The data folders' group as the window holds it, whose folders it can close off its own
// thread: a close writes the days the index owes the bars a run added, and waits up to 10
// seconds for a folder another program holds. The group and the library are used by one
// thread at a time: while such a close runs, every call on the group waits for it first.

#include <QObject>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "logic/history/history_offer.h"
#include "quillon/portfolio.h"

namespace lumero {

class ClosingGroup final : public IMetaStockPortfolioGroup {
 public:
  // Holds the library's group; releasing this one releases it.
  explicit ClosingGroup(IMetaStockPortfolioGroup& group) : group_(group) {}

  // Closes every folder of the group on a thread of its own and returns at once; lastError
  // reads the library's last error (see CloseDataFolders). Once the folders are closed, done
  // gets those whose close failed, with why, on the thread of `context`, which outlives the
  // group.
  void CloseInBackground(std::function<std::string()> lastError, QObject* context,
                         std::function<void(const std::vector<FolderProblem>&)> done);
  // Returns once no close runs.
  void Wait();

  IMetaStockPortfolio* Open(const char* path) override;
  IMetaStockPortfolio* GetFirst() override;
  IMetaStockPortfolio* Find(const char* path) override;
  void Remove(IMetaStockPortfolio* portfolio) override;
  // Waits for a close, then releases the library's group and this one.
  void Release() override;

 private:
  ~ClosingGroup() override = default;

  IMetaStockPortfolioGroup& group_;
  std::thread closing_;
};

}  // namespace lumero
