#pragma once
// The main window: what the program shows, and the wiring between the
// libraries, the settings keeper, the connection, the history run and the
// prompt service, which decide. Created after the splash; everything here
// runs on the GUI thread.

#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "gelvo/IGelvo.h"
#include "logic/connection/connection_controller.h"
#include "logic/history/closing_group.h"
#include "logic/history/data_problems.h"
#include "logic/history/exchange_time.h"
#include "logic/history/history_offer.h"
#include "logic/history/history_run.h"
#include "logic/history/history_table.h"
#include "logic/libraries/library_callbacks.h"
#include "logic/news/news_download.h"
#include "logic/news/news_page.h"
#include "logic/online/online_export.h"
#include "logic/prompts/prompt_service.h"
#include "logic/connection/server_list.h"
#include "logic/settings/settings_keeper.h"
#include "quillon/dbc_feeder.h"
#include "quillon/portfolio.h"
#include "log_page.h"
#include "news_view.h"
#include "status_panel.h"
#include "ui_main_form.h"

class QSystemTrayIcon;
class QMenu;

namespace lumero {

class IDialogs;
class ILibraryLoader;
class IProcessTable;
class IShell;
class ISecretStore;
class HistorySortModel;
class TfrmCreateMSFile;
class TfrmMSDataView;
class TfrmSearchInstrument;
class TfrmSettings;

// What the main window works with; the desktop's in the program, fakes in tests.
struct MainWindowServices {
  PromptService* prompt = nullptr;
  IDialogs* dialogs = nullptr;
  ILibraryLoader* loader = nullptr;
  IProcessTable* processes = nullptr;
  IShell* shell = nullptr;
  ISecretStore* secrets = nullptr;  // may be null
  std::string settingsPath;
  std::string programFolder;  // with its trailing '/'
  INewsDigestStore* newsDigest = nullptr;  // null: the user's settings store
  bool loadNews = true;                    // false: no news download (tests about other things)
  int minuteMs = 60000;                    // a minute of the update timer; tests and benchmarks shorten it
  int historyAnswerTimeoutMs = kHistoryAnswerTimeoutMs;  // how long a history run waits; tests shorten it
  std::size_t historyRequestsInFlight = kHistoryRequestsInFlight;  // tests shorten it
  std::function<std::int64_t()> historyClockMs;  // the clock of a history run's waits; empty: the steady clock
};

class TfrmMain : public QMainWindow, public IConnectionHost, public IFeederEvents {
  Q_OBJECT

 public:
  explicit TfrmMain(MainWindowServices services);
  // Releases in order: settings dialog, the own Pardex copy, the feeder, the
  // settings file, the portfolio group, the callback objects, the Pardex
  // copies found again.
  ~TfrmMain() override;

  // The creation steps; ends early, with the window closed or asked to
  // close, when Gelvo cannot be bound.
  void FormCreate();
  // The About box that the Help menu shows.
  void SetAboutBox(QDialog* about) { about_ = about; }

  // The Log page keeps this many of the newest lines.
  static constexpr int kLogLines = 10000;
  // The Log page's lines, those not yet laid out included.
  QString LogText();

  Ui::TfrmMain ui;
  StatusPanel* panels[4] = {};
  QMenu* ppmTray = nullptr;  // no parent: it works while a box blocks the window
  QAction* mnuHideShow = nullptr;
  QTimer timerUpdateHistory;  // single-shot: a run re-arms it at its end

  TfrmSettings* settingsDialog = nullptr;
  ConnectionController* connection() { return connection_.get(); }
  Gelvo::IGelvo* gelvo = nullptr;
  ClosingGroup* portfolioGroup = nullptr;  // the library's group, its folders closed at a run's end off this thread
  IDBCFeeder* feeder = nullptr;
  void* pRefreshMetastockCharts = nullptr;
  void* pCreateMetastockDataFile = nullptr;
  void* pDeleteMetastockDataFile = nullptr;
  void* pMSGetLastError = nullptr;  // the library's last error text, for folders that do not open
  bool hiddenToTray = false;
  int trayIconIndex = 1;
  bool exitConfirmed = false;
  bool historyQuestionAsked = false;
  // The window was closed (the program ends when its loop runs).
  bool closed = false;

