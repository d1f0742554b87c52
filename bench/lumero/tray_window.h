// What the benchmarks of the main window left in the tray share: the process
// set up as the program runs offscreen, data folders of daily securities made
// through the file library, the window over them logged in to the fake broker
// and hidden in the tray, and the resident memory.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "broker_process.h"
#include "forms/main_form.h"
#include "logic/libraries/library_loader.h"
#include "msfl/msfl.h"
#include "pump_until.h"
#include "window_seams.h"

namespace tray_bench {

// Offscreen, in the program's code page, the loopback without a proxy, and
// the file library started for the test's own folders, for the process's life.
struct Process {
  Process() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LUMERO_ANSI_CODE_PAGE", "1251", 0);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    msfl::Initialise(msfl::kApiVersion);
  }
  ~Process() { msfl::ShutDown(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
};

// The main window over these data folders against the broker, with the real
// libraries of the build, its update timer on at one-millisecond minutes but
// stopped until the benchmark starts it, logged in and hidden in the tray.
// root: a folder for the server list and the settings file, with its trailing '/'.
class TrayWindow : protected lumero::test::WindowSeams {
 public:
  TrayWindow(fakes::broker_process& broker, const std::string& root, const std::vector<std::string>& folders,
             int answerTimeoutMs = lumero::kHistoryAnswerTimeoutMs) {
    std::ofstream(root + "servers.xml") << "<list><s>" << broker.url() << "</s></list>";
    std::ofstream settings(root + "lumero.cfg");
    settings << "<SETTINGS><txtLogin>demo</txtLogin><lbMetatockDataDir_Count>" << folders.size()
             << "</lbMetatockDataDir_Count>";
    for (std::size_t f = 0; f < folders.size(); ++f)
      settings << "<lbMetatockDataDir_Item" << f << ">" << folders[f] << "</lbMetatockDataDir_Item" << f << ">";
    settings << "<txtDownloadCandlesCount>5</txtDownloadCandlesCount><chkUpdateTimer>1</chkUpdateTimer>"
                "<updownUpdateTimerInterval>1</updownUpdateTimerInterval></SETTINGS>";
    settings.close();
    lumero::MainWindowServices services = Services(loader_, root + "lumero.cfg", root);
    services.minuteMs = 1;
    services.historyAnswerTimeoutMs = answerTimeoutMs;
    window_ = std::make_unique<lumero::TfrmMain>(services);
    window_->FormCreate();
    window_->timerUpdateHistory.stop();  // the runs begin once logged in
    window_->historyQuestionAsked = true;
    window_->ui.actConnect->trigger();
    if (!lumero::test::PumpUntil([&] { return LoggedIn(); })) return;
    window_->HideToTray();
    window_->hide();
  }
  ~TrayWindow() {
    prompt_.answers = {lumero::IPrompt::Yes};
    window_->close();
  }
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  lumero::TfrmMain& Window() { return *window_; }
  bool LoggedIn() const { return window_->panels[0]->text() == QStringLiteral("Подключено."); }

 private:
  lumero::FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  std::unique_ptr<lumero::TfrmMain> window_;
};

// The process's resident memory in MB.
inline double ResidentMb() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A folder of daily securities, each named after its symbol, with the bars of 02.05 to 04.05.2016.
inline void MakeDailyFolder(const std::string& path, const std::vector<std::string>& symbols) {
  msfl::FolderNumber number = 0;
  msfl::OpenFolder(path.c_str(), &number, msfl::kOpenCreate);
  for (const std::string& symbol : symbols) {
    SecurityInfo info{};
    info.size = sizeof info;
    std::memcpy(info.symbol, symbol.data(), std::min(symbol.size(), sizeof info.symbol - 1));
    std::memcpy(info.name, symbol.data(), std::min(symbol.size(), sizeof info.name - 1));
    info.periodicity = 'D';
    msfl::AddSecurity(number, &info, 0);
    msfl::LockSecurity(info.handle, msfl::kLockWrite);
    for (int day = 2; day <= 4; ++day) {
      const PriceRec bar{20160500 + day, 0, 10, 11, 9, 10, 100, 0, 0};
      msfl::WriteRecord(info.handle, &bar, msfl::kReplaceOrInsert);
    }
    msfl::UnlockSecurity(info.handle);
  }
  msfl::CloseFolder(number);
}

}  // namespace tray_bench
