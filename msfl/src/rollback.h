// Undoing a change its journal records. Each file goes back only where it still holds what
// the change left there (its old bytes or its new ones, block by block, at its old size or
// its new one, or zeros past where it ended): a file another program has changed since is
// left as that program left it, and so are the price file and index records of each
// security it belongs to, which go back together or not at all. Files go back in the
// opposite order to the change's, so that every step of the undoing leaves a folder other
// programs can read too; the undoing is on the disk when it returns.
#pragma once

#include <string>
#include <vector>

#include "journal_image.h"
#include "posix_io.h"

namespace msfl {

// Rolls back the change the journal records, if any, where the files still hold what it
// left. kOk; kUndoneInPart when another program changed some of them since (those are left
// as they are, a price file the change made or deleted then stays made or deleted as the
// index files have it, and *priceFiles gets the names of the change's price files); or
// kFileError when the rollback could not be written (the journal is then kept for the next
// try). The caller holds the folder's exclusive lock.
int RecoverJournal(const std::string& folder, const io::File& journal,
                   std::vector<std::string>* priceFiles = nullptr);

// The same for a change that failed a moment ago in this process, from what it was about to
// write to the journal: another program may have changed a file in those moments too.
int UndoFailedChange(const std::string& folder, const std::vector<journal::FileUndo>& undo,
                     std::vector<std::string>* priceFiles);

}  // namespace msfl
