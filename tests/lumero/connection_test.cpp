// The connection to the broker, driven through a recording Gelvo: the order
// of calls, the rotation over servers.xml, the reconnection after a loss and
// the notifications of earlier connections.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>

#include <algorithm>
#include <map>
#include <random>

#include "fake_gelvo.h"
#include "pump_until.h"
#include "recording_prompt.h"
#include "logic/connection/connection_controller.h"
#include "logic/connection/traffic_text.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

class RecordingHost final : public IConnectionHost {
 public:
  bool BeforeFirstConnect() override {
    ++firstConnects;
    return loginSet;
  }
  ConnectionSettings Settings() override { return settings; }
  PasswordSettings::State PasswordState(const std::string& box) override {
    const auto state = passwords.find(box);
    return state != passwords.end() ? state->second : PasswordSettings::State::known;
  }
  void LoadPassword(const std::string& box) override {
    loads.push_back(box);
    passwords[box] = afterLoad;
  }
  void ServerAnswering() override { ++serverAnswering; }
  void LinkHeard() override { ++linkHeard; }
  void StateChanged() override {
    if (controller != nullptr && (panel0.empty() || panel0.back() != controller->Panel(0)))
      panel0.push_back(controller->Panel(0));
    if (controller != nullptr && (loggedIn.empty() || loggedIn.back() != controller->LoggedIn()))
      loggedIn.push_back(controller->LoggedIn());
  }
  void AppendLog(const QString& line) override { log.push_back(line); }
  void LoginRefused() override { ++refusals; }
  void FirstAuthorization() override { ++firstAuthorizations; }
  void OnTrade(const std::string& name, const Gelvo::TradeRec&) override { trades.push_back(name); }
  void OnHistory(const HistoryBlock& block) override { histories.push_back(block.userData); }
  void OnSearchIssue(const std::string& code) override { misses.push_back(code); }
  void OnInstrument(const std::string&, const InstrumentInfo&) override {}

  ConnectionController* controller = nullptr;
  ConnectionSettings settings{"demo", "secret", false, "", ""};
  bool loginSet = true;  // the first connect finds a login
  std::map<std::string, PasswordSettings::State> passwords;  // known unless set here
  PasswordSettings::State afterLoad = PasswordSettings::State::loading;  // what a new load makes of a password
  std::vector<std::string> loads;
  std::vector<std::string> misses;
  int serverAnswering = 0;
  int linkHeard = 0;
  std::vector<QString> panel0;
  std::vector<bool> loggedIn;  // each change, as the host saw it
  std::vector<QString> log;
  std::vector<std::string> trades;
  std::vector<int> histories;
  int firstConnects = 0, refusals = 0, firstAuthorizations = 0;
};

// Queued notifications reach the controller.
void Deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

// A server's text, and an address (which reads left to right), among the status texts' words.
QString Shown(const char* text) { return OutsideText(QString::fromUtf8(text)); }
QString Address(const char* text) { return OutsideText(QString::fromUtf8(text), OutsideDirection::leftToRight); }
// The status text of a servers.xml entry that is not used.
QString NotUsed(const char* shown, const char* why) {
  return QStringLiteral("Адрес сервера ") + Address(shown) + QStringLiteral(" из servers.xml не используется: ") +
         QString::fromUtf8(why);
}

class Connection : public ::testing::Test {
 protected:
  // Writes servers.xml with these entries (none: no file at all) and makes the controller.
  void Make(const std::vector<std::string>* entries) {
    path_ = dir_.filePath(QStringLiteral("servers.xml")).toStdString();
    if (entries != nullptr) {
      std::ofstream out(path_);
      out << "<list>";
      for (const auto& e : *entries) out << "<server>" << e << "</server>";
      out << "</list>";
    }
    document_.load_file(path_.c_str());
    root_ = document_.child("list");
    if (!root_) root_ = document_.append_child("list");
    servers_ = std::make_unique<ServerList>(root_, path_);
    controller_ = std::make_unique<ConnectionController>(&gelvo_, *servers_, host_, prompt_);
    host_.controller = controller_.get();
  }
  void Make(std::vector<std::string> entries) { Make(&entries); }

