#pragma once
// The running processes as the program's own checks need them: other copies
// of Lumero, Pardex copies, a running MetaStock. Tests hand in a fake table.

#include <string>
#include <vector>

namespace lumero {

struct ProcessEntry {
  unsigned long id = 0;
  std::string path;  // full path of the process's program file
};

class IProcessTable {
 public:
  virtual ~IProcessTable() = default;
  // The processes whose program can be read; the others are left out.
  virtual std::vector<ProcessEntry> List() = 0;
  // Ends the process of that id when it still runs that program file. False
  // when there is no such process, it runs another program now, or there is
  // no right to end it.
  virtual bool Terminate(const ProcessEntry& process) = 0;
  virtual unsigned long OwnId() = 0;
};

// The system's processes, read from /proc.
IProcessTable& SystemProcesses();

// The program files this program looks for.
inline constexpr const char* kPardexFile = "pardex";
inline constexpr const char* kMetaStockFile = "mswin";

// Processes other than our own whose lower-cased program file name contains
// the lower-cased file name of programPath.
int CountOtherCopies(IProcessTable& table, const std::string& programPath);

// Pardex copies that do not run from folder (ends with '/'): file name equal
// to kPardexFile whatever the case, path not exactly folder + kPardexFile
// (file names are case-sensitive here). Terminated when terminate is set.
// Returns their number.
int CheckForeignPardex(IProcessTable& table, const std::string& folder, bool terminate);
// The Pardex copy that runs from folder (its id 0 when there is none).
ProcessEntry FindOwnPardex(IProcessTable& table, const std::string& folder);
// Ends the copies that run from folder, looking again after each; at most
// a few rounds, so a copy that cannot be ended does not hold the exit.
void TerminateOwnPardex(IProcessTable& table, const std::string& folder, int rounds = 10);

// A process whose lower-cased program file name contains kMetaStockFile.
bool IsMetaStockRunning(IProcessTable& table);

}  // namespace lumero
