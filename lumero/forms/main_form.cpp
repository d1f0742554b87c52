#include "main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <utility>

#include "forms/screen_fit.h"
#include "logic/text/ansi_text.h"
#include "logic/history/history_offer.h"
#include "logic/libraries/library_loader.h"
#include "logic/text/number_text.h"
#include "logic/text/outside_text.h"
#include "logic/system/process_list.h"
#include "logic/prompts/prompt.h"
#include "logic/system/shell.h"
#include "logic/settings/xml_path.h"
#include "settings_form.h"
#include "small_forms.h"
#include "status_panel.h"

namespace lumero {

namespace {

// The loader's own reason goes on a line of its own: a file that is there but
// cannot be loaded (empty, damaged, a library it needs missing) says why.
QString LibraryMissing(const char* file, const std::string& reason) {
  QString text = QStringLiteral("Cannot found file '%1' not found!").arg(QString::fromLatin1(file));
  if (!reason.empty()) text += QLatin1Char('\n') + OutsideText(QString::fromUtf8(reason));
  return text;
}

QIcon TrayPicture(int index) {
  QPixmap dot(16, 16);
  dot.fill(index == 0 ? QColor(40, 160, 60) : QColor(170, 40, 40));
  return QIcon(dot);
}

}  // namespace

TfrmMain::TfrmMain(MainWindowServices services) : services_(std::move(services)) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  const int widths[4] = {150, 350, 120, 140};
  const QString texts[4] = {QStringLiteral("Disconnected."), QString(), QStringLiteral("0 bytes / 0 bytes"),
                            QStringLiteral("Online Export: OFF")};
  // The longest texts a panel shows of its own: they fit whatever the desktop's font.
  const QString longest[4] = {QStringLiteral("Неверный логин или пароль."), QString(),
                              QStringLiteral("2000 байт / 2000 байт"), QStringLiteral("Онлайн экспорт: OFF")};
  for (int i = 0; i < 4; ++i) {
    panels[i] = new StatusPanel(texts[i], ui.StatusBar1);
    panels[i]->setObjectName(QStringLiteral("panel%1").arg(i));
    // The details panel takes what the others leave; the others keep their width and place.
    if (i == 1) {
      panels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
      panels[i]->setFixedWidth(std::max(widths[i], panels[i]->WidthFor(longest[i])));
    }
    ui.StatusBar1->addWidget(panels[i], i == 1 ? 1 : 0);
  }
  ui.StatusBar1->setSizeGripEnabled(false);

  ppmTray = new QMenu();
  ppmTray->setObjectName(QStringLiteral("ppmTray"));
  mnuHideShow = ppmTray->addAction(QStringLiteral("Hide"));
  mnuHideShow->setObjectName(QStringLiteral("mnuHideShow"));
  ppmTray->setDefaultAction(mnuHideShow);
  QAction* trayUpdate = ppmTray->addAction(ui.actUpdateHistory->text());
  trayUpdate->setObjectName(QStringLiteral("treyMenuUpdateHistory"));
  connect(trayUpdate, &QAction::triggered, ui.actUpdateHistory, &QAction::trigger);
  // The same action: off in the tray menu whenever it is off in the window.
  connect(ui.actUpdateHistory, &QAction::enabledChanged, trayUpdate, &QAction::setEnabled);
  QAction* trayExit = ppmTray->addAction(ui.actExit->text());
  trayExit->setObjectName(QStringLiteral("Exit1"));
  connect(trayExit, &QAction::triggered, ui.actExit, &QAction::trigger);
  connect(mnuHideShow, &QAction::triggered, this, &TfrmMain::mnuHideShowClick);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(TrayPicture(1), this);
    tray_->setContextMenu(ppmTray);
    tray_->setToolTip(QStringLiteral("Lumero"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick) mnuHideShowClick();
    });
    tray_->show();
  }

  connect(ui.actConnect, &QAction::triggered, this, [this] { connection_->Connect(); });
  connect(ui.actDisconnect, &QAction::triggered, this, [this] { connection_->Disconnect(); });
  connect(ui.actExit, &QAction::triggered, this, &TfrmMain::actExitExecute);
  connect(ui.actSettings, &QAction::triggered, this, &TfrmMain::actSettingsExecute);
  connect(ui.actHelp, &QAction::triggered, this, &TfrmMain::actHelpExecute);
  connect(ui.actStartMetastock, &QAction::triggered, this, &TfrmMain::actStartMetastockExecute);
  connect(ui.actStartMetaStockOffline, &QAction::triggered, this, &TfrmMain::actStartMetaStockOfflineExecute);
  connect(ui.mnuAbout, &QAction::triggered, this, &TfrmMain::mnuAboutClick);
  connect(ui.actSearch, &QAction::triggered, this, &TfrmMain::actSearchExecute);
  // A program left in the tray for weeks logs every answer and reconnect: the oldest lines go.
  log_ = new LogPage(*ui.memoLog, kLogLines);
  connect(ui.Button1, &QPushButton::clicked, log_, &LogPage::Clear);
  timerUpdateHistory.setSingleShot(true);
  connect(&timerUpdateHistory, &QTimer::timeout, this, &TfrmMain::timerUpdateHistoryTimer);
  SetUpHistory();
  SetUpDataFiles();
  SetUpOnlineAndNews();

  feederCallback_ = std::make_unique<CCBFeeder>(this, *this);
}