  // A loss reported by Gelvo's thread for the current session.
  void Loss(const char* text = "Connection reset") {
    gelvo_.callback->OnDisconnected(text);
    Deliver();
  }

  QTemporaryDir dir_;
  std::string path_;
  pugi::xml_document document_;
  pugi::xml_node root_;
  test::RecordingGelvo gelvo_;
  RecordingHost host_;
  test::RecordingPrompt prompt_;
  std::unique_ptr<ServerList> servers_;
  std::unique_ptr<ConnectionController> controller_;
};

TEST_F(Connection, ConnectCallsGelvoInOrderAndLeavesReconnectionToTheProgram) {
  Make({"http://a"});
  host_.settings = {"user", "pw", true, "proxyuser", "proxypw"};
  controller_->Connect();
  const std::vector<std::string> expected = {"SetURL http://a", "SetCallBack null", "Stop", "SetLogin user",
                                             "SetPassword pw", "SetProxy proxyuser proxypw", "SetCallBack object",
                                             "Start"};
  EXPECT_EQ(gelvo_.calls, expected);
  EXPECT_FALSE(controller_->ConnectEnabled());
  EXPECT_TRUE(controller_->DisconnectEnabled());
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Connecting to ") + Address("http://a"));
  EXPECT_EQ(host_.firstConnects, 1);

  host_.settings = {"", "", false, "ignored", "ignored"};
  gelvo_.calls.clear();
  controller_->Disconnect();
  controller_->Connect();
  EXPECT_EQ(host_.firstConnects, 1) << "the login check runs once per run";
  const std::vector<std::string> second = {"SetCallBack null", "Stop", "SetURL http://a", "SetCallBack null", "Stop",
                                           "SetLogin ", "SetPassword ", "SetProxy (null) (null)",
                                           "SetCallBack object", "Start"};
  EXPECT_EQ(gelvo_.calls, second);
}

TEST_F(Connection, ServersAreTakenInTurnAcrossLossesAndAcrossDisconnectAndConnect) {
  Make({"A", "B", "C"});
  controller_->Connect();
  Loss();
  ASSERT_TRUE(controller_->ReconnectArmed());
  controller_->Connect();  // what the timer runs
  Loss();
  controller_->Connect();
  Loss();
  controller_->Connect();
  controller_->Disconnect();
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), (std::vector<std::string>{"A", "B", "C", "A", "B"}));
}

TEST_F(Connection, MissingFileEmptyListAndEmptyEntryGiveTheirTextsAndNoRetry) {
  struct Case {
    const char* name;
    bool file;
    std::vector<std::string> entries;
    const char* text;
  };
  const Case cases[] = {
      {"no file", false, {}, "Cannot find servers.xml file"},
      {"no entry", true, {}, "Cannot parse servers.xml file"},
      {"empty entry", true, {""}, "Cannot find server in servers.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gelvo_.calls.clear();
    if (c.file) Make(c.entries); else Make(nullptr);
    controller_->Connect();
    EXPECT_EQ(controller_->Panel(1), QString::fromUtf8(c.text));
    EXPECT_TRUE(gelvo_.calls.empty()) << gelvo_.calls.front();
    EXPECT_TRUE(controller_->ConnectEnabled());
    EXPECT_FALSE(controller_->ReconnectArmed());
  }
}

TEST_F(Connection, AnEmptyEntryFailsItsAttemptAndTheNextAttemptTakesTheEntryAfterIt) {
  Make({"A", "", "C"});
  controller_->Connect();
  Loss();
  controller_->Connect();  // the timer's attempt meets the empty entry
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Cannot find server in servers.xml"));
  EXPECT_FALSE(controller_->ReconnectArmed());
  EXPECT_FALSE(controller_->ConnectEnabled()) << "a failed reconnection leaves the wanted connection's actions";
  EXPECT_TRUE(controller_->DisconnectEnabled());
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), (std::vector<std::string>{"A", "C"}));
}

