// The instrument search's answer as the search form reads it, on the GUI
// thread: an ordinary answer of 300 instruments is the baseline; the others
// are hostile answers under the 4 MB download cap (a million empty results,
// texts escaped once more than XML needs, long names). Each prints its time
// and its ratio to the baseline; the aim is that every answer is read within
// a fraction of a second, so the form never freezes.
//   search_answer_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "logic/instrument_search.h"
#include "logic/search_answer.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

// Repeats unit inside head and tail until the answer would pass the cap.
std::string Fill(const std::string& head, const std::string& unit, const std::string& tail) {
  std::string answer = kDeclaration + head;
  const std::size_t room = lumero::kMaxSearchAnswer - tail.size();
  while (answer.size() + unit.size() <= room) answer += unit;
  return answer + tail;
}

std::string Ordinary() {
  std::string answer = kDeclaration + "<quotes>";
  for (int i = 0; i < 300; ++i)
    answer += "<quote id=\"" + std::to_string(i) + "\"><code>SB" + std::to_string(i) +
              "</code><name>&amp;quot;Issuer " + std::to_string(i) + "&amp;quot; ord</name><market>MICEX</market>"
              "</quote>";
  return answer + "</quotes>";
}

struct Answer {
  const char* what;
  std::function<std::string()> make;
  double ms = 0;
};

std::vector<Answer>& Answers() {
  static std::vector<Answer> answers = {
      {"ordinary answer, 300 instruments (baseline)", Ordinary},
      {"a million empty results, 4 MB", [] { return Fill("<quotes>", "<q/>", "</quotes>"); }},
      {"one name of escaped '<', 4 MB",
       [] { return Fill("<quotes><q><code>C</code><name>", "&amp;lt;", "</name></q></quotes>"); }},
      {"one name of escaped '&', 4 MB",
       [] { return Fill("<quotes><q><code>C</code><name>", "&amp;amp;", "</name></q></quotes>"); }},
      {"results with long escaped names, 4 MB",
       [] {
         return Fill("<quotes>", "<q><code>C</code><name>" + std::string(40, 'n') + "&amp;quot;</name></q>",
                     "</quotes>");
       }},
  };
  return answers;
}

void SearchAnswers(benchmark::State& state) {
  for (Answer& answer : Answers()) answer.ms = 0;
  for (auto _ : state) {
    for (Answer& answer : Answers()) {
      const std::string bytes = answer.make();
      const auto start = Clock::now();
      benchmark::DoNotOptimize(lumero::ParseSearchAnswer(bytes));
      answer.ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  for (Answer& answer : Answers()) answer.ms /= double(state.iterations());
}

BENCHMARK(SearchAnswers)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double baseline = Answers().front().ms;
  if (baseline > 0) {
    std::printf("\nSearch answer read; ratio 1.00 = the ordinary answer:\n");
    std::printf("%-48s %12s %10s\n", "answer", "read in", "ratio");
    for (const Answer& answer : Answers())
      std::printf("%-48s %9.1f ms %10.1f\n", answer.what, answer.ms, answer.ms / baseline);
  }
  benchmark::Shutdown();
  return 0;
}