void TfrmMain::FormCreate() {
  // Settings file and server list, in memory only until saved.
  serversPath_ = services_.programFolder + "servers.xml";
  settings_ = std::make_unique<SettingsKeeper>(services_.settingsPath, services_.secrets, *services_.prompt);
  settings_->Open();
  settingsRoot_ = settings_->Root();
  serversDoc_.load_file(serversPath_.c_str());
  serversRoot_ = XmlMakePath(serversDoc_, "list");
  servers_ = std::make_unique<ServerList>(serversRoot_, serversPath_);
  connection_ = std::make_unique<ConnectionController>(nullptr, *servers_, *this, *services_.prompt);

  // The log tab: no developer computers are listed, so the setting alone decides.
  const int logIndex = ui.pgcMain->indexOf(ui.tsLog);
  ui.pgcMain->setTabVisible(logIndex, ReadLong(XmlGetValue(settingsRoot_, "ShowLogTab", "0")) > 0);
  ui.pgcMain->setCurrentWidget(ui.tsHistory);
  ui.pgcMain->setTabVisible(ui.pgcMain->indexOf(ui.tsNews), false);

  // The password boxes fill when the secret store answers: the window never waits for it.
  settingsDialog =
      new TfrmSettings(this, settingsRoot_, settings_->Passwords(), *services_.dialogs, *services_.prompt);
  // Modal to this window only: the tray works while it is open.
  settingsDialog->setWindowModality(Qt::WindowModal);
  connect(settingsDialog, &TfrmSettings::PasswordAnswered, connection_.get(), &ConnectionController::PasswordAnswered);
  if (services_.loadNews) timerLoadNews.start();

  CheckPardexAtStart();
  if (!BindGelvo()) {
    OfferBoundActions();
    return;
  }
  BindQuillon();
  LayOutTables();
  if (settingsDialog->ui.chkUpdateTimer->isChecked()) ArmUpdateTimer();
  if (feeder == nullptr) ui.mnuOnlineExport->setEnabled(false);
  onlineExport_->SetGelvo(gelvo);
  onlineExport_->SetFeeder(feeder);
  if (feeder != nullptr && settingsDialog->ui.chkOnlineDataExport->isChecked()) ui.mnuOnlineExport->trigger();
  OfferBoundActions();
}

void TfrmMain::OfferBoundActions() {
  // Connect follows the connection, which is never on offer without Gelvo.
  StateChanged();
  // A run needs both libraries: without one it would scan, or wait, for nothing.
  if (gelvo == nullptr || portfolioGroup == nullptr) ui.actUpdateHistory->setEnabled(false);
}

bool TfrmMain::BindGelvo() {
  void* library = services_.loader->Load(kGelvoLibrary);
  if (library == nullptr) {
    services_.prompt->Tell(IPrompt::Kind::error, QStringLiteral("Error"),
                           LibraryMissing(kGelvoLibrary, services_.loader->LoadError()));
    close();
    return false;
  }
  using NewIGelvoFunction = Gelvo::IGelvo* (*)();
  auto make = reinterpret_cast<NewIGelvoFunction>(services_.loader->Symbol(library, "NewIGelvo"));
  if (make == nullptr) {
    services_.prompt->Tell(IPrompt::Kind::error, QStringLiteral("Error"),
                           QStringLiteral("Cannot load function 'NewIGelvo' in file '%1'!").arg(kGelvoLibrary));
    close();
    return false;
  }
  gelvo = make();
  connection_->SetGelvo(gelvo);
  return true;
}

