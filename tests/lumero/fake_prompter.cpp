/*
 * Stands in for the keyring's prompter on the session bus, answering from a QDBusVirtualObject
 * that lives on its own thread while FakePrompter only forwards the test's calls to it.
 * BeginPrompting is answered with readiness at once. PerformPrompt is either refused with "no" or
 * parked in a waiting list guarded by a mutex. StopPrompting drops the caller from that list and
 * sends PromptDone. Start must succeed before CancelWaiting, which sends on the connection that
 * Start made.
 */
#include "fake_prompter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace lumero::test {

namespace {

const QString kName = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QString kPath = QStringLiteral("/org/gnome/keyring/Prompter");
const QString kInterface = QStringLiteral("org.gnome.keyring.internal.Prompter");
const QString kCallback = QStringLiteral("org.gnome.keyring.internal.Prompter.Callback");
// A well-formed key of the secret exchange; no secret is ever sent with it.
const QString kExchange = QStringLiteral("[sx-aes-1]\npublic=Ag==\n");

}  // namespace

// The prompter's object on its own connection and thread. The keyring
// begins prompting, is told the prompter is ready, performs a prompt and
// waits for its reply, then stops prompting and is told it is done.
class FakePrompter::Service final : public QDBusVirtualObject {
 public:
  // Where callbacks go: the sender's bus name and the object path from the call's first argument.
  struct Caller {
    QString name, path;
  };

  Service() {
    thread_.setObjectName(QStringLiteral("fake prompter"));
    // The object moves before the thread starts, so the lambdas queued to it run on thread_ and
    // not on the test's thread.
    moveToThread(&thread_);
    thread_.start();
  }
  ~Service() override {
    // Blocks until Disconnect has run on the service thread. Only after that is the thread told to
    // quit.
    QMetaObject::invokeMethod(this, [this] { Disconnect(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  bool Connect(std::string* error) {
    bool done = false;
    // The blocking call keeps done and error alive while the lambda writes them on the other
    // thread.
    QMetaObject::invokeMethod(
        this,
        [&] {
          connection_ = std::make_unique<QDBusConnection>(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-prompter")));
          if (!connection_->isConnected()) {
            *error = "no session bus for the prompter";
            return;
          }
          // Fails when another owner already holds the name or the path is already registered on
          // this connection.
          if (!connection_->registerVirtualObject(kPath, this, QDBusConnection::SingleNode) ||
              !connection_->registerService(kName)) {
            *error = "the prompter's name or object is taken";
            return;
          }
          done = true;
        },
        Qt::BlockingQueuedConnection);
    return done;
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returns false for other interfaces or calls without arguments, since argument 0 is needed as
    // the callback path.
    if (message.interface() != kInterface || message.arguments().isEmpty()) return false;
    const Caller caller{message.service(), message.arguments().at(0).value<QDBusObjectPath>().path()};
    // The reply goes first: the keyring waits for the prompter's readiness only once its call returned.
    connection.send(message.createReply());
    if (message.member() == QLatin1String("BeginPrompting")) {
      Ready(connection, caller, QString());
    } else if (message.member() == QLatin1String("PerformPrompt")) {
      ++prompts;
      // The answer is read at each prompt, so SetAnswer affects only prompts performed after it.
      if (answer.load() == Answer::cancel) {
        Ready(connection, caller, QStringLiteral("no"));
      } else {
        std::lock_guard<std::mutex> hold(mutex_);
        waiting_.push_back(caller);
      }
    } else if (message.member() == QLatin1String("StopPrompting")) {
      {
        // The keyring closes the prompt: its caller dismissed it, or it was answered.
        std::lock_guard<std::mutex> hold(mutex_);
        // Every entry with the same name and path is removed, duplicates included.
        std::erase_if(waiting_, [&](const Caller& shown) { return shown.name == caller.name && shown.path == caller.path; });
      }
      connection.send(QDBusMessage::createMethodCall(caller.name, caller.path, kCallback, QStringLiteral("PromptDone")));
    }
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  void CancelWaiting() {
    // Queued without waiting, so the answers may not be sent yet when this returns. The list is
    // swapped out under the lock and answered outside it.
    QMetaObject::invokeMethod(this, [this] {
      std::vector<Caller> waiting;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        waiting.swap(waiting_);
      }
      for (const Caller& caller : waiting) Ready(*connection_, caller, QStringLiteral("no"));
    });
  }

  int Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(waiting_.size());
  }

  std::atomic<Answer> answer{Answer::cancel};
  std::atomic<int> prompts{0};

 private:
  static void Ready(const QDBusConnection& connection, const Caller& caller, const QString& reply) {
    QDBusMessage ready =
        QDBusMessage::createMethodCall(caller.name, caller.path, kCallback, QStringLiteral("PromptReady"));
    // Arguments in order: the reply, an empty property map, and the exchange key.
    ready << reply << QVariantMap() << kExchange;
    connection.send(ready);
  }
  void Disconnect() {
    // Returns at once when Connect made no connection.
    if (!connection_) return;
    connection_->unregisterService(kName);
    connection_->unregisterObject(kPath);
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-prompter"));
  }

  QThread thread_;
  std::unique_ptr<QDBusConnection> connection_;
  std::mutex mutex_;
  std::vector<Caller> waiting_;
};

FakePrompter::FakePrompter() : service_(std::make_unique<Service>()) {}

FakePrompter::~FakePrompter() = default;

bool FakePrompter::Start(std::string* error) { return service_->Connect(error); }

void FakePrompter::SetAnswer(Answer answer) { service_->answer = answer; }

int FakePrompter::Prompts() const { return service_->prompts; }

int FakePrompter::Open() const { return service_->Open(); }

void FakePrompter::CancelWaiting() { service_->CancelWaiting(); }

}  // namespace lumero::test
