/*
 * Reads the running processes from /proc through ProcProcesses, an IProcessTable, and answers
 * questions over any such table. These cover other copies of this program, Pardex instances inside
 * or outside a folder, and whether MetaStock runs. Names are compared in lower case, on the
 * file-name part of each executable's path. The queries take the table as a parameter, so any
 * IProcessTable can be passed in.
 */
#include "process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "module_path.h"
#include "text_helpers.h"

namespace lumero {

namespace {

std::string Lower(std::string text) {
  ToLowerInPlace(text);
  return text;
}

std::string ReadExe(const std::string& folder) {
  std::string path(4096, '\0');
  // readlink writes no terminating zero; n is the length. A missing or unreadable link gives n <=
  // 0, and the process is skipped.
  const ssize_t n = ::readlink((folder + "/exe").c_str(), path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  // A program file replaced or removed while it runs.
  static const std::string deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

class ProcProcesses final : public IProcessTable {
 public:
  std::vector<ProcessEntry> List() override {
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return list;
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const unsigned long id = std::strtoul(entry->d_name, &end, 10);
      // Only names made entirely of digits are process ids, so entries such as "self" are dropped,
      // and so is id 0.
      if (id == 0 || end == entry->d_name || *end != '\0') continue;
      std::string path = ReadExe(std::string("/proc/") + entry->d_name);
      if (!path.empty()) list.push_back({id, std::move(path)});
    }
    ::closedir(proc);
    return list;
  }
  bool Terminate(unsigned long id) override { return TerminateProcessById(id); }
  unsigned long OwnId() override { return static_cast<unsigned long>(::getpid()); }
};

// The whole file name must match, unlike the substring tests below.
bool IsPardex(const ProcessEntry& process) { return Lower(NameOfPath(process.path)) == kPardexFile; }

bool IsOwnPardex(const ProcessEntry& process, const std::string& folder) {
  // The folder is joined directly to the file name, so it needs its trailing separator.
  return IsPardex(process) && Lower(process.path) == Lower(folder + kPardexFile);
}

}  // namespace

IProcessTable& SystemProcesses() {
  static ProcProcesses table;
  return table;
}

// A process counts when its file name contains the program's name. An empty name returns 0, since
// it would match everything.
int CountOtherCopies(IProcessTable& table, const std::string& programPath) {
  const std::string name = Lower(NameOfPath(programPath));
  if (name.empty()) return 0;
  const unsigned long own = table.OwnId();
  int count = 0;
  for (const ProcessEntry& process : table.List())
    if (process.id != own && Lower(NameOfPath(process.path)).find(name) != std::string::npos) ++count;
  return count;
}

// Counts Pardex instances outside the folder, and optionally terminates each one as it is found.
int CheckForeignPardex(IProcessTable& table, const std::string& folder, bool terminate) {
  const unsigned long own = table.OwnId();
  int count = 0;
  for (const ProcessEntry& process : table.List()) {
    if (process.id == own || !IsPardex(process) || IsOwnPardex(process, folder)) continue;
    ++count;
    if (terminate) table.Terminate(process.id);
  }
  return count;
}

// Returns the first match; 0 means none, since List never holds id 0.
unsigned long FindOwnPardex(IProcessTable& table, const std::string& folder) {
  const unsigned long own = table.OwnId();
  for (const ProcessEntry& process : table.List())
    if (process.id != own && IsOwnPardex(process, folder)) return process.id;
  return 0;
}

// Each round lists the processes afresh and stops early when none is left or a termination fails.
void TerminateOwnPardex(IProcessTable& table, const std::string& folder, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const unsigned long id = FindOwnPardex(table, folder);
    if (id == 0 || !table.Terminate(id)) return;
  }
}

// This process is not excluded, and any file name containing kMetaStockFile matches.
bool IsMetaStockRunning(IProcessTable& table) {
  for (const ProcessEntry& process : table.List())
    if (Lower(NameOfPath(process.path)).find(kMetaStockFile) != std::string::npos) return true;
  return false;
}

}  // namespace lumero