void TfrmMain::BindQuillon() {
  void* library = services_.loader->Load(kQuillonLibrary);
  if (library == nullptr) {
    services_.prompt->Tell(IPrompt::Kind::error, QStringLiteral("Error"),
                           LibraryMissing(kQuillonLibrary, services_.loader->LoadError()));
    close();
    return;
  }
  // The group's factory ignores any argument; it is called without one.
  using NewGroupFunction = IMetaStockPortfolioGroup* (*)();
  if (auto makeGroup = reinterpret_cast<NewGroupFunction>(services_.loader->Symbol(library, "NewMetaStockPortfolioGroup")))
    if (IMetaStockPortfolioGroup* group = makeGroup()) portfolioGroup = new ClosingGroup(*group);
  pRefreshMetastockCharts = services_.loader->Symbol(library, "RefreshMetastockCharts");
  pCreateMetastockDataFile = services_.loader->Symbol(library, "CreateMetastockDataFile");
  pDeleteMetastockDataFile = services_.loader->Symbol(library, "DeleteMetastockDataFile");
  pMSGetLastError = services_.loader->Symbol(library, "MSGetLastError");
  // The library's own boxes name neither folder nor file and come again at
  // every run: the program tells each problem itself, once, and never waits
  // for the answer.
  if (auto setGui = reinterpret_cast<void (*)(int)>(services_.loader->Symbol(library, "SetGUI"))) setGui(0);
  using NewFeederFunction = IDBCFeeder* (*)();
  if (auto makeFeeder = reinterpret_cast<NewFeederFunction>(services_.loader->Symbol(library, "NewDBCFeeder"))) {
    feeder = makeFeeder();
    if (feeder != nullptr) feeder->SetCallback(feederCallback_.get());
  }
}

void TfrmMain::LayOutTables() {
  LayOutHistoryTable();
  ui.tableData->setModel(&onlineTable);
  ui.tableData->setWordWrap(false);
  ui.tableData->setColumnWidth(OnlineTable::kTime, 150);
}

void TfrmMain::ArmUpdateTimer() {
  StartUpdateTimer(settingsDialog->ui.updownUpdateTimerInterval->value() * services_.minuteMs);
}

void TfrmMain::StartUpdateTimer(int milliseconds) {
  timerUpdateHistory.setInterval(milliseconds);
  timerUpdateHistory.start();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show centres the window and connects; a show from the tray does not.
  if (shownOnce_ || event->spontaneous()) return;
  shownOnce_ = true;
  CentreOnScreen(*this);
  if (settingsDialog != nullptr && settingsDialog->ui.chkAutoConnect->isChecked())
    QTimer::singleShot(0, this, [this] { ConnectWhenOnScreen(kOnScreenTries); });
}

void TfrmMain::ConnectWhenOnScreen(int triesLeft) {
  // The first Connect may ask for a login and open the settings: both centre
  // on this window, so it is on screen first (or has had its time to get there).
  if (closed) return;
  const QWindow* native = windowHandle();
  if (triesLeft > 0 && (native == nullptr || !native->isExposed())) {
    QTimer::singleShot(kOnScreenRetryMs, this, [this, triesLeft] { ConnectWhenOnScreen(triesLeft - 1); });
    return;
  }
  connection_->Connect();
}

void TfrmMain::actExitExecute() {
  // The question waits for what is open: that comes to the front, so the user sees what waits.
  if (services_.prompt->BoxOpen()) services_.prompt->BringToFront();
  if (exitAsked_ || exitConfirmed) return;
  exitAsked_ = true;
  services_.prompt->Ask(IPrompt::Kind::question, QStringLiteral("Question"),
                        QStringLiteral("Do you really want to exit?"), IPrompt::Yes | IPrompt::No, this,
                        [this](IPrompt::Button answer) {
                          exitAsked_ = false;
                          if (answer != IPrompt::Yes) {
                            if (std::exchange(showWhenKept_, false)) show();
                            return;
                          }
                          exitConfirmed = true;
                          // Answered inside the close's own event, that close goes on.
                          if (!closing_) close();
                        });
}