// servers.xml entries that are not used: no lookup of "file", "ftp" or a user
// name, the password never on screen, and the next attempt takes the entry
// after it; an IPv6 literal is used as it stands.
TEST_F(Connection, AddressesOfOtherSchemesOrWithCredentialsAreNotUsedNorShown) {
  Make({"file:///etc/passwd", "ftp://127.0.0.1:41001/broker", "http://demo:S3cretPw@127.0.0.1:41001/broker",
        "http://[::1]:41002/broker"});
  const QString texts[] = {
      NotUsed("file:///etc/passwd", "используются только адреса http и https"),
      NotUsed("ftp://127.0.0.1:41001/broker", "используются только адреса http и https"),
      NotUsed("http://127.0.0.1:41001/broker", "имя пользователя или пароль в адресе не принимаются")};
  for (const QString& text : texts) {
    controller_->Connect();
    EXPECT_EQ(controller_->Panel(1), text);
    EXPECT_TRUE(gelvo_.Urls().empty());
  }
  controller_->Disconnect();
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Отключено от ") + Address("http://127.0.0.1:41001/broker"));
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), (std::vector<std::string>{"http://[::1]:41002/broker"}));
  for (const QString& line : host_.log) EXPECT_FALSE(line.contains(QStringLiteral("S3cretPw"))) << line.toStdString();
  for (const QString& panel : host_.panel0) EXPECT_FALSE(panel.contains(QStringLiteral("S3cretPw")));
}

// An entry with a host outside ASCII is handed to Gelvo as written and shown
// as written; one that libcurl would read as another host, or that the
// resolver would look up for its trailing dot, is not used.
TEST_F(Connection, HostsOutsideAsciiAreShownAsWrittenAndOnlyGenuineOnesUsed) {
  const std::string idn = "http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/broker";
  Make({idn, "http://\uff11\uff12\uff17.\uff11:41001/broker", "http://localhost.:41001/broker"});
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), std::vector<std::string>{idn});
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Connecting to ") + Address("http://пример.рф/broker"));
  gelvo_.callback->OnConnected();
  Deliver();
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Подключено к ") + Address("http://пример.рф/broker"));
  Loss("Connection reset");
  controller_->Connect();
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), std::vector<std::string>{idn});
  EXPECT_EQ(host_.log, (std::vector<QString>{
                           QStringLiteral("Подключено к ") + Address("http://пример.рф/broker"),
                           Address("http://пример.рф/broker") + QStringLiteral(". ") + Shown("Connection reset"),
                           NotUsed("http://１２７.１:41001/broker", "libcurl читает его узел как ") + Address("127.1"),
                           NotUsed("http://localhost.:41001/broker", "имя его узла оканчивается точкой")}));
}

// Hosts that look like numbers but name no IPv4 address are never looked up:
// each fails its attempt with why, and the next entry is taken. A label that
// mixes scripts shows as the name libcurl looks up.
TEST_F(Connection, NumbersThatAreNoAddressesAreNotUsedAndMixedScriptsShowAsSent) {
  Make({"http://127.0.0.256:41001/b", "4294967296:41001", "http://127.0.0.1e0/b", "http://127.0.0.1.1:41001/b",
        "http://[::127.0.0.1]:41001/b", "http://l\u043Ecalhost:41001/b"});
  const char* notIpv4 = "его узел оканчивается числом, но это не адрес IPv4 вида a.b.c.d";
  const QString texts[] = {
      NotUsed("http://127.0.0.256:41001/b", notIpv4), NotUsed("4294967296:41001", notIpv4),
      NotUsed("http://127.0.0.1e0/b", notIpv4), NotUsed("http://127.0.0.1.1:41001/b", notIpv4),
      NotUsed("http://[::127.0.0.1]:41001/b", "его узел — адрес IPv6 вида ::a.b.c.d, который не называет узла IPv4")};
  for (const QString& text : texts) {
    controller_->Connect();
    EXPECT_EQ(controller_->Panel(1), text);
    EXPECT_TRUE(gelvo_.Urls().empty()) << "nothing handed to Gelvo, nothing looked up";
  }
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), std::vector<std::string>{"http://l\u043Ecalhost:41001/b"}) << "handed on as written";
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Connecting to ") + Address("http://xn--lcalhost-nbh:41001/b"));
}

