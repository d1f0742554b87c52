#pragma once
// The desktop's secret store, where passwords are kept instead of the
// settings file.

#include <QString>
#include <atomic>
#include <chrono>

namespace lumero {

class ISecretStore {
 public:
  // timed_out: no answer within the store's wait; the store may still act on the call later.
  enum class Result { ok, not_found, unavailable, timed_out };
  virtual ~ISecretStore() = default;
  virtual Result Write(const QString& key, const QString& secret) = 0;
  // secret is set only with Result::ok.
  virtual Result Read(const QString& key, QString* secret) = 0;
  // not_found when there was nothing under the key.
  virtual Result Remove(const QString& key) = 0;
};

// The Secret Service of the desktop session through QtKeychain. The jobs run
// on one thread of their own for the whole process; a call blocks its caller
// until the answer comes and runs none of the caller's events meanwhile, so
// nothing else of the program acts while a dialog is half stored or loaded.
// A call not answered within the wait returns timed_out, and from then on
// every call of this object returns unavailable at once without asking the
// store (the program makes one for its run): the job that timed out stays
// queued (a locked keyring's unlock prompt nobody answers), every later job
// would wait behind it, and a write would land whenever it ends. Needs a
// QCoreApplication.
class KeychainSecretStore final : public ISecretStore {
 public:
  explicit KeychainSecretStore(QString service, std::chrono::milliseconds wait = std::chrono::seconds(30));

  Result Write(const QString& key, const QString& secret) override;
  Result Read(const QString& key, QString* secret) override;
  Result Remove(const QString& key) override;

 private:
  enum class Kind { write, read, remove };
  Result Run(Kind kind, const QString& key, const QString& secret, QString* read);

  QString service_;
  std::chrono::milliseconds wait_;
  std::atomic<bool> timedOut_{false};
};

}  // namespace lumero
