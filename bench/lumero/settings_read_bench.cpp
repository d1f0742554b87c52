// The settings file as the start reads it (ReadSettingsFile: the splash and
// the main window each read it once, before any window is on screen). The
// baseline is an ordinary file of a user's settings and ten data folders; the
// others are damaged or hostile files under the 4 MB size bound: texts and
// attributes that do not read exactly (left out), deep nesting (cut), many
// elements, a UTF-16 file. Each prints its time and its ratio to the
// baseline; the aim is that every file is read within a fraction of a second.
//   settings_read_bench
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "logic/settings_file.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Repeats unit inside head and tail until the file would pass the bound.
std::string Fill(const std::string& head, const std::string& unit, const std::string& tail,
                 std::size_t bound = lumero::kMaxSettingsFileBytes) {
  std::string file = head;
  while (file.size() + unit.size() + tail.size() <= bound) file += unit;
  return file + tail;
}

std::string Ordinary() {
  std::string file = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<SETTINGS>\n\t<chkAutoConnect>1</chkAutoConnect>"
                     "\n\t<txtLogin>client</txtLogin>\n\t<txtPassword></txtPassword>\n"
                     "\t<lbMetatockDataDir_Count>10</lbMetatockDataDir_Count>\n";
  for (int i = 0; i < 10; ++i)
    file += "\t<lbMetatockDataDir_Item" + std::to_string(i) + ">/home/client/MetaStock/" + std::to_string(i) +
            "</lbMetatockDataDir_Item" + std::to_string(i) + ">\n";
  return file + "\t<chkUpdateTimer>1</chkUpdateTimer>\n\t<WebHost>broker.example</WebHost>\n</SETTINGS>\n";
}

std::string Utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

struct File {
  const char* what;
  std::function<std::string()> make;
  double ms = 0;
};

std::vector<File>& Files() {
  static std::vector<File> files = {
      {"ordinary settings, ten folders (baseline)", Ordinary},
      {"attributes every other of which is lost",
       [] { return Fill(kUtf8 + "<SETTINGS", " a=\"x\" b=\"\xFF\"", "/>"); }},
      {"elements every other of which is lost",
       [] { return Fill(kUtf8 + "<SETTINGS>", "<a>x</a><b>\xFF</b>", "</SETTINGS>"); }},
      {"elements nested past the depth bound", [] { return Fill("<SETTINGS>", "<a>", ""); }},
      {"small elements read in full", [] { return Fill("<SETTINGS>", "<a>x</a>", "</SETTINGS>"); }},
      {"UTF-16 elements",
       [] { return Utf16(Fill("<SETTINGS>", "<a>x</a>", "</SETTINGS>", lumero::kMaxSettingsFileBytes / 2 - 1)); }},
  };
  return files;
}

void SettingsReads(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("lumero.cfg")).toStdString();
  for (File& file : Files()) file.ms = 0;
  for (auto _ : state) {
    for (File& file : Files()) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << file.make();
      pugi::xml_document document;
      const auto start = Clock::now();
      benchmark::DoNotOptimize(lumero::ReadSettingsFile(path, document));
      file.ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  for (File& file : Files()) file.ms /= double(state.iterations());
}

BENCHMARK(SettingsReads)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double baseline = Files().front().ms;
  if (baseline > 0) {
    std::printf("\nSettings file read; ratio 1.00 = the ordinary file:\n");
    std::printf("%-48s %12s %10s\n", "file", "read in", "ratio");
    for (const File& file : Files())
      std::printf("%-48s %9.1f ms %10.1f\n", file.what, file.ms, file.ms / baseline);
  }
  benchmark::Shutdown();
  return 0;
}
