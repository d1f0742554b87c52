// The main window's history update: the run started by the action, the tray
// menu or the update timer, its answers and its end.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <utility>

#include "forms/cell_balloon.h"
#include "forms/history_forms.h"
#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/history/history_offer.h"
#include "logic/history/history_sort.h"
#include "logic/prompts/prompt.h"
#include "main_form.h"
#include "settings_form.h"

namespace lumero {

void TfrmMain::SetUpHistory() {
  ui.tableHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui.tableHistory->setItemDelegateForColumn(HistoryTable::kStatus, new HistoryStatusDelegate(ui.tableHistory));
  new CellBalloons(ui.tableHistory, QStyle::SP_MessageBoxCritical);
  // A header click sorts; the rows show in the scan's order until then.
  historyOrder_ = new HistorySortModel(this);
  historyOrder_->setSourceModel(&historyTable);
  ui.tableHistory->setHorizontalHeader(new HistoryHeader(ui.tableHistory));
  ui.tableHistory->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  ui.tableHistory->setSortingEnabled(true);
  // One clock (and zone cache) for history and online export; intraday symbols
  // take the zone their instrument report gave.
  exchangeClock_ = std::make_unique<ExchangeClock>(
      [this] { return settingsDialog != nullptr ? settingsDialog->ui.cbxTimezone->currentIndex() : 0; },
      [this](const std::string& symbol) { return instruments.ZoneOf(symbol); });
  HistoryRunHooks hooks;
  hooks.sendRequests = [this](const std::vector<Gelvo::HistoryRequestRec>& requests) {
    if (gelvo != nullptr) gelvo->RequestHistoryList(requests.data(), static_cast<unsigned>(requests.size()));
  };
  hooks.forgetRequest = [this](int key) {
    if (gelvo != nullptr) gelvo->SetParam(Gelvo::PARAM_FORGET_HISTORY, &key);
  };
  hooks.watchWaits = [this](int milliseconds) {
    if (milliseconds > 0)
      historyWaits_.start(milliseconds);
    else
      historyWaits_.stop();
  };
  hooks.showDone = [this] {
    services_.prompt->Tell(IPrompt::Kind::information, QStringLiteral("Lumero Updater"),
                           QStringLiteral("Update History Done!"));
  };
  hooks.setActions = [this](bool update, bool stop) {
    ui.actUpdateHistory->setEnabled(update);
    ui.actStopUpdateHistory->setEnabled(stop);
  };
  hooks.closeFolders = [this] {
    // Closing writes the days the index owes the bars added, which waits for a folder another
    // program holds: the window goes on meanwhile.
    if (portfolioGroup != nullptr)
      portfolioGroup->CloseInBackground([this] { return LibraryLastError(); }, this,
                                        [this](const std::vector<FolderProblem>& problems) { FoldersClosed(problems); });
    // As the run ends: what it met in its folders, each problem once.
    TellDataProblems(dataProblems_.Rows(historyTable));
  };
  hooks.refreshCharts = [this] {
    if (pRefreshMetastockCharts == nullptr) return;
    // MetaStock reads the folders once their close has written the index's days.
    if (portfolioGroup != nullptr)
      refreshChartsAfterClose_ = true;
    else
      reinterpret_cast<void (*)()>(pRefreshMetastockCharts)();
  };
  hooks.armTimer = [this](int milliseconds) { StartUpdateTimer(milliseconds); };
  hooks.stopTimer = [this] { timerUpdateHistory.stop(); };
  hooks.nowMs = services_.historyClockMs;
  // Once the run's end is over, not inside it.
  hooks.startOwedRun = [this] { QTimer::singleShot(0, this, [this] { RunAskedForHistoryUpdate(); }); };
  historyRun_ = std::make_unique<HistoryRun>(
      historyTable, std::move(hooks),
      HistoryRunLimits{services_.historyRequestsInFlight, services_.historyAnswerTimeoutMs});
  connect(&historyWaits_, &QTimer::timeout, this, [this] { historyRun_->CheckWaits(RunSettings()); });
  ui.actStopUpdateHistory->setEnabled(false);
  connect(ui.actUpdateHistory, &QAction::triggered, this, [this] { actUpdateHistoryExecute(true); });
  connect(ui.actStopUpdateHistory, &QAction::triggered, this, &TfrmMain::actStopUpdateHistoryExecute);
}

HistoryRunSettings TfrmMain::RunSettings() const {
  HistoryRunSettings s;
  if (settingsDialog == nullptr) return s;
  s.alertWhenDone = settingsDialog->ui.cbxShowAlertAfterDownloadHistory->isChecked();
  s.refreshCharts = settingsDialog->ui.chkAutoRefreshMSGraphics->isChecked();
  s.updateTimer = settingsDialog->ui.chkUpdateTimer->isChecked();
  s.updateTimerMs = settingsDialog->ui.updownUpdateTimerInterval->value() * services_.minuteMs;
  return s;
}

std::vector<FolderProblem> TfrmMain::OpenDataFolders() {
  if (portfolioGroup == nullptr) return {};
  std::vector<std::string> paths;
  QListWidget* folders = settingsDialog->ui.lbMetatockDataDir;
  for (int i = 0; i < folders->count(); ++i) paths.push_back(QStringToAnsi(folders->item(i)->text()));
  return lumero::OpenDataFolders(*portfolioGroup, paths, [this] { return LibraryLastError(); });
}

std::string TfrmMain::LibraryLastError() const {
  if (pMSGetLastError == nullptr) return {};
  std::vector<char> text(1024, '\0');
  reinterpret_cast<void (*)(char*, unsigned)>(pMSGetLastError)(text.data(), static_cast<unsigned>(text.size()));
  return text.data();
}

void TfrmMain::TellDataProblems(const std::vector<IPrompt::Box>& boxes) {
  for (const IPrompt::Box& box : boxes) services_.prompt->Ask(box, nullptr, {});
}

void TfrmMain::FoldersClosed(const std::vector<FolderProblem>& problems) {
  for (const FolderProblem& problem : problems)
    AppendLog(QStringLiteral("Не удалось закрыть папку данных %1: %2. Дни добавленных баров её индекс получит при "
                             "следующем обновлении истории.")
                  .arg(OutsideText(AnsiToQString(problem.folder)), problem.text));
  TellDataProblems(dataProblems_.Closes(problems));
  if (std::exchange(refreshChartsAfterClose_, false) && pRefreshMetastockCharts != nullptr)
    reinterpret_cast<void (*)()>(pRefreshMetastockCharts)();
}

void TfrmMain::actUpdateHistoryExecute(bool attended) {
  if (portfolioGroup == nullptr || settingsDialog == nullptr || !historyRun_->Begin(attended)) return;
  const std::vector<FolderProblem> problems = OpenDataFolders();
  {
    // No box opens over the progress form or under the scan; those asked meanwhile wait.
    PromptHold hold(*services_.prompt);
    std::unique_ptr<TfrmLoadingBar> bar;
    if (attended) {
      bar = std::make_unique<TfrmLoadingBar>(this);
      bar->show();
    }
    QElapsedTimer sinceEvents;
    historyTable.Scan(
        *portfolioGroup,
        [&](int position, int range, const QString& label) {
          if (bar) bar->Progress(position, range, label);
        },
        [&sinceEvents] {
          // Repainting the growing table costs more than scanning ten
          // securities: events go through at most every kScanEventsMs.
          if (sinceEvents.isValid() && !sinceEvents.hasExpired(kScanEventsMs)) return;
          QCoreApplication::processEvents();
          sinceEvents.start();
        });
    // A folder the library cannot open would otherwise never be updated without a word.
    for (const FolderProblem& problem : problems) {
      historyTable.AddFolderProblem(problem.folder, problem.text);
      AppendLog(QStringLiteral("Не удалось открыть папку данных %1: %2")
                    .arg(OutsideText(AnsiToQString(problem.folder)), problem.text));
    }
    ShowScannedRows();
  }
  historyRun_->Scanned();
  if (!attended) {
    // The selection taken as accepted without being shown: every row ticked.
    historyTable.SetAllTicked(true);
    historyRun_->Request(false, RequestedCandleCount(settingsDialog->ui.txtDownloadCandlesCount->text()),
                         RunSettings());
    return;
  }
  services_.prompt->InTurn(this, [this] { SelectRows(); });
}

void TfrmMain::SelectRows() {
  TfrmSelectUpdateItems selection(this);
  selection.setWindowModality(Qt::WindowModal);
  selection.Fill(historyTable);
  selection.ui.cbxTimezone->setCurrentIndex(settingsDialog->ui.cbxTimezone->currentIndex());
  int result = 0;
  services_.prompt->OpenNow(&selection, [&] { result = selection.exec(); });
  if (result != 1) {
    historyRun_->Cancel(RunSettings());
    return;
  }
  settingsDialog->ui.cbxTimezone->setCurrentIndex(selection.ui.cbxTimezone->currentIndex());
  settingsDialog->SaveControls(settingsDialog->ui.cbxTimezone);
  ui.pgcMain->setCurrentWidget(ui.tsHistory);
  historyRun_->Request(selection.ui.cbxReloadAllHistory->isChecked(),
                       RequestedCandleCount(settingsDialog->ui.txtDownloadCandlesCount->text()), RunSettings());
}

void TfrmMain::timerUpdateHistoryTimer() { actUpdateHistoryExecute(false); }

void TfrmMain::RunAskedForHistoryUpdate() {
  // Now, or once the run going on is over.
  if (historyRun_->AskForRun()) actUpdateHistoryExecute(true);
}

void TfrmMain::actStopUpdateHistoryExecute() { historyRun_->Stop(RunSettings()); }

void TfrmMain::OnHistory(const HistoryBlock& block) {
  if (portfolioGroup == nullptr) return;
  HistoryWriteOptions options;
  options.stampWithClose = settingsDialog == nullptr || settingsDialog->ui.cbxCandleTimeType->currentIndex() == 0;
  options.zoneShift = [this](const std::string& symbol, std::int64_t time) {
    return exchangeClock_->ZoneShiftOfSymbol(symbol, kZoneOfSettings, time);
  };
  options.log = [this](const QString& line) { AppendLog(line); };
  if (ui.chkLogHistoryCandles->isChecked()) {
    // In the user's own data folder; no dump when it cannot be written.
    options.dump = [](const std::string& text) {
      const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
      if (folder.isEmpty() || !QDir().mkpath(folder)) return;
      QFile file(folder + QStringLiteral("/hist.log"));
      if (file.open(QIODevice::Append)) file.write(text.data(), static_cast<qint64>(text.size()));
    };
  }
  historyRun_->OnAnswer(*portfolioGroup, block, options, RunSettings());
}

void TfrmMain::LinkHeard() { historyRun_->LinkHeard(); }

void TfrmMain::OnSearchIssue(const std::string& code) {
  historyRun_->OnSearchMiss(code, RunSettings());
  onlineTable.MarkNotFound(code);
}

}  // namespace lumero
