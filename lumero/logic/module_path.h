#pragma once
// Where a module lives on disk, and ending another process.
// On this platform the folder separator is '/'.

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

// Kills the process (SIGKILL; a signal cannot set its exit code). The process
// is held through a descriptor while it is signalled, so an id reused in the
// meantime is never hit. False when there is no such process or no right to
// end it. Does not wait for the end.
bool TerminateProcessById(unsigned long processId);

}  // namespace lumero