void TfrmMain::ShowUnlessExitAsked() {
  if (exitAsked_)
    showWhenKept_ = true;
  else
    show();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!exitConfirmed) {
    closing_ = true;
    actExitExecute();
    closing_ = false;
    if (!exitConfirmed) {
      event->ignore();
      return;
    }
  }
  ReleaseGelvo();
  closed = true;
  event->accept();
  emit Closed();
}

void TfrmMain::ReleaseGelvo() {
  if (gelvo == nullptr) return;
  onlineExport_->SetGelvo(nullptr);
  gelvo->SetCallBack(nullptr);
  gelvo->Stop();
  gelvo->Release();
  gelvo = nullptr;
  if (connection_) connection_->SetGelvo(nullptr);
}

TfrmMain::~TfrmMain() {
  // A window that goes without its close (an exception on the way) still
  // lets Gelvo go before the callback object that Gelvo's threads call.
  ReleaseGelvo();
  delete ppmTray;
  newsDownload_.reset();
  delete settingsDialog;
  settingsDialog = nullptr;
  IProcessTable& processes = *services_.processes;
  if (const ProcessEntry own = FindOwnPardex(processes, services_.programFolder); own.id != 0) processes.Terminate(own);
  if (feeder != nullptr) {
    feeder->Stop();
    feeder->Release();
    feeder = nullptr;
    onlineExport_->SetFeeder(nullptr);
  }
  if (settings_) settings_->SaveAtEnd(kExitStoreWait);
  // The window owns the group it made, so nothing of it outlives the window.
  if (portfolioGroup != nullptr) {
    portfolioGroup->Release();
    portfolioGroup = nullptr;
  }
  // Neither library calls them any more: Gelvo's callback was cleared at close, the feeder is gone.
  connection_.reset();
  feederCallback_.reset();
  TerminateOwnPardex(processes, services_.programFolder);
}

void TfrmMain::SaveSettings() {
  if (settings_) settings_->Save();
}

void TfrmMain::EndWithoutAsking() {
  if (closed) return;
  exitConfirmed = true;
  close();
}

void TfrmMain::CommitSettings() {
  if (settings_) settings_->SaveNow(kExitStoreWait);
}

bool TfrmMain::BeforeFirstConnect() {
  if (!settingsDialog->ui.txtLogin->text().isEmpty() || settingsDialog->isVisible()) return true;
  // The connect goes on once the dialog is closed, with whatever the fields hold then.
  services_.prompt->Ask(IPrompt::Kind::information, QStringLiteral("Lumero"),
                        QStringLiteral("Please set up login and password!"), IPrompt::Ok, this, [this](IPrompt::Button) {
                          if (OpenSettings(settingsDialog->ui.tsConnection) == QDialog::Accepted) SaveSettings();
                          connection_->Connect();
                        });
  return false;
}

ConnectionSettings TfrmMain::Settings() {
  const auto& s = settingsDialog->ui;
  return {QStringToAnsi(s.txtLogin->text()), QStringToAnsi(s.txtPassword->text()), s.chkUseProxyAuth->isChecked(),
          QStringToAnsi(s.txtProxyAuthUser->text()), QStringToAnsi(s.txtProxyAuthPasswd->text())};
}

PasswordSettings::State TfrmMain::PasswordState(const std::string& box) {
  return settings_->Passwords().StateOf(box);
}

void TfrmMain::LoadPassword(const std::string& box) { settingsDialog->LoadPassword(box); }

void TfrmMain::ServerAnswering() { historyRun_->HeardFromServer(); }

void TfrmMain::StateChanged() {
  for (int i = 0; i < 3; ++i) panels[i]->setText(connection_->Panel(i));
  ui.actConnect->setEnabled(connection_->ConnectEnabled());
  ui.actDisconnect->setEnabled(connection_->DisconnectEnabled());
  SetTrayIcon(connection_->TrayIcon());
  historyRun_->SetOnline(connection_->LoggedIn());
}

