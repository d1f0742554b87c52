#include "logic/settings/secret_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <qt6keychain/keychain.h>
#include <utility>

namespace lumero {

namespace {

// How long the jobs' thread waits for the keyring to say what it holds.
constexpr int kSearchWaitMs = 5000;

// How often a call that does not wait looks for its answer, and a read past
// its wait for the answer that may still come.
constexpr int kPollMs = 20;
constexpr int kLatePollMs = 200;

ISecretStore::Result ResultOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return ISecretStore::Result::ok;
    case QKeychain::EntryNotFound:
      return ISecretStore::Result::not_found;
    default:
      return ISecretStore::Result::unavailable;
  }
}

// The object on whose thread every store's jobs are made and answered. The
// thread is made on first use and kept to the process's end: the Secret
// Service library stays bound to the thread that first used it.
QObject& JobOwner() {
  static QObject* const jobs = [] {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("secret store"));
    auto* context = new QObject;
    context->moveToThread(thread);
    thread->start();
    return context;
  }();
  return *jobs;
}

// Whether the keyring the library writes to (the default one) is there and
// open, so that a write needs no desktop prompt. Asked without starting the
// service; false when it does not answer within wait.
bool DefaultKeyringOpen(std::chrono::milliseconds wait) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  get.setAutoStartService(false);
  const QDBusMessage reply =
      QDBusConnection::sessionBus().call(get, QDBus::Block, static_cast<int>(std::max<qint64>(wait.count(), 1)));
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         !qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

// What the keyring holds under a key of the library's (the attributes it
// keeps a password under), asked without a prompt.
enum class Held { none, locked, open, unknown };
Held HeldUnder(const QString& service, const QString& key) {
  static const QMetaType attributes = qDBusRegisterMetaType<QMap<QString, QString>>();
  Q_UNUSED(attributes);
  QDBusMessage search = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), service},
                                                       {QStringLiteral("user"), key}});
  search.setAutoStartService(false);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, kSearchWaitMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return Held::unknown;
  if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty()) return Held::open;
  if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty()) return Held::locked;
  return Held::none;
}

}  // namespace

// One call's answer, shared with the job: a caller that stopped waiting leaves it to the job.
struct KeychainSecretStore::Call {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  Result result = Result::unavailable;
  QString secret;
};

// A read whose unlock prompt was dismissed says "not found" whatever the
// keyring holds: the keyring decides then. A password it holds locked was
// refused; one it holds open (unlocked otherwise while the prompt waited) is
// read once more.
void KeychainSecretStore::RunJob(const QString& service, Kind kind, const QString& key, const QString& secret,
                                 const std::shared_ptr<Call>& call, bool again) {
  QKeychain::Job* job = nullptr;
  if (kind == Kind::write) {
    auto* write = new QKeychain::WritePasswordJob(service);
    write->setTextData(secret);
    job = write;
  } else if (kind == Kind::read) {
    job = new QKeychain::ReadPasswordJob(service);
  } else {
    job = new QKeychain::DeletePasswordJob(service);
  }
  job->setAutoDelete(true);
  // Only the Secret Service counts: a plain-text file fallback of the library would defeat the point.
  job->setInsecureFallback(false);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished, job, [service, key, call, kind, again](QKeychain::Job* finished) {
    Result result = ResultOf(finished->error());
    if (kind == Kind::read && result == Result::not_found && !again) {
      switch (HeldUnder(service, key)) {
        case Held::open:
          RunJob(service, kind, key, QString(), call, true);
          return;
        case Held::locked:
          result = Result::unavailable;
          break;
        case Held::none:
        case Held::unknown:
          break;
      }
    }
    std::lock_guard<std::mutex> hold(call->mutex);
    call->result = result;
    if (kind == Kind::read && result == Result::ok)
      call->secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
    call->done = true;
    call->arrived.notify_all();
  });
  job->start();
}

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds wait)
    : service_(std::move(service)),
      wait_(wait),
      unanswered_(std::make_shared<std::vector<std::shared_ptr<Call>>>()) {}

KeychainSecretStore::~KeychainSecretStore() = default;

std::shared_ptr<KeychainSecretStore::Call> KeychainSecretStore::Start(Kind kind, const QString& key,
                                                                       const QString& secret) {
  auto call = std::make_shared<Call>();
  QMetaObject::invokeMethod(
      &JobOwner(), [service = service_, kind, key, secret, call] { RunJob(service, kind, key, secret, call); },
      Qt::QueuedConnection);
  return call;
}

bool KeychainSecretStore::Stuck() {
  std::erase_if(*unanswered_, [](const std::shared_ptr<Call>& call) {
    std::lock_guard<std::mutex> hold(call->mutex);
    return call->done;
  });
  return !unanswered_->empty();
}

ISecretStore::Result KeychainSecretStore::WriteNow(const QString& key, const QString& secret,
                                                   std::chrono::milliseconds most) {
  if (Stuck()) return Result::unavailable;
  const auto deadline = std::chrono::steady_clock::now() + std::min(wait_, most);
  // Nobody may be left to answer a desktop prompt, which would outlive the program.
  if (!DefaultKeyringOpen(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now())))
    return Result::unavailable;
  const std::shared_ptr<Call> call = Start(Kind::write, key, secret);
  std::unique_lock<std::mutex> hold(call->mutex);
  if (!call->arrived.wait_until(hold, deadline, [&] { return call->done; })) {
    unanswered_->push_back(call);
    return Result::timed_out;
  }
  return call->result;
}

void KeychainSecretStore::ReadLater(const QString& key, QObject* context, Answer answered) {
  Later(Kind::read, key, QString(), context, std::move(answered));
}

void KeychainSecretStore::WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) {
  Later(Kind::write, key, secret, context, std::move(answered));
}

void KeychainSecretStore::RemoveLater(const QString& key, QObject* context, Answer answered) {
  Later(Kind::remove, key, QString(), context, std::move(answered));
}

void KeychainSecretStore::Later(Kind kind, const QString& key, const QString& secret, QObject* context,
                                Answer answered) {
  if (Stuck()) {
    answered(Result::unavailable, QString());
    return;
  }
  const std::shared_ptr<Call> call = Start(kind, key, secret);
  // The answer is looked for from the caller's own loop: the job's thread never touches the caller's objects.
  auto* poll = new QTimer(context);
  poll->setInterval(kPollMs);
  const QDeadlineTimer deadline(wait_);
  // A read goes on looking past its wait: the password it brings at last is still wanted.
  const bool late = kind == Kind::read;
  const auto look = [unanswered = unanswered_, poll, call, deadline, late, overdue = false,
                     answered = std::move(answered)]() mutable {
    Result result = Result::timed_out;
    QString secret;
    {
      std::lock_guard<std::mutex> hold(call->mutex);
      if (!call->done && (overdue || !deadline.hasExpired())) return;
      if (call->done) {
        result = call->result;
        secret = call->secret;
      }
    }
    if (result == Result::timed_out) {
      unanswered->push_back(call);
      overdue = true;
    }
    if (result == Result::timed_out && late) {
      poll->setInterval(kLatePollMs);
    } else {
      poll->stop();
      poll->deleteLater();
    }
    answered(result, secret);
  };
  QObject::connect(poll, &QTimer::timeout, context, look);
  poll->start();
}

}  // namespace lumero
