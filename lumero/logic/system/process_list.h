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

// Whether the process's program file goes by name: its file name ends with
// name, letter case aside (old-lumero is a copy of lumero; lumero_helper or
// a lumero_logic_tests is not). Every look for a program among the
// processes takes this one rule.
bool RunsProgramNamed(const ProcessEntry& process, const std::string& name);

// The processes other than our own that run a program named as the file of
// programPath (see RunsProgramNamed); copies, when given, gets them.
int CountOtherCopies(IProcessTable& table, const std::string& programPath,
                     std::vector<ProcessEntry>* copies = nullptr);

// Pardex copies that do not run from folder (ends with '/'): programs named
// kPardexFile, path not exactly folder + kPardexFile (file names are
// case-sensitive here). Terminated when terminate is set. Returns their number.
int CheckForeignPardex(IProcessTable& table, const std::string& folder, bool terminate);
// The Pardex copy that runs from folder (its id 0 when there is none).
ProcessEntry FindOwnPardex(IProcessTable& table, const std::string& folder);
// Ends the copies that run from folder, looking again after each; at most
// a few rounds, so a copy that cannot be ended does not hold the exit.
void TerminateOwnPardex(IProcessTable& table, const std::string& folder, int rounds = 10);

// A process that runs a program named kMetaStockFile.
bool IsMetaStockRunning(IProcessTable& table);

}  // namespace lumero
