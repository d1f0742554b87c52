#pragma once
// The one connection to the broker: Connect and Disconnect with their exact
// order of calls into Gelvo, whether a login can go now (the passwords it
// needs may still be in the secret store), the server rotation, the 3-second
// reconnection after a loss, the status texts, and the notifications of the
// current connection (those of an earlier one are dropped, except history
// answers and search misses, which a history run takes whatever connection
// brought them). GUI thread only.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "gelvo/IGelvo.h"
#include "logic/libraries/library_callbacks.h"
#include "logic/libraries/library_events.h"
#include "logic/settings/password_settings.h"
#include "logic/prompts/prompt.h"
#include "logic/connection/server_list.h"

namespace lumero {

struct ConnectionSettings {
  std::string login, password;  // ANSI
  bool useProxyAuth = false;
  std::string proxyUser, proxyPassword;
};

// The window's side of the connection.
class IConnectionHost {
 public:
  virtual ~IConnectionHost() = default;
  // Before the first Connect of the run: false when the user is asked for a
  // login first; the host then connects again once the user has answered.
  virtual bool BeforeFirstConnect() = 0;
  virtual ConnectionSettings Settings() = 0;
  // What is known of a password box's password (see PasswordSettings), and
  // asking the secret store for it again; its answer comes back through
  // ConnectionController::PasswordAnswered.
  virtual PasswordSettings::State PasswordState(const std::string& box) = 0;
  virtual void LoadPassword(const std::string& box) = 0;
  // After the panels, actions or tray icon changed.
  virtual void StateChanged() = 0;
  virtual void AppendLog(const QString& line) = 0;
  // The server refused the login; the connection is already closed.
  virtual void LoginRefused() = 0;
  // The first accepted login of the program's run.
  virtual void FirstAuthorization() = 0;
  // The server answers in a way no notification tells (a part of a large
  // packet arrived, an answer to a request Gelvo no longer keeps).
  virtual void ServerAnswering() = 0;
  // Bytes of the current connection arrived (a keep-alive line counts): the link is alive.
  virtual void LinkHeard() = 0;
  // Notifications that are not the connection's own, of the current connection
  // (history answers and search misses of any connection).
  virtual void OnTrade(const std::string& name, const Gelvo::TradeRec& trade) = 0;
  virtual void OnHistory(const HistoryBlock& block) = 0;
  virtual void OnSearchIssue(const std::string& code) = 0;
  virtual void OnInstrument(const std::string& code, const InstrumentInfo& info) = 0;
};

class ConnectionController final : public QObject, public IGelvoEvents {
 public:
  static constexpr int kReconnectMs = 3000;

  // gelvo may be null (not bound): Connect then does nothing after the login check.
  ConnectionController(Gelvo::IGelvo* gelvo, ServerList& servers, IConnectionHost& host, IPrompt& prompt);
  ~ConnectionController() override;

  // Where Gelvo's callbacks go; made here, so the notifications are queued to this object.
  CCBGelvo& Callback() noexcept { return callback_; }
  void SetGelvo(Gelvo::IGelvo* gelvo) noexcept { gelvo_ = gelvo; }

  // Connects to the next server, unless the login has to wait for a
  // password the secret store has not given yet: the connect goes on as soon
  // as it gives it, also past the store's wait (a locked keyring unlocked
  // late; the user is told once the wait is over), or once the user types
  // it. One the store refused or cannot give stops the login (the user is
  // told; nothing is sent).
  void Connect();
  // notify: whether the status texts change at once, as on a loss. A login
  // waiting for the store waits no more.
  void Disconnect(bool notify = true);
  // The secret store answered a load of a password box, or a password box
  // was typed into: a login that waits for it goes on.
  void PasswordAnswered();

  // The server accepted the login of the current connection, which has not been lost since.
  bool LoggedIn() const noexcept { return loggedIn_; }
  // Never without Gelvo: a Connect could do nothing.
  bool ConnectEnabled() const noexcept { return gelvo_ != nullptr && connectEnabled_; }
  bool DisconnectEnabled() const noexcept { return disconnectEnabled_; }
  bool ReconnectArmed() const noexcept { return reconnect_.isActive(); }
  int ReconnectInterval() const noexcept { return reconnect_.interval(); }
  const QString& Panel(int index) const { return panels_[index]; }
  int TrayIcon() const noexcept { return trayIcon_; }
  unsigned CurrentConnection() const noexcept { return connection_; }

  // IGelvoEvents: those of another connection than the current one are
  // dropped, except history answers, which go on whatever their connection.
  void OnGelvoConnected(unsigned connection) override;
  void OnGelvoDisconnected(unsigned connection, bool hasText, const std::string& text) override;
  void OnGelvoAuthorization(unsigned connection, int status) override;
  void OnGelvoTrade(unsigned connection, const std::string& name, const Gelvo::TradeRec& trade) override;
  void OnGelvoHistory(unsigned connection, const HistoryBlock& block) override;
  void OnGelvoSearchIssue(unsigned connection, const std::string& code) override;
  void OnGelvoInstrument(unsigned connection, const std::string& code, const InstrumentInfo& info) override;
  void OnGelvoTraffic(unsigned connection, int received, int sent) override;

 private:
  bool NextServer();
  // An address that is not used fails its attempt as a server out of reach
  // does: the connection stays wanted and the reconnection takes the next
  // entry, so that one such entry never ends the rotation of an unattended
  // program.
  void AddressRefused();
  void Disconnected(bool hasText, const std::string& text);
  void SetActions(bool connect, bool disconnect);
  // A new connection number: what was queued for the old one is dropped.
  void NewConnection();
  // The password boxes a login needs now.
  static std::vector<std::string> LoginPasswords(const ConnectionSettings& settings);
  // A password box a login needs is empty and the store has not given its password.
  bool PasswordMissing(const ConnectionSettings& settings, const std::string& box);
  // Whether the passwords a login needs are there, still coming from the
  // store (within its wait, or past it), or not given (one not given is
  // enough: the login cannot go).
  enum class Passwords { ready, loading, overdue, missing };
  Passwords PasswordsNow();
  bool LoginReady();
  // Whether the login goes now; else it waits for the store, or cannot go (the user is told).
  bool LoginGoes(Passwords now);
  void TellPasswordMissing();
  void TellPasswordOverdue();

  Gelvo::IGelvo* gelvo_;
  ServerList& servers_;
  IConnectionHost& host_;
  IPrompt& prompt_;
  CCBGelvo callback_;
  QTimer reconnect_;
  unsigned connection_ = 1;
  bool firstConnect_ = true;
  bool firstAuthorization_ = true;
  bool loginWaits_ = false;  // a Connect waits for the secret store
  bool toldOverdue_ = false;  // the user knows that this Connect waits past the store's wait
  unsigned unseenAnswers_ = 0;  // Gelvo's count when last seen
  bool loggedIn_ = false;
  bool connectEnabled_ = true;
  bool disconnectEnabled_ = false;
  int trayIcon_ = 1;
  QString panels_[3] = {QStringLiteral("Disconnected."), QString(), QStringLiteral("0 bytes / 0 bytes")};
};

}  // namespace lumero