void TfrmMain::SetTrayIcon(int index) {
  // Traffic updates come often; the picture changes only with the connection.
  if (index == trayIconIndex) return;
  trayIconIndex = index;
  if (tray_ != nullptr) tray_->setIcon(TrayPicture(index));
}

void TfrmMain::AppendLog(const QString& line) { log_->Add(line); }

QString TfrmMain::LogText() { return log_->Text(); }

void TfrmMain::LoginRefused() {
  services_.prompt->Ask(IPrompt::Kind::error, QStringLiteral("Неверный логин или пароль"),
                        QStringLiteral("Изменить Пароль?"), IPrompt::Yes | IPrompt::No, this,
                        [this](IPrompt::Button answer) {
                          if (answer != IPrompt::Yes) return;
                          if (OpenSettings(settingsDialog->ui.tsConnection) == QDialog::Accepted) SaveSettings();
                        });
}

void TfrmMain::FirstAuthorization() { FirstRunOffers(); }

void TfrmMain::FirstRunOffers() {
  // Offered only while no history update has begun: such a run already does
  // what they offer, and the data folders are that run's.
  if (historyRun_->EverBegun()) return;
  if (settingsDialog->ui.lbMetatockDataDir->count() == 0 && !settingsDialog->isVisible()) {
    IPrompt::Box question{IPrompt::Kind::question, QStringLiteral("Question"),
                          QStringLiteral("Do you want select a directory with Metastock Data files for update it?"),
                          IPrompt::Yes | IPrompt::No, {}, [this] { return !historyRun_->EverBegun(); }};
    services_.prompt->Ask(question, this, [this](IPrompt::Button answer) {
      if (answer == IPrompt::Yes && !historyRun_->EverBegun()) OpenSettings(settingsDialog->ui.tsMetastock);
      OfferHistoryUpdate();
    });
    return;
  }
  OfferHistoryUpdate();
}

void TfrmMain::OfferHistoryUpdate() {
  if (historyRun_->EverBegun() || settingsDialog->ui.lbMetatockDataDir->count() == 0 || portfolioGroup == nullptr)
    return;
  TellDataProblems(dataProblems_.Folders(OpenDataFolders()));
  const int oldest = OldestLastBar(*portfolioGroup);
  if (!HistoryQuestionDue(oldest, std::time(nullptr)) || historyQuestionAsked) return;
  historyQuestionAsked = true;
  IPrompt::Box question{IPrompt::Kind::question, QStringLiteral("Question"),
                        QStringLiteral("Do you want to download history and update Metastock files?"),
                        IPrompt::Yes | IPrompt::No, {}, [this] { return !historyRun_->EverBegun(); }};
  services_.prompt->Ask(question, this, [this](IPrompt::Button answer) {
    if (answer == IPrompt::Yes)
      RunAskedForHistoryUpdate();
    else if (!historyRun_->InProgress())  // a run going on has its own folders
      CloseDataFolders(*portfolioGroup);
  });
}

// Actions ---------------------------------------------------------------------

void TfrmMain::actSettingsExecute() {
  if (settingsDialog->isVisible() || OpenSettings(nullptr) != QDialog::Accepted) return;
  SaveSettings();
  if (settingsDialog->ui.chkUpdateTimer->isChecked()) ArmUpdateTimer();
  // A password typed there is one a login waiting for the secret store can take.
  connection_->PasswordAnswered();
}

int TfrmMain::OpenSettings(QWidget* page) {
  int result = QDialog::Rejected;
  services_.prompt->OpenNow(settingsDialog, [&] { result = settingsDialog->ExecAtPage(page); });
  return result;
}

void TfrmMain::actHelpExecute() {
  const QString help = QFile::decodeName(QByteArray::fromStdString(services_.programFolder + "Pelidor.chm"));
  if (QFileInfo::exists(help)) services_.shell->Open(help);
}

void TfrmMain::mnuAboutClick() {
  if (about_ == nullptr) return;
  about_->setWindowModality(Qt::WindowModal);
  services_.prompt->OpenNow(about_, [this] { about_->exec(); });
}

