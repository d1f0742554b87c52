// The instrument search's answer as the search form reads it, on the GUI
// thread: an ordinary answer of 300 instruments is the baseline; the others
// are hostile answers under the 4 MB download cap (a million empty results,
// texts escaped once more than XML needs, long names). Each prints its time
// and its ratio to the baseline; the aim is that every answer is read within
// a fraction of a second, so the form never freezes.
//   search_answer_bench [--short]   (short: one turn)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "logic/search/instrument_search.h"
#include "logic/search/search_answer.h"
#include "short_run.h"
#include "timed_inputs.h"

namespace {

using lumero::bench::TimedInput;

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

std::vector<TimedInput>& Answers() {
  static std::vector<TimedInput> answers = {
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
  lumero::bench::TimeInputs(state, Answers(),
                            [](const std::string& answer) { benchmark::DoNotOptimize(lumero::ParseSearchAnswer(answer)); });
}

}  // namespace

int main(int argc, char** argv) {
  const bool shortRun = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("SearchAnswers", SearchAnswers)->Unit(benchmark::kMillisecond)->Iterations(shortRun ? 1 : 2);
  benchmark::RunSpecifiedBenchmarks();
  lumero::bench::PrintRatios("Search answer read; ratio 1.00 = the ordinary answer", "answer", Answers());
  benchmark::Shutdown();
  return 0;
}
