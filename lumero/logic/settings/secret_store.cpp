#include "logic/settings/secret_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

// How often a call that does not wait looks for its answer.
constexpr int kPollMs = 20;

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

}  // namespace

// One call's answer, shared with the job: a caller that stopped waiting leaves it to the job.
struct KeychainSecretStore::Call {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  Result result = Result::unavailable;
  QString secret;
};

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds wait)
    : service_(std::move(service)),
      wait_(wait),
      unanswered_(std::make_shared<std::vector<std::shared_ptr<Call>>>()) {}

KeychainSecretStore::~KeychainSecretStore() = default;

std::shared_ptr<KeychainSecretStore::Call> KeychainSecretStore::Start(Kind kind, const QString& key,
                                                                       const QString& secret) {
  auto call = std::make_shared<Call>();
  QMetaObject::invokeMethod(
      &JobOwner(),
      [service = service_, kind, key, secret, call] {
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
        QObject::connect(job, &QKeychain::Job::finished, job, [call, kind](QKeychain::Job* finished) {
          std::lock_guard<std::mutex> hold(call->mutex);
          call->result = ResultOf(finished->error());
          if (kind == Kind::read && call->result == Result::ok)
            call->secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
          call->done = true;
          call->arrived.notify_all();
        });
        job->start();
      },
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
  const auto look = [unanswered = unanswered_, poll, call, deadline, answered = std::move(answered)] {
    Result result = Result::timed_out;
    QString secret;
    {
      std::lock_guard<std::mutex> hold(call->mutex);
      if (!call->done && !deadline.hasExpired()) return;
      if (call->done) {
        result = call->result;
        secret = call->secret;
      }
    }
    if (result == Result::timed_out) unanswered->push_back(call);
    poll->stop();
    poll->deleteLater();
    answered(result, secret);
  };
  QObject::connect(poll, &QTimer::timeout, context, look);
  poll->start();
}

}  // namespace lumero
