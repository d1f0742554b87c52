#pragma once
// The one connection to the broker: Connect and Disconnect with their exact
// order of calls into Gelvo, the server rotation, the 3-second reconnection
// after a loss, the status texts, and the notifications of the current
// connection (those of an earlier one are dropped, history answers excepted).
// GUI thread only.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "gelvo/IGelvo.h"
#include "library_callbacks.h"
#include "library_events.h"
#include "server_list.h"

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
  // Before the first Connect of the run: asks for a login when there is none.
  virtual void BeforeFirstConnect() = 0;
  // Whether the login can be sent now; false holds this Connect (nothing is
  // called on Gelvo), and the host connects again once it can.
  virtual bool ReadyToLogIn() = 0;
  virtual ConnectionSettings Settings() = 0;
  // After the panels, actions or tray icon changed.
  virtual void StateChanged() = 0;
  virtual void AppendLog(const QString& line) = 0;
  // The server refused the login; the connection is already closed.
  virtual void LoginRefused() = 0;
  // The first accepted login of the run.
  virtual void FirstAuthorization() = 0;
  // Notifications that are not the connection's own, of the current connection
  // (history answers of any connection).
  virtual void OnTrade(const std::string& name, const Gelvo::TradeRec& trade) = 0;
  virtual void OnHistory(const HistoryBlock& block) = 0;
  virtual void OnSearchIssue(const std::string& code) = 0;
  virtual void OnInstrument(const std::string& code, const InstrumentInfo& info) = 0;
};

class ConnectionController final : public QObject, public IGelvoEvents {
 public:
  static constexpr int kReconnectMs = 3000;

  // gelvo may be null (not bound): Connect then does nothing after the login check.
  ConnectionController(Gelvo::IGelvo* gelvo, ServerList& servers, IConnectionHost& host);
  ~ConnectionController() override;

  // Where Gelvo's callbacks go; made here, so the notifications are queued to this object.
  CCBGelvo& Callback() noexcept { return callback_; }
  void SetGelvo(Gelvo::IGelvo* gelvo) noexcept { gelvo_ = gelvo; }

  void Connect();
  // notify: whether the status texts change at once, as on a loss.
  void Disconnect(bool notify = true);

  // Start of a history update: no first-run offers any more.
  void ClearFirstAuthorization() noexcept { firstAuthorization_ = false; }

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

  Gelvo::IGelvo* gelvo_;
  ServerList& servers_;
  IConnectionHost& host_;
  CCBGelvo callback_;
  QTimer reconnect_;
  unsigned connection_ = 1;
  bool firstConnect_ = true;
  bool firstAuthorization_ = true;
  bool loggedIn_ = false;
  bool connectEnabled_ = true;
  bool disconnectEnabled_ = false;
  int trayIcon_ = 1;
  QString panels_[3] = {QStringLiteral("Disconnected."), QString(), QStringLiteral("0 bytes / 0 bytes")};
};

}  // namespace lumero