void TfrmMain::StartMetaStock(const QStringList& arguments, bool offerOnline) {
  if (!QFileInfo::exists(settingsDialog->ui.txtMetastockPath->text()) && !settingsDialog->isVisible()) {
    services_.prompt->Ask(IPrompt::Kind::information, QStringLiteral("Lumero"),
                          QStringLiteral("Please set up the Path to Metastock Application!"), IPrompt::Ok, this,
                          [this, arguments, offerOnline](IPrompt::Button) {
                            OpenSettings(settingsDialog->ui.tsMetastock);
                            LaunchMetaStock(arguments, offerOnline);
                          });
    return;
  }
  LaunchMetaStock(arguments, offerOnline);
}

void TfrmMain::LaunchMetaStock(const QStringList& arguments, bool offerOnline) {
  const QString program = settingsDialog->ui.txtMetastockPath->text();
  if (!QFileInfo::exists(program) || IsMetaStockRunning(*services_.processes)) return;
  if (offerOnline && feeder != nullptr && ui.mnuOnlineExport->isEnabled() && !ui.mnuOnlineExport->isChecked()) {
    services_.prompt->Ask(IPrompt::Kind::question, QStringLiteral("Внимание!"),
                          QStringLiteral("Режим ONLINE трансляции данных в MetaStock не включен!\nВключить?"),
                          IPrompt::Yes | IPrompt::No, this, [this, program, arguments](IPrompt::Button answer) {
                            if (answer == IPrompt::Yes && !ui.mnuOnlineExport->isChecked()) ui.mnuOnlineExport->trigger();
                            services_.shell->Start(program, arguments, QString());
                          });
    return;
  }
  services_.shell->Start(program, arguments, QString());
}

void TfrmMain::actStartMetastockExecute() { StartMetaStock({}, true); }

void TfrmMain::actStartMetaStockOfflineExecute() {
  StartMetaStock({QStringLiteral("/l"), QStringLiteral("/e")}, false);
}

// Tray ----------------------------------------------------------------------

void TfrmMain::HideToTray() {
  // Without a tray the window stays minimised on the task bar instead.
  if (tray_ != nullptr) hide();
  mnuHideShow->setText(QStringLiteral("Show"));
  hiddenToTray = true;
}

void TfrmMain::ShowFromTray() {
  showNormal();
  mnuHideShow->setText(QStringLiteral("Hide"));
  hiddenToTray = false;
  raise();
  activateWindow();
  // What the window has open comes back above it: the window itself takes no click while it is.
  services_.prompt->BringToFront();
}

void TfrmMain::mnuHideShowClick() {
  if (hiddenToTray)
    ShowFromTray();
  else
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Raised and made active while a modal box or dialog blocks it (the task bar, the window manager):
  // what blocks it comes to the front, as the window takes no click.
  if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow() &&
      QApplication::activeModalWidget() != nullptr)
    services_.prompt->BringToFront();
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized() && !hiddenToTray) HideToTray();
}

// Pardex ----------------------------------------------------------------------

void TfrmMain::CheckPardexAtStart() {
  IProcessTable& processes = *services_.processes;
  const int foreign = CheckForeignPardex(processes, services_.programFolder, false);
  if (foreign == 0) {
    StartOwnPardex();
    return;
  }
  TfrmCheckPardex check;
  check.ui.Memo1->appendPlainText(QStringLiteral(
      "Обнаружен процесс pardex.exe. Для продолжения работы рекомендуется закрыть этот процесс."));
  check.ui.Memo1->appendPlainText(
      QStringLiteral("В противном случае режим ONLINE трансляции данных в MetaStock может не заработать!"));
  check.ui.chkClosePardex->setVisible(true);
  services_.prompt->OpenNow(&check, [&check] { check.exec(); });
  if (check.ui.chkClosePardex->isChecked()) {
    CheckForeignPardex(processes, services_.programFolder, true);
    StartOwnPardex();
  }
}

void TfrmMain::StartOwnPardex() {
  if (FindOwnPardex(*services_.processes, services_.programFolder).id != 0) return;
  const std::string path = services_.programFolder + kPardexFile;
  const QString program = QFile::decodeName(QByteArray::fromStdString(path));
  if (QFileInfo::exists(program))
    services_.shell->Start(program, {}, QFile::decodeName(QByteArray::fromStdString(services_.programFolder)));
}

}  // namespace lumero