  // Asks "Do you really want to exit?" and closes on Yes.
  void actExitExecute();
  // Shows the window, or, while the exit question waits, once it is answered No.
  void ShowUnlessExitAsked();
  void actSettingsExecute();
  // Runs the settings dialog at page (the first for null) as the frame of its
  // own boxes; returns its result.
  int OpenSettings(QWidget* page);
  void actHelpExecute();
  void actStartMetastockExecute();
  void actStartMetaStockOfflineExecute();
  void mnuAboutClick();
  void mnuHideShowClick();
  void HideToTray();
  void ShowFromTray();
  // Writes the settings file without waiting for the secret store.
  void SaveSettings();
  // How long the exit's save, or the desktop session's, waits for the secret store at most.
  static constexpr std::chrono::milliseconds kExitStoreWait{2000};
  // Ends the program as a confirmed Exit does, without asking (a signal to
  // end, the desktop's session ending).
  void EndWithoutAsking();
  // The desktop's session is being saved: the settings file is written now.
  void CommitSettings();
  // Starts the update timer with that many milliseconds of timer minutes.
  void StartUpdateTimer(int milliseconds);

  // History update: attended runs show the progress form, the selection and the final message.
  HistoryTable historyTable;
  HistoryRun* historyRun() { return historyRun_.get(); }
  // Starts a run, whoever asks (Update History on the toolbar, in the menu or
  // the tray, the update timer, the first login's question), through the
  // run's one gate: nothing while a run is in progress.
  void actUpdateHistoryExecute(bool attended);
  void actStopUpdateHistoryExecute();
  void timerUpdateHistoryTimer();
  // Opens the configured folders; those that cannot be used are returned with why.
  std::vector<FolderProblem> OpenDataFolders();
  // View (column 9) and Delete (column 10) of a history row.
  void tableHistoryButtonClick(int column, int row);
  // A new, empty security for a found instrument's symbol. asker: the dialog
  // that asks (the search form), over which the outcome shows; null: none.
  void CreateMSDataFile(const QString& symbol, const QObject* asker = nullptr);
  // The forms of View and Create, made with the window and kept: the create
  // form keeps the folder, periodicity and interval chosen last.
  TfrmMSDataView* dataView = nullptr;
  TfrmCreateMSFile* createFileForm = nullptr;
  // The instrument search, made at the first Search and kept for the window's life.
  TfrmSearchInstrument* searchForm = nullptr;
  void actSearchExecute();

  // Online export: the instruments reported so far and the symbols live-link clients asked for.
  ZoneMap instruments;
  OnlineTable onlineTable;
  void mnuOnlineExportClick();

  // News page: fetched a few seconds after start, again 20 s later while it lacks its marker.
  QTimer timerLoadNews;
  static constexpr int kNewsRetryMs = 20000;
  int newsRetryMs = kNewsRetryMs;
  void timerLoadNewsTimer();
  void OnHttpData(const std::string& chunk);
  void OnHttpError(int code, const QString& text);

 signals:
  // The close was confirmed: the window is closed for good and Gelvo released.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // IConnectionHost
  bool BeforeFirstConnect() override;
  ConnectionSettings Settings() override;
  PasswordSettings::State PasswordState(const std::string& box) override;
  void LoadPassword(const std::string& box) override;
  void ServerAnswering() override;
  void LinkHeard() override;
  void StateChanged() override;
  void AppendLog(const QString& line) override;
  void LoginRefused() override;
  void FirstAuthorization() override;
  void OnTrade(const std::string& name, const Gelvo::TradeRec& trade) override;
  void OnHistory(const HistoryBlock& block) override;
  void OnSearchIssue(const std::string& code) override;
  void OnInstrument(const std::string& code, const InstrumentInfo& info) override;
  // IFeederEvents
  void OnFeederSubscribe(const std::string& symbol) override;
  void OnFeederError(const std::string& text) override;

