#include "secret_store.h"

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

// How often a read that does not wait looks for its answer.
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

ISecretStore::Result KeychainSecretStore::Write(const QString& key, const QString& secret) {
  return Run(Kind::write, key, secret, nullptr);
}

ISecretStore::Result KeychainSecretStore::Read(const QString& key, QString* secret) {
  return Run(Kind::read, key, QString(), secret);
}

ISecretStore::Result KeychainSecretStore::Remove(const QString& key) { return Run(Kind::remove, key, QString(), nullptr); }

ISecretStore::Result KeychainSecretStore::Run(Kind kind, const QString& key, const QString& secret, QString* read) {
  if (Stuck()) return Result::unavailable;
  const std::shared_ptr<Call> call = Start(kind, key, secret);
  std::unique_lock<std::mutex> hold(call->mutex);
  if (!call->arrived.wait_for(hold, wait_, [&] { return call->done; })) {
    unanswered_->push_back(call);
    return Result::timed_out;
  }
  if (read != nullptr && call->result == Result::ok) *read = call->secret;
  return call->result;
}

void KeychainSecretStore::ReadLater(const QString& key, QObject* context, Answer answered) {
  Later(Kind::read, key, QString(), context, std::move(answered));
}

void KeychainSecretStore::WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) {
  Later(Kind::write, key, secret, context, std::move(answered));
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

void KeychainSecretStore::LimitWait(std::chrono::milliseconds most) { wait_ = std::min(wait_, most); }

}  // namespace lumero
