#include "secret_store.h"

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <qt6keychain/keychain.h>
#include <utility>

namespace lumero {

namespace {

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

// One call's answer, shared with the job: a caller that stopped waiting leaves it to the job.
struct Answer {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  ISecretStore::Result result = ISecretStore::Result::unavailable;
  QString secret;
};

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

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds wait)
    : service_(std::move(service)), wait_(wait) {}

ISecretStore::Result KeychainSecretStore::Run(Kind kind, const QString& key, const QString& secret, QString* read) {
  if (timedOut_.load()) return Result::unavailable;
  auto answer = std::make_shared<Answer>();
  QMetaObject::invokeMethod(
      &JobOwner(),
      [service = service_, kind, key, secret, answer] {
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
        QObject::connect(job, &QKeychain::Job::finished, job, [answer, kind](QKeychain::Job* finished) {
          std::lock_guard<std::mutex> hold(answer->mutex);
          answer->result = ResultOf(finished->error());
          if (kind == Kind::read && answer->result == Result::ok)
            answer->secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
          answer->done = true;
          answer->arrived.notify_all();
        });
        job->start();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> hold(answer->mutex);
  if (!answer->arrived.wait_for(hold, wait_, [&] { return answer->done; })) {
    timedOut_.store(true);
    return Result::timed_out;
  }
  if (read != nullptr && answer->result == Result::ok) *read = answer->secret;
  return answer->result;
}

ISecretStore::Result KeychainSecretStore::Write(const QString& key, const QString& secret) {
  return Run(Kind::write, key, secret, nullptr);
}

ISecretStore::Result KeychainSecretStore::Read(const QString& key, QString* secret) {
  return Run(Kind::read, key, QString(), secret);
}

ISecretStore::Result KeychainSecretStore::Remove(const QString& key) { return Run(Kind::remove, key, QString(), nullptr); }

}  // namespace lumero