  // Connects once the window is on screen, looking again every
  // kOnScreenRetryMs while tries are left.
  void ConnectWhenOnScreen(int triesLeft);
  static constexpr int kOnScreenTries = 100;
  static constexpr int kOnScreenRetryMs = 50;
  // How long a scan keeps events waiting (the window unpainted), plus at most
  // the ten securities between two of its yields.
  static constexpr int kScanEventsMs = 20;
  bool BindGelvo();
  // After the binding: an action whose library did not load is off.
  void OfferBoundActions();
  // Clears Gelvo's callback, stops and releases it; nothing when it is gone.
  void ReleaseGelvo();
  void BindQuillon();
  void CheckPardexAtStart();
  void StartOwnPardex();
  void LayOutTables();
  void ArmUpdateTimer();
  void StartMetaStock(const QStringList& arguments, bool offerOnline);
  void SetTrayIcon(int index);
  void SetUpHistory();
  void LayOutHistoryTable();
  HistoryRunSettings RunSettings() const;
  // The selection of an attended run, in its turn among the boxes; then its requests.
  void SelectRows();
  // The file library's last error text; empty without the export.
  std::string LibraryLastError() const;
  // Each box told without waiting for its answer: the library's problems hold up no run.
  void TellDataProblems(const std::vector<IPrompt::Box>& boxes);
  // The folders a run's end closed: those whose close failed are told (their index's days wait).
  void FoldersClosed(const std::vector<FolderProblem>& problems);
  // After a scan: the order of the last header click and the columns sized
  // to the new rows.
  void ShowScannedRows();
  void SetUpDataFiles();
  void ViewHistoryRow(int row);
  void DeleteHistoryRow(int row);
  // Deletes the security of the row asked about, once the user said Yes.
  void DeleteSecurity(const HistoryRow& query);
  void SetUpOnlineAndNews();
  void ShowHtml(const QString& page);
  // The first login's offers: a data folder to choose, then the history
  // update when the oldest last bar is old. None once a run has begun.
  void FirstRunOffers();
  void OfferHistoryUpdate();
  // An attended run the user asked for (the question's Yes): now, or once the
  // run going on is over.
  void RunAskedForHistoryUpdate();
  // Starts MetaStock, first offering the online export when asked to.
  void LaunchMetaStock(const QStringList& arguments, bool offerOnline);
  // True, once the user is told to wait, while a run is in progress: Delete waits for its end.
  bool RefuseDuringRun();

  MainWindowServices services_;
  bool refreshChartsAfterClose_ = false;  // a run's end asked for the charts' refresh while its folders close
  std::string serversPath_;
  std::unique_ptr<SettingsKeeper> settings_;
  pugi::xml_node settingsRoot_;
  pugi::xml_document serversDoc_;
  pugi::xml_node serversRoot_;
  std::unique_ptr<ServerList> servers_;
  std::unique_ptr<ConnectionController> connection_;
  std::unique_ptr<CCBFeeder> feederCallback_;
  QSystemTrayIcon* tray_ = nullptr;
  QDialog* about_ = nullptr;
  LogPage* log_ = nullptr;
  bool shownOnce_ = false;
  std::unique_ptr<ExchangeClock> exchangeClock_;
  std::unique_ptr<HistoryRun> historyRun_;
  QTimer historyWaits_;  // while a run's requests are out: what waited too long is given up
  DataProblems dataProblems_;
  HistorySortModel* historyOrder_ = nullptr;  // the history table as the view shows it
  std::unique_ptr<OnlineExport> onlineExport_;
  SettingsNewsDigestStore userDigestStore_;
  NewsPage newsPage_;
  std::unique_ptr<NewsDownload> newsDownload_;
  NewsView* newsView_ = nullptr;  // the News tab's browser, fed the page
  bool exitAsked_ = false;  // the exit question waits for its answer
  bool showWhenKept_ = false;  // shown once the exit question is answered No
  bool closing_ = false;    // inside closeEvent
};

}  // namespace lumero
