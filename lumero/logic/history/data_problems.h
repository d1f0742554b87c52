#pragma once
// The problems met in the data folders, each told in a box once while the
// program runs; the history table (and the Log) show them at every run. The
// folders that cannot be used are told together in one box; the securities
// of a data folder that failed, in one box per folder, so that a read-only
// or full disk is one box however many securities it stops.

#include <QString>
#include <set>
#include <string>
#include <vector>

#include "logic/history/history_offer.h"
#include "logic/prompts/prompt.h"

namespace lumero {

class HistoryTable;

class DataProblems {
 public:
  // Entries one box lists; further ones are counted.
  static constexpr int kListed = 10;

  // The box that tells the folders of this list not told before, each with
  // why; none when all were told. Paths, names and symbols show on one line,
  // a long one shortened, and then the box's details hold them whole.
  std::vector<IPrompt::Box> Folders(const std::vector<FolderProblem>& problems);
  // The box that tells the folders of this list whose close failed, not told before, each
  // with why: the index's days of the bars a run added wait for the folder's next opening.
  std::vector<IPrompt::Box> Closes(const std::vector<FolderProblem>& problems);
  // The boxes that tell what a run's table shows and was not
  // told before: its folders that could not be used, then for each data
  // folder its securities that failed there (not those the server left
  // unanswered), each named with its status and text.
  // A security's problem is its reason, the text's first line: the same
  // reason again is not told again.
  std::vector<IPrompt::Box> Rows(const HistoryTable& table);

 private:
  // One box for the folders of this list not told before under `kind`, after the heading.
  std::vector<IPrompt::Box> FolderBox(const std::vector<FolderProblem>& problems, const std::string& kind,
                                      const QString& heading);

  std::set<std::string> told_;
};

}  // namespace lumero
