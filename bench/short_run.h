// The short run of a benchmark (its argument --short), which ctest runs under
// the label bench to show that the benchmark still measures: the same figures
// from small inputs and few turns. It judges no aim, since a moment on a busy
// machine says nothing of speed; the full run does that. A short run fails
// only where it measured nothing: an error reported, a figure missing or not
// a number (bench/short_run.cmake checks its output).
#pragma once

#include <cstring>
#include <vector>

namespace bench {

inline bool& ShortRunFlag() {
  static bool shortRun = false;
  return shortRun;
}

// Whether this is a short run.
inline bool ShortRun() { return ShortRunFlag(); }
// For a program that reads its arguments itself: this is a short run.
inline void MarkShortRun() { ShortRunFlag() = true; }

// For a Google Benchmark program: takes --short out of the arguments before
// benchmark::Initialize reads them; in a short run every benchmark without a
// fixed count of turns runs for a moment only. Whether it is a short run.
inline bool TakeShortRun(int argc, char**& argv) {
  static std::vector<char*> arguments;
  static char moment[] = "--benchmark_min_time=0.01";
  arguments.assign(argv, argv + argc);
  bool found = false;
  for (char*& argument : arguments)
    if (std::strcmp(argument, "--short") == 0) {
      argument = moment;
      found = true;
    }
  if (!found) return false;
  arguments.push_back(nullptr);
  argv = arguments.data();
  MarkShortRun();
  return true;
}

// What an aim's line says of it: met or not by a figure that was measured,
// never by one that was not; a short run judges none.
inline const char* Verdict(bool measured, bool met) {
  if (!measured) return "not met (not measured)";
  if (ShortRun()) return "not judged in a short run";
  return met ? "met" : "not met";
}

// The exit status of a program whose aims its full run judges: a short run
// fails only where it measured nothing.
inline int ExitStatus(bool measured, bool met) { return measured && (met || ShortRun()) ? 0 : 1; }

}  // namespace bench
