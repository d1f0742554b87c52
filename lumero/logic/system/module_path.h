#pragma once
// Where a module lives on disk, and ending another process.
// On this platform the folder separator is '/'.

#include <functional>
#include <string>

namespace lumero {

// A module is the handle dlopen returned; null is the running program.
using module_handle = void*;

// The full path of the module's file (/proc/self/exe for the program); empty
// when it cannot be read. Longer paths are cut to 10239 bytes.
std::string GetModulePath(module_handle module = nullptr);
// The folder of that path with its trailing '/'; the whole path when it holds no '/'.
std::string GetModuleDir(module_handle module = nullptr);
// The file name of that path; empty when it holds no '/'.
std::string GetModuleName(module_handle module = nullptr);

// The folder and name parts of a path, by the same rule.
std::string DirectoryOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);

// Kills the process (SIGKILL; a signal cannot set its exit code) when it
// still runs the program file at program: the id is taken first, then its
// program is checked and the process taken is signalled, so a process that
// took the id of one found earlier is never hit. False when there is no such
// process, it runs another program, or there is no right to end it. Does not
// wait for the end. taken, when given, runs between taking the process and
// checking its program (where a test changes the program).
bool TerminateProcessById(unsigned long processId, const std::string& program,
                          const std::function<void()>& taken = {});

// The program file a process runs ("/proc/<id>/exe", without the mark of a
// file replaced while it runs); empty when it cannot be read.
std::string ProcessProgram(unsigned long processId);

}  // namespace lumero
