// The main window's history update without its widgets: the run the update
// timer starts (unattended), its scan, its requests and each answer, driven
// the way TfrmMain drives the history table and the history run. The one place
// of the history benchmark that knows those classes. What the widgets add per
// answer (a line on the Log page, the view and its sort order) is not counted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gelvo/records.h"
#include "logic/library_events.h"
#include "quillon/portfolio.h"

namespace history_bench {

class HistoryWindow {
 public:
  // send: where the requests go (Gelvo's RequestHistoryList).
  HistoryWindow(IMetaStockPortfolioGroup& group, std::vector<std::string> folders,
                std::function<void(const Gelvo::HistoryRequestRec*, unsigned)> send);
  ~HistoryWindow();
  HistoryWindow(const HistoryWindow&) = delete;
  HistoryWindow& operator=(const HistoryWindow&) = delete;

  // The timer's run: reopens the folders, scans them (yield lets messages
  // through every ten securities), ticks every row and requests them all.
  void UpdateHistory(int candleCount, const std::function<void()>& yield);
  void OnHistory(const lumero::HistoryBlock& block);
  void OnSearchIssue(const std::string& code);

  bool InProgress() const;
  int Rows() const;
  int RowsDone() const;
  // Lines the run wrote to the log page.
  int LogLines() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace history_bench
