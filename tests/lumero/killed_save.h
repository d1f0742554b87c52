#pragma once
// What a save of a file killed part-way leaves beside it: its temporary file,
// made by a child process that is killed in the middle of writing.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "logic/settings/atomic_file.h"

namespace lumero::test {

inline std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* entries = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(entries)) names.insert(entry->d_name);
    ::closedir(entries);
  }
  return names;
}

// The path of the temporary file left by a save of path killed after writing
// content; empty when the save left none. Every file it leads to is in
// folder (path's own, or the one its link leads to).
inline std::string LeftoverOfKilledSave(const std::string& path, const std::string& folder,
                                        const std::string& content = "<?xml version=\"1.0\"?>\n<SETTINGS>") {
  const std::set<std::string> before = NamesIn(folder);
  const pid_t child = ::fork();
  if (child == 0) {
    AtomicFile file(path);
    if (file.Open() && file.Append(content.data(), content.size())) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return {};
  for (const std::string& name : NamesIn(folder))
    if (before.count(name) == 0) return folder + '/' + name;
  return {};
}

}  // namespace lumero::test
