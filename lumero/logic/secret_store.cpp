#include "secret_store.h"

#include <QEventLoop>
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

void RunToEnd(QKeychain::Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

ISecretStore::Result KeychainSecretStore::Write(const QString& key, const QString& secret) {
  QKeychain::WritePasswordJob job(service_);
  job.setAutoDelete(false);
  // Only the Secret Service counts: a plain-text file fallback of the library would defeat the point.
  job.setInsecureFallback(false);
  job.setKey(key);
  job.setTextData(secret);
  RunToEnd(job);
  return ResultOf(job.error());
}

ISecretStore::Result KeychainSecretStore::Read(const QString& key, QString* secret) {
  QKeychain::ReadPasswordJob job(service_);
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(key);
  RunToEnd(job);
  const Result result = ResultOf(job.error());
  if (result == Result::ok && secret != nullptr) *secret = job.textData();
  return result;
}

}  // namespace lumero
