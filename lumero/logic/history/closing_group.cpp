/*
 * Lets the data folders' group close its folders on a worker thread. CloseInBackground runs
 * CloseDataFolders there and queues the failures to the event loop of `context`. Every forwarding
 * call, and Release, first joins that thread, so the group and the library never see two threads
 * at once.
 */
#include "logic/history/closing_group.h"

#include <QMetaObject>
#include <utility>

namespace lumero {

void ClosingGroup::CloseInBackground(std::function<std::string()> lastError, QObject* context,
                                     std::function<void(const std::vector<FolderProblem>&)> done) {
  // Joined first because assigning over a joinable std::thread terminates the program; this also
  // keeps closes from overlapping.
  Wait();
  closing_ = std::thread([this, lastError = std::move(lastError), context, done = std::move(done)] {
    std::vector<FolderProblem> problems = CloseDataFolders(group_, lastError);
    QMetaObject::invokeMethod(
        context, [done, problems = std::move(problems)] { done(problems); }, Qt::QueuedConnection);
  });
}

void ClosingGroup::Wait() {
  if (closing_.joinable()) closing_.join();
}

IMetaStockPortfolio* ClosingGroup::Open(const char* path) {
  Wait();
  return group_.Open(path);
}

IMetaStockPortfolio* ClosingGroup::GetFirst() {
  Wait();
  return group_.GetFirst();
}

IMetaStockPortfolio* ClosingGroup::Find(const char* path) {
  Wait();
  return group_.Find(path);
}

void ClosingGroup::Remove(IMetaStockPortfolio* portfolio) {
  Wait();
  group_.Remove(portfolio);
}

void ClosingGroup::Release() {
  Wait();
  group_.Release();
  delete this;
}

}  // namespace lumero
