/*
 * Lists processes from the numeric entries of /proc and each one's exe link. On that list it
 * counts other copies of a program, finds Pardex copies inside or outside a folder, ends them, and
 * looks for a program by name. Each check calls List() anew, so it sees the processes of that
 * moment. The counting and Pardex checks leave out the own process; IsMetaStockRunning does not.
 */
#include "logic/system/process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "logic/system/module_path.h"
#include "logic/text/text_helpers.h"

namespace lumero {

namespace {

class ProcProcesses final : public IProcessTable {
 public:
  std::vector<ProcessEntry> List() override {
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return list;
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const unsigned long id = std::strtoul(entry->d_name, &end, 10);
      // Entries such as "self" have no leading digits, so end stays at the name; "12abc" stops at
      // 'a'; both, and 0, are skipped.
      if (id == 0 || end == entry->d_name || *end != '\0') continue;
      std::string path = ProcessProgram(id);
      // A process whose program link cannot be read, another user's for instance, is left out.
      if (!path.empty()) list.push_back({id, std::move(path)});
    }
    ::closedir(proc);
    return list;
  }
  bool Terminate(const ProcessEntry& process) override { return TerminateProcessById(process.id, process.path); }
  unsigned long OwnId() override { return static_cast<unsigned long>(::getpid()); }
};

bool IsPardex(const ProcessEntry& process) { return RunsProgramNamed(process, kPardexFile); }

bool IsOwnPardex(const ProcessEntry& process, const std::string& folder) {
  // Unlike RunsProgramNamed, this test is exact and case-sensitive: "/x/PARDEX" counts as Pardex
  // but never as the one from "/x/".
  return IsPardex(process) && process.path == folder + kPardexFile;
}

}  // namespace

IProcessTable& SystemProcesses() {
  // One table is made on the first call and shared by all later calls.
  static ProcProcesses table;
  return table;
}

bool RunsProgramNamed(const ProcessEntry& process, const std::string& name) {
  // For example, with name "lumero", "old-lumero" matches and "lumero_helper" does not; an empty
  // name would match every process, so it is refused.
  return !name.empty() && ToLower(NameOfPath(process.path)).ends_with(ToLower(name));
}

int CountOtherCopies(IProcessTable& table, const std::string& programPath, std::vector<ProcessEntry>* copies) {
  const std::string name = NameOfPath(programPath);
  const unsigned long own = table.OwnId();
  int count = 0;
  for (const ProcessEntry& process : table.List()) {
    if (process.id == own || !RunsProgramNamed(process, name)) continue;
    ++count;
    if (copies != nullptr) copies->push_back(process);
  }
  return count;
}

int CheckForeignPardex(IProcessTable& table, const std::string& folder, bool terminate) {
  const unsigned long own = table.OwnId();
  int count = 0;
  for (const ProcessEntry& process : table.List()) {
    if (process.id == own || !IsPardex(process) || IsOwnPardex(process, folder)) continue;
    ++count;
    // The result of Terminate is not counted, so the number returned includes copies that could
    // not be ended.
    if (terminate) table.Terminate(process);
  }
  return count;
}

ProcessEntry FindOwnPardex(IProcessTable& table, const std::string& folder) {
  const unsigned long own = table.OwnId();
  for (const ProcessEntry& process : table.List())
    if (process.id != own && IsOwnPardex(process, folder)) return process;
  return {};
}

void TerminateOwnPardex(IProcessTable& table, const std::string& folder, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const ProcessEntry found = FindOwnPardex(table, folder);
    // The loop stops when no copy is left or one cannot be ended; otherwise it looks again, for at
    // most rounds times.
    if (found.id == 0 || !table.Terminate(found)) return;
  }
}

bool IsMetaStockRunning(IProcessTable& table) {
  for (const ProcessEntry& process : table.List())
    if (RunsProgramNamed(process, kMetaStockFile)) return true;
  return false;
}

}  // namespace lumero
