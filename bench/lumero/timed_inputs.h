#pragma once
// Inputs from outside read one after the other: the first is an ordinary
// one, the baseline; the others are hostile ones of the same kind. Each is
// made anew for each turn (its bytes, or the path of a file written with
// them) and only its handling is timed; the table gives each input's time and
// its ratio to the baseline.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace lumero::bench {

struct TimedInput {
  const char* what;
  std::function<std::string()> make;
  double ms = 0;  // per turn
};

// Runs the benchmark's turns over every input.
inline void TimeInputs(benchmark::State& state, std::vector<TimedInput>& inputs,
                       const std::function<void(const std::string& input)>& handle) {
  using Clock = std::chrono::steady_clock;
  for (TimedInput& input : inputs) input.ms = 0;
  for (auto _ : state) {
    for (TimedInput& input : inputs) {
      const std::string made = input.make();
      const auto start = Clock::now();
      handle(made);
      input.ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  for (TimedInput& input : inputs) input.ms /= double(state.iterations());
}

// Prints the table under its title; nothing before the inputs were timed.
inline void PrintRatios(const char* title, const char* kind, const std::vector<TimedInput>& inputs) {
  if (inputs.empty() || inputs.front().ms <= 0) return;
  std::printf("\n%s:\n", title);
  std::printf("%-48s %12s %10s\n", kind, "read in", "ratio");
  for (const TimedInput& input : inputs)
    std::printf("%-48s %9.1f ms %10.1f\n", input.what, input.ms, input.ms / inputs.front().ms);
}

}  // namespace lumero::bench