// No user name or password of an entry is shown, whatever stands for its at
// sign: the status, the Log and the Disconnect's text keep only what follows.
TEST_F(Connection, NoUserNameOrPasswordOfAnEntryIsShown) {
  const std::vector<std::string> entries = {
      "http://Zuser7:S3cretPw%40127.0.0.1:41001/broker",
      "http://Zuser7:S3cretPw\uff20" "127.0.0.1:41001/broker",
      "http://Zuser7\ufe6b" "127.0.0.1:41001/broker",
      "http://Zuser7:S3cretPw%EF%BC%A0" "127.0.0.1:41001/broker",
      "Zuser7:S3cretPw@127.0.0.1:41001/broker",
  };
  Make(entries);
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    controller_->Connect();
    const char* shown = entry.starts_with("http") ? "http://127.0.0.1:41001/broker" : "127.0.0.1:41001/broker";
    EXPECT_EQ(controller_->Panel(1), NotUsed(shown, "имя пользователя или пароль в адресе не принимаются"));
  }
  controller_->Disconnect();
  EXPECT_TRUE(gelvo_.Urls().empty());
  ASSERT_EQ(host_.log.size(), entries.size() + 1);
  for (const QString& line : host_.log) {
    EXPECT_FALSE(line.contains(QStringLiteral("Zuser7"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("S3cretPw"))) << line.toStdString();
  }
}

