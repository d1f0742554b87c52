/*
 * Drives one broker connection at a time through Gelvo: Connect takes the next server, stops any
 * old session, moves to a new connection number and starts a new session, and Disconnect stops it.
 * Gelvo's notifications carry the connection number they came from, and all but history answers
 * are ignored unless it equals connection_. The two action flags also hold the state: connect off
 * with disconnect on means a connection is wanted, which is the only case where Disconnected arms
 * the repeating reconnect timer. Each change of panels, actions or tray icon is followed by
 * host_.StateChanged.
 */
#include "connection_controller.h"

#include "ansi_text.h"
#include "traffic_text.h"

namespace lumero {

ConnectionController::ConnectionController(Gelvo::IGelvo* gelvo, ServerList& servers, IConnectionHost& host)
    : gelvo_(gelvo), servers_(servers), host_(host), callback_(this, *this) {
  // Repeating, but each Connect stops it first, so each timeout makes one attempt; only
  // AddressRefused and a wanted loss start it again.
  reconnect_.setSingleShot(false);
  reconnect_.setInterval(kReconnectMs);
  connect(&reconnect_, &QTimer::timeout, this, &ConnectionController::Connect);
  // The callback stamps notifications with this number, so it has to equal connection_ from the
  // start.
  callback_.SetConnection(connection_);
}

ConnectionController::~ConnectionController() = default;

void ConnectionController::NewConnection() {
  // Notifications stamped with the old number now fail the connection_ check in every handler but
  // OnGelvoHistory.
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
  const bool found = servers_.Next(&address, &failure);
  if (!found) {
    panels_[1] = failure;
    host_.StateChanged();
    return false;
  }
  panels_[1] = QStringLiteral("Connecting to ") + servers_.Address();
  host_.StateChanged();
  gelvo_->SetURL(address.c_str());
  return true;
}

void ConnectionController::Connect() {
  reconnect_.stop();
  if (firstConnect_) {
    firstConnect_ = false;
    // firstConnect_ is cleared before the checks below, so this runs once per run even when they
    // stop this Connect.
    host_.BeforeFirstConnect();
  }
  if (gelvo_ == nullptr) return;
  // A held login returns before Gelvo is touched, with the timer stopped; the host calls Connect
  // again later.
  if (!host_.ReadyToLogIn()) return;
  if (!NextServer()) {
    // A missing file or empty entry ends the rotation here; only a refused address keeps it going
    // through the timer.
    if (servers_.Refused()) AddressRefused();
    return;
  }
  // Detaching before Stop and renumbering after it mean anything the old session reports or has
  // queued either goes nowhere or carries a stale number.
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
  // Connect off and disconnect on is the wanted state that Disconnected checks before rearming the
  // timer.
  SetActions(false, true);
  host_.StateChanged();
  // The callback is attached only once login, password and proxy are set, right before Start.
  gelvo_->SetCallBack(&callback_);
  gelvo_->Start();
}

void ConnectionController::AddressRefused() {
  // Same wanted state as a live attempt, so the timer's next Connect takes the following entry;
  // panel 1 already holds NextServer's failure text, which goes to the log.
  SetActions(false, true);
  host_.AppendLog(panels_[1]);
  reconnect_.start();
  host_.StateChanged();
}

void ConnectionController::Disconnect(bool notify) {
  // Both actions go off while stopping, so a Disconnected run here sees no wanted connection and
  // leaves the timer stopped.
  reconnect_.stop();
  SetActions(false, false);
  if (gelvo_ != nullptr) {
    gelvo_->SetCallBack(nullptr);
    gelvo_->Stop();
  }
  // Notifications queued before the stop, a late loss included, are dropped.
  NewConnection();
  loggedIn_ = false;
  if (notify) Disconnected(false, {});
  // The connect action comes back only after Disconnected has run.
  SetActions(true, false);
  host_.StateChanged();
}

void ConnectionController::OnGelvoConnected(unsigned connection) {
  if (connection != connection_) return;
  SetActions(false, true);
  panels_[1] = QStringLiteral("Подключено к ") + servers_.Address();
  panels_[0] = QStringLiteral("Подключено. Авторизация...");
  // Tray icon 0 marks an open link; Disconnected sets it back to 1.
  trayIcon_ = 0;
  host_.StateChanged();
  host_.AppendLog(panels_[1]);
}

void ConnectionController::OnGelvoDisconnected(unsigned connection, bool hasText, const std::string& text) {
  if (connection != connection_) return;
  Disconnected(hasText, text);
}

void ConnectionController::Disconnected(bool hasText, const std::string& text) {
  const QString address = servers_.Address();
  loggedIn_ = false;
  panels_[0] = QStringLiteral("Отключено.");
  panels_[1] = QStringLiteral("Отключено от ") + address;
  // A server text replaces the plain line, prefixed by the address; the text arrives in ANSI.
  if (hasText) panels_[1] = address + QStringLiteral(". ") + AnsiToQString(text);
  host_.AppendLog(panels_[1]);
  // Only a connection that was wanted comes back by itself.
  if (!connectEnabled_ && disconnectEnabled_) reconnect_.start();
  trayIcon_ = 1;
  host_.StateChanged();
}

void ConnectionController::OnGelvoAuthorization(unsigned connection, int status) {
  if (connection != connection_) return;
  // Status 1 is acceptance; every other value takes the refusal path below.
  if (status == 1) {
    loggedIn_ = true;
    panels_[0] = QStringLiteral("Подключено.");
    host_.StateChanged();
    // ClearFirstAuthorization also clears this flag, after which no acceptance calls
    // FirstAuthorization.
    if (firstAuthorization_) {
      firstAuthorization_ = false;
      host_.FirstAuthorization();
    }
    return;
  }
  panels_[0] = QStringLiteral("Неверный логин или пароль.");
  host_.StateChanged();
  // The session is closed before LoginRefused, and only when a connection was wanted.
  if (disconnectEnabled_) Disconnect(true);
  // 2 to 5 are the server's refusals; a status the program does not know is
  // refused as well, and its number stays in the status bar and the log.
  if (status < 2 || status > 5) {
    // For example, status 7 puts the address and the number 7 into panel 1, after Disconnect's own
    // texts.
    panels_[1] = servers_.Address() + QStringLiteral(". Неизвестный статус авторизации %1").arg(status);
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

void ConnectionController::OnGelvoSearchIssue(unsigned connection, const std::string& code) {
  if (connection == connection_) host_.OnSearchIssue(code);
}

void ConnectionController::OnGelvoInstrument(unsigned connection, const std::string& code,
                                             const InstrumentInfo& info) {
  if (connection == connection_) host_.OnInstrument(code, info);
}

void ConnectionController::OnGelvoTraffic(unsigned connection, int received, int sent) {
  if (connection != connection_) return;
  // For example, received 3000 and sent 500 show as "2 Кб / 500 байт", since only counts above
  // 2000 are divided by 1024.
  panels_[2] = TrafficPanelText(received, sent);
  host_.StateChanged();
}

}  // namespace lumero
