// The settings file as the start reads it (ReadSettingsFile: the splash and
// the main window each read it once, before any window is on screen). The
// baseline is an ordinary file of a user's settings and ten data folders; the
// others are damaged or hostile files under the 4 MB size bound: texts and
// attributes that do not read exactly (left out), deep nesting (cut), many
// elements, a UTF-16 file. Each prints its time and its ratio to the
// baseline; the aim is that every file is read within a fraction of a second.
//   settings_read_bench [--short]   (short: one turn)
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "logic/settings/settings_file.h"
#include "short_run.h"
#include "timed_inputs.h"

namespace {

using lumero::bench::TimedInput;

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

// The file written where the reading finds it; its path.
std::string Written(const std::string& bytes) {
  static QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("lumero.cfg")).toStdString();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::vector<TimedInput>& Files() {
  static std::vector<TimedInput> files = {
      {"ordinary settings, ten folders (baseline)", [] { return Written(Ordinary()); }},
      {"attributes every other of which is lost",
       [] { return Written(Fill(kUtf8 + "<SETTINGS", " a=\"x\" b=\"\xFF\"", "/>")); }},
      {"elements every other of which is lost",
       [] { return Written(Fill(kUtf8 + "<SETTINGS>", "<a>x</a><b>\xFF</b>", "</SETTINGS>")); }},
      {"elements nested past the depth bound", [] { return Written(Fill("<SETTINGS>", "<a>", "")); }},
      {"small elements read in full", [] { return Written(Fill("<SETTINGS>", "<a>x</a>", "</SETTINGS>")); }},
      {"UTF-16 elements",
       [] {
         return Written(Utf16(Fill("<SETTINGS>", "<a>x</a>", "</SETTINGS>", lumero::kMaxSettingsFileBytes / 2 - 1)));
       }},
  };
  return files;
}

void SettingsReads(benchmark::State& state) {
  lumero::bench::TimeInputs(state, Files(), [](const std::string& path) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(lumero::ReadSettingsFile(path, document));
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool shortRun = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("SettingsReads", SettingsReads)->Unit(benchmark::kMillisecond)->Iterations(shortRun ? 1 : 2);
  benchmark::RunSpecifiedBenchmarks();
  lumero::bench::PrintRatios("Settings file read; ratio 1.00 = the ordinary file", "file", Files());
  benchmark::Shutdown();
  return 0;
}