// Such an entry fails its attempt as a server out of reach does: the
// reconnection goes on with the next entry, at the start as after a loss, so
// that the program left alone comes back to a server that works; Disconnect
// ends the attempts.
TEST_F(Connection, AnAddressNotUsedNeverEndsTheReconnection) {
  Make({"ftp://legacy/broker", "A", "http://demo:S3cretPw@B/broker", "C"});
  controller_->Connect();
  EXPECT_TRUE(gelvo_.Urls().empty());
  EXPECT_TRUE(controller_->ReconnectArmed());
  EXPECT_FALSE(controller_->ConnectEnabled());
  EXPECT_TRUE(controller_->DisconnectEnabled());
  controller_->Connect();  // what the timer runs
  EXPECT_FALSE(controller_->ReconnectArmed());
  Loss();
  ASSERT_TRUE(controller_->ReconnectArmed());
  controller_->Connect();
  EXPECT_TRUE(controller_->ReconnectArmed()) << "the entry with a password is passed over";
  controller_->Connect();
  EXPECT_EQ(gelvo_.Urls(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(host_.log, (std::vector<QString>{
                           NotUsed("ftp://legacy/broker", "используются только адреса http и https"),
                           Address("A") + QStringLiteral(". ") + Shown("Connection reset"),
                           NotUsed("http://B/broker", "имя пользователя или пароль в адресе не принимаются")}));

  Make({"ftp://legacy/broker", "A"});
  controller_->Connect();
  ASSERT_TRUE(controller_->ReconnectArmed());
  controller_->Disconnect();
  EXPECT_FALSE(controller_->ReconnectArmed());
  EXPECT_TRUE(controller_->ConnectEnabled());
  EXPECT_FALSE(controller_->DisconnectEnabled());
}

TEST_F(Connection, AUserDisconnectNeverArmsTheTimerALossAlwaysDoes) {
  Make({"A", "B"});
  controller_->Connect();
  gelvo_.callback->OnConnected();
  Deliver();
  EXPECT_EQ(controller_->Panel(0), QStringLiteral("Подключено. Авторизация..."));
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Подключено к ") + Address("A"));
  EXPECT_EQ(controller_->TrayIcon(), 0);

  Loss("Connection reset");
  EXPECT_TRUE(controller_->ReconnectArmed());
  EXPECT_EQ(controller_->ReconnectInterval(), 3000);
  EXPECT_EQ(controller_->Panel(0), QStringLiteral("Отключено."));
  EXPECT_EQ(controller_->Panel(1), Address("A") + QStringLiteral(". ") + Shown("Connection reset"));
  EXPECT_EQ(controller_->TrayIcon(), 1);

  controller_->Disconnect();
  EXPECT_FALSE(controller_->ReconnectArmed());
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Отключено от ") + Address("A"));
  EXPECT_TRUE(controller_->ConnectEnabled());
  EXPECT_FALSE(controller_->DisconnectEnabled());
  EXPECT_EQ(host_.log.back(), QStringLiteral("Отключено от ") + Address("A"));
}

// Logged in from an accepted login until the connection ends: a loss, a new
// Connect, a Disconnect; a refused login never counts.
TEST_F(Connection, LoggedInFromAnAcceptedLoginUntilTheConnectionEnds) {
  Make({"A", "B"});
  const auto login = [&](int status) {
    gelvo_.callback->OnConnected();
    gelvo_.callback->OnAuthorization(status);
    Deliver();
  };
  controller_->Connect();
  login(1);
  EXPECT_TRUE(controller_->LoggedIn());
  Loss();
  EXPECT_FALSE(controller_->LoggedIn());
  controller_->Connect();  // the reconnection
  login(1);
  controller_->Connect();  // the user's, while logged in
  EXPECT_FALSE(controller_->LoggedIn());
  login(1);
  controller_->Disconnect();
  controller_->Connect();
  login(3);
  EXPECT_FALSE(controller_->LoggedIn());
  EXPECT_EQ(host_.loggedIn, (std::vector<bool>{false, true, false, true, false, true, false}));
}

TEST_F(Connection, ANotificationOfAnEarlierConnectionIsDroppedButHistoryAnswersGoOn) {
  Make({"A", "B"});
  controller_->Connect();
  Gelvo::IGelvoCB* callback = gelvo_.callback;
  // The old session's loss is queued but not yet handled when the user reconnects.
  callback->OnDisconnected("late loss");
  callback->OnAuthorization(1);
  const Gelvo::TradeRec trade{};
  callback->OnTrade("SBER", &trade);
  // Gelvo has delivered this answer and forgotten its request: nothing else would end its row.
  callback->OnHistory(nullptr, 0, 5001);
  controller_->Disconnect();
  controller_->Connect();
  Deliver();
  EXPECT_FALSE(controller_->ReconnectArmed());
  EXPECT_EQ(controller_->Panel(1), QStringLiteral("Connecting to ") + Address("B"));
  EXPECT_EQ(host_.firstAuthorizations, 0);
  EXPECT_TRUE(host_.trades.empty());
  EXPECT_EQ(host_.histories, (std::vector<int>{5001}));

  // The new session's own notifications still count.
  callback->OnAuthorization(1);
  Deliver();
  EXPECT_EQ(controller_->Panel(0), QStringLiteral("Подключено."));
  EXPECT_EQ(host_.firstAuthorizations, 1);
}

TEST_F(Connection, ARefusedLoginDisconnectsAsksAndDoesNotReconnect) {
  // The refusals the protocol lists, and statuses it does not list, which are refused with their number.
  for (const int status : {2, 3, 4, 5, 0, 99, -1}) {
    SCOPED_TRACE(status);
    Make({"A", "B"});
    host_ = RecordingHost{};
    host_.controller = controller_.get();
    controller_->Connect();
    gelvo_.callback->OnConnected();
    gelvo_.callback->OnAuthorization(status);
    gelvo_.calls.clear();
    Deliver();
    EXPECT_EQ(host_.panel0, (std::vector<QString>{QStringLiteral("Disconnected."), QStringLiteral("Подключено. Авторизация..."),
                                                  QStringLiteral("Неверный логин или пароль."), QStringLiteral("Отключено.")}));
    EXPECT_EQ(gelvo_.calls, (std::vector<std::string>{"SetCallBack null", "Stop"}));
    EXPECT_EQ(host_.refusals, 1);
    EXPECT_FALSE(controller_->ReconnectArmed());
    EXPECT_TRUE(controller_->ConnectEnabled());
    EXPECT_FALSE(controller_->DisconnectEnabled());
    EXPECT_EQ(controller_->TrayIcon(), 1);
    const bool listed = status >= 2 && status <= 5;
    const QString unknown = Address("A") + QStringLiteral(". Неизвестный статус авторизации %1").arg(status);
    const QString disconnected = QStringLiteral("Отключено от ") + Address("A");
    EXPECT_EQ(controller_->Panel(1), listed ? disconnected : unknown);
    EXPECT_EQ(host_.log.back(), listed ? disconnected : unknown);
  }
}

TEST_F(Connection, TheFirstAcceptedLoginOffersOncePerRun) {
  Make({"A"});
  for (int i = 0; i < 2; ++i) {
    controller_->Connect();
    gelvo_.callback->OnAuthorization(1);
    Deliver();
    Loss();
  }
  EXPECT_EQ(host_.firstAuthorizations, 1) << "whether to offer is the host's: a run may have begun";
}

TEST_F(Connection, WithoutGelvoConnectOnlyChecksTheLoginAndIsNotOnOffer) {
  Make({"A"});
  controller_->SetGelvo(nullptr);
  controller_->Connect();
  EXPECT_EQ(host_.firstConnects, 1);
  EXPECT_TRUE(gelvo_.calls.empty());
  EXPECT_FALSE(controller_->ConnectEnabled());
  controller_->Disconnect();
  EXPECT_FALSE(controller_->ConnectEnabled()) << "not even after a Disconnect";
  controller_->SetGelvo(&gelvo_);
  EXPECT_TRUE(controller_->ConnectEnabled());
}

// A login waits for a password the secret store has not given yet: Gelvo is
// left as it is and the server's turn stays; the login goes once the store
// answers. One the store did not give is asked for again at the next Connect.
TEST_F(Connection, AHeldLoginCallsNothingAndKeepsTheServersTurn) {
  Make({"A", "B"});
  host_.settings.password.clear();
  host_.passwords["txtPassword"] = PasswordSettings::State::loading;
  controller_->Connect();
  EXPECT_EQ(host_.firstConnects, 1);
  EXPECT_TRUE(gelvo_.calls.empty());
  EXPECT_TRUE(controller_->ConnectEnabled());
  EXPECT_FALSE(controller_->DisconnectEnabled());
  EXPECT_EQ(controller_->Panel(0), QStringLiteral("Disconnected."));
  EXPECT_EQ(host_.log.back(), QStringLiteral("Вход на сервер ждёт ответа хранилища паролей."));
  controller_->PasswordAnswered();
  EXPECT_TRUE(gelvo_.calls.empty()) << "still loading";
  host_.passwords["txtPassword"] = PasswordSettings::State::known;
  host_.settings.password = "given";
  controller_->PasswordAnswered();
  EXPECT_EQ(gelvo_.Urls(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(host_.firstConnects, 1);
  EXPECT_TRUE(prompt_.told.empty());

  // The store gave nothing: asked again, and a second nothing tells the user and sends no login.
  controller_->Disconnect();
  gelvo_.calls.clear();
  host_.settings = {"demo", "", true, "proxy", ""};
  host_.passwords["txtPassword"] = PasswordSettings::State::unknown;
  host_.passwords["txtProxyAuthPasswd"] = PasswordSettings::State::unknown;
  host_.afterLoad = PasswordSettings::State::unknown;
  controller_->Connect();
  EXPECT_EQ(host_.loads, (std::vector<std::string>{"txtPassword", "txtProxyAuthPasswd"}));
  EXPECT_TRUE(gelvo_.calls.empty());
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(prompt_.told[0].text.startsWith(QStringLiteral("Хранилище паролей не выдало пароль")));
}

// One password the store did not give stops the login at once, even while
// another is still coming: the user is told once, not again when that one comes.
TEST_F(Connection, APasswordNotGivenBesideOneStillLoadingIsToldOnce) {
  Make({"A"});
  host_.settings = {"demo", "", true, "proxy", ""};
  host_.passwords["txtPassword"] = PasswordSettings::State::loading;
  host_.passwords["txtProxyAuthPasswd"] = PasswordSettings::State::unknown;
  host_.afterLoad = PasswordSettings::State::unknown;  // asked again, and not given
  controller_->Connect();
  EXPECT_EQ(host_.loads, std::vector<std::string>{"txtProxyAuthPasswd"});
  ASSERT_EQ(prompt_.told.size(), 1u);
  host_.passwords["txtPassword"] = PasswordSettings::State::known;
  host_.settings.password = "given";
  controller_->PasswordAnswered();
  EXPECT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(gelvo_.calls.empty());
}

// Generated runs of a Connect that waits for the secret store: each password
// the login needs comes, in any order, within the store's wait or past it
// (the store's answer then owed), given or refused. The login goes exactly
// once when every one is given before any is refused, and never otherwise;
// the user hears once that the login waits past the store's wait, and once
// that it cannot go.
TEST_F(Connection, AWaitingLoginGoesOnceExactlyWhenTheStoreGivesEveryPasswordBeforeRefusingAny) {
  using State = PasswordSettings::State;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  const auto count = [&](const QString& start) {
    return std::count_if(prompt_.told.begin(), prompt_.told.end(),
                         [&](const auto& told) { return told.text.startsWith(start); });
  };
  const QString overdue = QStringLiteral("Хранилище паролей не выдало пароль вовремя");
  const QString missing = QStringLiteral("Хранилище паролей не выдало пароль:");
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    prompt_.told.clear();
    host_ = RecordingHost();
    gelvo_.calls.clear();
    Make({"A"});
    const bool proxy = pick(2) == 0;
    host_.settings = {"demo", "", proxy, "user", pick(2) == 0 ? "typed" : ""};
    std::vector<std::string> boxes = {"txtPassword"};
    if (proxy && host_.settings.proxyPassword.empty()) boxes.push_back("txtProxyAuthPasswd");
    // Loading already (the settings dialog asked at start), or asked for by the Connect.
    for (const std::string& box : boxes) host_.passwords[box] = pick(2) == 0 ? State::loading : State::unknown;
    controller_->Connect();

    bool waiting = true, told = false, refused = false;
    std::vector<std::string> open = boxes;
    while (!open.empty()) {
      const std::size_t which = static_cast<std::size_t>(pick(static_cast<int>(open.size())));
      const std::string box = open[which];
      State& state = host_.passwords[box];
      const int step = pick(3);
      if (state == State::loading && step == 0) {
        state = State::overdue;
      } else if (step == 1) {
        state = State::unknown;
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(which));
      } else {
        state = State::known;
        (box == "txtPassword" ? host_.settings.password : host_.settings.proxyPassword) = "given";
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(which));
      }
      controller_->PasswordAnswered();
      if (!waiting) continue;
      bool anyLoading = false, anyOverdue = false, anyRefused = false;
      for (const std::string& b : boxes) {
        anyLoading |= host_.passwords[b] == State::loading;
        anyOverdue |= host_.passwords[b] == State::overdue;
        anyRefused |= host_.passwords[b] == State::unknown;
      }
      if (anyRefused) {
        waiting = false;
        refused = true;
      } else if (!anyLoading && anyOverdue) {
        told = true;
      } else if (!anyLoading && !anyOverdue) {
        waiting = false;
      }
    }
    const std::size_t logins = static_cast<std::size_t>(
        std::count_if(gelvo_.calls.begin(), gelvo_.calls.end(), [](const std::string& call) {
          return call.rfind("SetPassword", 0) == 0;
        }));
    EXPECT_EQ(logins, refused ? 0u : 1u);
    EXPECT_EQ(count(overdue), told ? 1 : 0);
    EXPECT_EQ(count(missing), refused ? 1 : 0);
    EXPECT_TRUE(prompt_.shown.empty()) << "told, never asked";
    controller_->PasswordAnswered();
    EXPECT_EQ(std::count_if(gelvo_.calls.begin(), gelvo_.calls.end(),
                            [](const std::string& call) { return call.rfind("SetPassword", 0) == 0; }),
              static_cast<std::ptrdiff_t>(logins))
        << "nothing more once the wait is over";
  }
}

// A login that waits past the store's wait ends with a Disconnect: the
// store's answer at last sends nothing.
TEST_F(Connection, ADisconnectEndsTheWaitForTheStore) {
  Make({"A"});
  host_.settings.password.clear();
  host_.passwords["txtPassword"] = PasswordSettings::State::overdue;
  controller_->Connect();
  ASSERT_EQ(prompt_.told.size(), 1u);
  controller_->Disconnect();
  gelvo_.calls.clear();
  host_.passwords["txtPassword"] = PasswordSettings::State::known;
  host_.settings.password = "given";
  controller_->PasswordAnswered();
  EXPECT_TRUE(gelvo_.calls.empty());
}

// What the server says of a name holds whatever connection brought it: a
// search miss queued before a reconnect still reaches the host, as history
// answers do; trades of an earlier connection do not.
TEST_F(Connection, SearchMissesOfAnEarlierConnectionStillReachTheHost) {
  Make({"A", "B"});
  controller_->Connect();
  Gelvo::IGelvoCB* first = gelvo_.callback;
  first->OnSearchIssue("NOPE");
  Gelvo::TradeRec trade{};
  first->OnTrade("SBER", &trade);
  controller_->Connect();  // before the queued notifications are handled
  Deliver();
  EXPECT_EQ(host_.misses, (std::vector<std::string>{"NOPE"}));
  EXPECT_TRUE(host_.trades.empty());
}

// Every read of the current connection's stream (a keep-alive line's too)
// tells the host that the link is alive; those of a connection left behind do not.
TEST_F(Connection, EveryReadOfTheCurrentConnectionTellsThatTheLinkIsAlive) {
  Make({"A", "B"});
  controller_->Connect();
  Gelvo::IGelvoCB* first = gelvo_.callback;
  first->OnTraffic(2, 0);
  first->OnTraffic(4, 0);
  Deliver();
  EXPECT_EQ(host_.linkHeard, 2);
  first->OnTraffic(6, 0);
  controller_->Connect();  // before the read of the first connection is handled
  Deliver();
  EXPECT_EQ(host_.linkHeard, 2);
  gelvo_.callback->OnTraffic(2, 0);
  Deliver();
  EXPECT_EQ(host_.linkHeard, 3);
}

// Gelvo counts the signs of answers no callback tells (a large packet still
// arriving, an answer to a request it no longer keeps): while that count
// grows the server answers, which the host hears of once per traffic report.
TEST_F(Connection, AnswersNoCallbackTellsAreHeardWithTheTraffic) {
  Make({"A"});
  controller_->Connect();
  gelvo_.callback->OnTraffic(100, 10);
  Deliver();
  EXPECT_EQ(host_.serverAnswering, 0);
  gelvo_.unseenAnswers = 3;
  gelvo_.callback->OnTraffic(200, 10);
  gelvo_.callback->OnTraffic(300, 10);
  Deliver();
  EXPECT_EQ(host_.serverAnswering, 1);
  gelvo_.unseenAnswers = 4;
  gelvo_.callback->OnTraffic(400, 10);
  Deliver();
  EXPECT_EQ(host_.serverAnswering, 2);
}

TEST_F(Connection, TheReconnectionTimerMakesOneAttemptWithTheNextServer) {
  Make({"A", "B"});
  controller_->Connect();
  Loss();
  QCoreApplication::processEvents();
  EXPECT_EQ(gelvo_.Urls(), std::vector<std::string>{"A"}) << "not before the timer";
  ASSERT_TRUE(controller_->ReconnectArmed());
  ASSERT_TRUE(test::PumpUntil([&] { return !controller_->ReconnectArmed(); }));
  EXPECT_EQ(gelvo_.Urls(), (std::vector<std::string>{"A", "B"}));
}

TEST(TrafficText, BytesKilobytesAndMegabytesByIntegerDivision) {
  const std::pair<unsigned, const char*> cases[] = {
      {0, "0 байт"},          {2000, "2000 байт"},  {2001, "1 Кб"},
      {2000000, "1953 Кб"},   {2000001, "1 Мб"},    {4294967295u, "4095 Мб"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(TrafficText(n), QString::fromUtf8(text)) << n;
  EXPECT_EQ(TrafficPanelText(1500, 3000000), QStringLiteral("1500 байт / 2 Мб"));
}

TEST_F(Connection, TrafficOfTheCurrentConnectionShowsInItsPanel) {
  Make({"A"});
  controller_->Connect();
  gelvo_.callback->OnTraffic(2001, 10);
  Deliver();
  EXPECT_EQ(controller_->Panel(2), QStringLiteral("1 Кб / 10 байт"));
}

}  // namespace
}  // namespace lumero
