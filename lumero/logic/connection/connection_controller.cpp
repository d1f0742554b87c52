/*
 * Drives one Gelvo session at a time. Connect checks that the login passwords are at hand, takes
 * the next server from the list, stops any running session and starts a new one with the login and
 * proxy from the settings. Each start or stop increments connection_, the number the callback
 * carries, and most handlers drop notifications stamped with an older one. Status texts go into
 * three panels (state, server, traffic) and into the log, and the host hears of each change. A
 * repeating timer calls Connect again after a wanted connection is lost or an address is refused.
 */
#include "logic/connection/connection_controller.h"

#include <atomic>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/connection/traffic_text.h"

namespace lumero {

ConnectionController::ConnectionController(Gelvo::IGelvo* gelvo, ServerList& servers, IConnectionHost& host,
                                           IPrompt& prompt)
    : gelvo_(gelvo), servers_(servers), host_(host), prompt_(prompt), callback_(this, *this) {
  // Connect stops this timer as its first step; AddressRefused and the loss of a wanted connection
  // start it again.
  reconnect_.setSingleShot(false);
  reconnect_.setInterval(kReconnectMs);
  connect(&reconnect_, &QTimer::timeout, this, &ConnectionController::Connect);
  // The callback carries the current number from the start, so notifications of the first session
  // pass the checks.
  callback_.SetConnection(connection_);
}

ConnectionController::~ConnectionController() = default;

void ConnectionController::NewConnection() {
  // Handlers compare only for equality with this number, so any change makes earlier notifications
  // stale.
  ++connection_;
  callback_.SetConnection(connection_);
}

void ConnectionController::SetActions(bool connect, bool disconnect) {
  connectEnabled_ = connect;
  disconnectEnabled_ = disconnect;
}

bool ConnectionController::NextServer() {
  std::string address;
  QString failure;
  // On failure the list's own text, explaining why no server was given, goes into the server
  // panel.
  const bool found = servers_.Next(&address, &failure);
  if (!found) {
    panels_[1] = failure;
    host_.StateChanged();
    return false;
  }
  panels_[1] = QStringLiteral("Connecting to ") + servers_.ShownAddress();
  host_.StateChanged();
  gelvo_->SetURL(address.c_str());
  return true;
}

std::vector<std::string> ConnectionController::LoginPasswords(const ConnectionSettings& settings) {
  // The account password always counts; the proxy password counts only with proxy authentication.
  std::vector<std::string> boxes = {"txtPassword"};
  if (settings.useProxyAuth) boxes.push_back("txtProxyAuthPasswd");
  return boxes;
}

bool ConnectionController::PasswordMissing(const ConnectionSettings& settings, const std::string& box) {
  // Any box other than txtPassword is read as the proxy password.
  const std::string& typed = box == "txtPassword" ? settings.password : settings.proxyPassword;
  // A box is missing only when nothing was typed and the password store does not report the
  // password as known.
  return typed.empty() && host_.PasswordState(box) != PasswordSettings::State::known;
}

// Any missing box that is neither loading nor overdue returns missing at once. Otherwise loading
// beats overdue, and with no missing box the result is ready. Example: one box loading and one
// overdue gives loading.
ConnectionController::Passwords ConnectionController::PasswordsNow() {
  const ConnectionSettings settings = host_.Settings();
  bool loading = false, overdue = false;
  for (const std::string& box : LoginPasswords(settings)) {
    if (!PasswordMissing(settings, box)) continue;
    switch (host_.PasswordState(box)) {
      case PasswordSettings::State::loading:
        loading = true;
        break;
      case PasswordSettings::State::overdue:
        overdue = true;
        break;
      default:
        return Passwords::missing;
    }
  }
  return loading ? Passwords::loading : overdue ? Passwords::overdue : Passwords::ready;
}

bool ConnectionController::LoginReady() {
  // Asked again: a keyring unlocked since the last answer gives it now. One
  // whose answer is still owed is not: the store gives it when it comes.
  const ConnectionSettings settings = host_.Settings();
  for (const std::string& box : LoginPasswords(settings))
    if (PasswordMissing(settings, box) && host_.PasswordState(box) == PasswordSettings::State::unknown)
      host_.LoadPassword(box);
  return LoginGoes(PasswordsNow());
}

// loginWaits_ marks a login held for the store, so that PasswordAnswered resumes only then. The
// log line is written once per wait; the overdue box is shown once per Connect.
bool ConnectionController::LoginGoes(Passwords now) {
  switch (now) {
    case Passwords::ready:
      loginWaits_ = false;
      return true;
    case Passwords::loading:
      if (!loginWaits_) host_.AppendLog(QStringLiteral("Вход на сервер ждёт ответа хранилища паролей."));
      loginWaits_ = true;
      return false;
    case Passwords::overdue:
      loginWaits_ = true;
      if (!toldOverdue_) TellPasswordOverdue();
      toldOverdue_ = true;
      return false;
    case Passwords::missing:
      break;
  }
  loginWaits_ = false;
  TellPasswordMissing();
  return false;
}

void ConnectionController::PasswordAnswered() {
  if (!loginWaits_) return;
  const Passwords now = PasswordsNow();
  // Still not ready: LoginGoes reports the state (a missing password ends the wait with a warning)
  // and Connect is not called.
  if (now != Passwords::ready) {
    LoginGoes(now);
    return;
  }
  loginWaits_ = false;
  Connect();
}

void ConnectionController::TellPasswordMissing() {
  host_.AppendLog(QStringLiteral("Хранилище паролей не выдало пароль: вход на сервер не выполнен."));
  prompt_.Tell(IPrompt::Kind::warning, QStringLiteral("Lumero"),
               QStringLiteral("Хранилище паролей не выдало пароль: оно не ответило или недоступно "
                              "(например, связка ключей заблокирована). Вход на сервер не выполнен.\n"
                              "Разблокируйте хранилище и подключитесь снова или введите пароль в "
                              "настройках."));
}

void ConnectionController::TellPasswordOverdue() {
  host_.AppendLog(QStringLiteral("Хранилище паролей не выдало пароль вовремя: вход на сервер ждёт его."));
  prompt_.Tell(IPrompt::Kind::warning, QStringLiteral("Lumero"),
               QStringLiteral("Хранилище паролей не выдало пароль вовремя: оно ждёт ответа пользователя "
                              "(например, связка ключей заблокирована и просит её разблокировать).\n"
                              "Вход на сервер будет выполнен, как только хранилище выдаст пароль. "
                              "Можно также ввести пароль в настройках."));
}

void ConnectionController::Connect() {
  reconnect_.stop();
  // Asked again: the user hears again why the login waits.
  toldOverdue_ = false;
  // BeforeFirstConnect runs only on the first Connect, even when it refuses; later calls skip it.
  if (firstConnect_) {
    firstConnect_ = false;
    if (!host_.BeforeFirstConnect()) return;
  }
  if (gelvo_ == nullptr) return;
  if (!LoginReady()) return;
  if (!NextServer()) {
    // Only a refused address starts the retry timer; when the list has nothing to give, its reason
    // just stays in the panel.
    if (servers_.Refused()) AddressRefused();
    return;
  }
  // The callback is cleared before Stop and set again only after the new login and proxy are in,
  // just before Start.
  gelvo_->SetCallBack(nullptr);
  gelvo_->Stop();
  // Whatever the stopped session queued is now stale.
  NewConnection();
  loggedIn_ = false;
  const ConnectionSettings settings = host_.Settings();
  gelvo_->SetLogin(settings.login.c_str());
  gelvo_->SetPassword(settings.password.c_str());
  if (settings.useProxyAuth)
    gelvo_->SetProxy(settings.proxyUser.c_str(), settings.proxyPassword.c_str());
  else
    gelvo_->SetProxy(nullptr, nullptr);
  // Connect off and Disconnect on marks the connection as wanted; Disconnected reads this to
  // decide on a retry.
  SetActions(false, true);
  host_.StateChanged();
  gelvo_->SetCallBack(&callback_);
  gelvo_->Start();
}

void ConnectionController::AddressRefused() {
  SetActions(false, true);
  host_.AppendLog(panels_[1]);
  reconnect_.start();
  host_.StateChanged();
}

// With notify, Disconnected runs while both actions are off, so it starts no retry; Connect is
// enabled only afterwards.
void ConnectionController::Disconnect(bool notify) {
  reconnect_.stop();
  loginWaits_ = false;
  SetActions(false, false);
  if (gelvo_ != nullptr) {
    gelvo_->SetCallBack(nullptr);
    gelvo_->Stop();
  }
  // Notifications queued before the stop, a late loss included, are dropped.
  NewConnection();
  loggedIn_ = false;
  if (notify) Disconnected(false, {});
  SetActions(true, false);
  host_.StateChanged();
}

void ConnectionController::OnGelvoConnected(unsigned connection) {
  if (connection != connection_) return;
  SetActions(false, true);
  // The server panel reports the connection, while the state panel waits for authorization.
  panels_[1] = QStringLiteral("Подключено к ") + servers_.ShownAddress();
  panels_[0] = QStringLiteral("Подключено. Авторизация...");
  // trayIcon_ is 0 while connected and 1 after a loss.
  trayIcon_ = 0;
  host_.StateChanged();
  host_.AppendLog(panels_[1]);
}

void ConnectionController::OnGelvoDisconnected(unsigned connection, bool hasText, const std::string& text) {
  if (connection != connection_) return;
  Disconnected(hasText, text);
}

void ConnectionController::Disconnected(bool hasText, const std::string& text) {
  const QString shown = servers_.ShownAddress();
  loggedIn_ = false;
  panels_[0] = QStringLiteral("Отключено.");
  panels_[1] = QStringLiteral("Отключено от ") + shown;
  // A text from the server replaces the plain line: it follows the address, converted from ANSI
  // and marked as outside text.
  if (hasText) panels_[1] = shown + QStringLiteral(". ") + OutsideText(AnsiToQString(text));
  host_.AppendLog(panels_[1]);
  // Only a connection that was wanted comes back by itself.
  if (!connectEnabled_ && disconnectEnabled_) reconnect_.start();
  trayIcon_ = 1;
  host_.StateChanged();
}

void ConnectionController::OnGelvoAuthorization(unsigned connection, int status) {
  if (connection != connection_) return;
  if (status == 1) {
    loggedIn_ = true;
    panels_[0] = QStringLiteral("Подключено.");
    host_.StateChanged();
    // The host hears FirstAuthorization once per controller, on the first success.
    if (firstAuthorization_) {
      firstAuthorization_ = false;
      host_.FirstAuthorization();
    }
    return;
  }
  panels_[0] = QStringLiteral("Неверный логин или пароль.");
  host_.StateChanged();
  // Only a wanted connection is closed, with notify, so the loss reaches the panels and the log.
  if (disconnectEnabled_) Disconnect(true);
  // 2 to 5 are the server's refusals; a status the program does not know is
  // refused as well, and its number stays in the status bar and the log.
  if (status < 2 || status > 5) {
    // Example: status 7 puts the address and the unknown-status text with 7 into the server panel
    // and the log.
    panels_[1] = servers_.ShownAddress() + QStringLiteral(". Неизвестный статус авторизации %1").arg(status);
    host_.AppendLog(panels_[1]);
    host_.StateChanged();
  }
  host_.LoginRefused();
}

void ConnectionController::OnGelvoTrade(unsigned connection, const std::string& name, const Gelvo::TradeRec& trade) {
  if (connection == connection_) host_.OnTrade(name, trade);
}

void ConnectionController::OnGelvoHistory(unsigned, const HistoryBlock& block) {
  // Gelvo forgets a request once it has delivered it: an answer queued before
  // a Disconnect or Connect is the only one its row gets. Its row key tells
  // whether it still belongs to a row.
  host_.OnHistory(block);
}

void ConnectionController::OnGelvoSearchIssue(unsigned, const std::string& code) {
  // The server does not know the name, whichever session said so: a request
  // of it that a run still waits for gets no answer from any later one.
  host_.OnSearchIssue(code);
}

void ConnectionController::OnGelvoInstrument(unsigned connection, const std::string& code,
                                             const InstrumentInfo& info) {
  if (connection == connection_) host_.OnInstrument(code, info);
}

void ConnectionController::OnGelvoTraffic(unsigned connection, int received, int sent) {
  if (connection != connection_) return;
  // Told after every read of the stream.
  host_.LinkHeard();
  if (gelvo_ != nullptr) {
    // The counter behind PARAM_UNSEEN_ANSWERS is read atomically. Any change since the last read,
    // up or down, is reported once as ServerAnswering, and a null pointer skips the check.
    if (auto* signs = static_cast<unsigned*>(gelvo_->GetParam(Gelvo::PARAM_UNSEEN_ANSWERS))) {
      const unsigned now = std::atomic_ref(*signs).load();
      if (now != unseenAnswers_) {
        unseenAnswers_ = now;
        host_.ServerAnswering();
      }
    }
  }
  // The traffic panel is rebuilt from received and sent on every traffic notification of the
  // current session.
  panels_[2] = TrafficPanelText(received, sent);
  host_.StateChanged();
}

}  // namespace lumero
