#pragma once
// The desktop's secret store, where passwords are kept instead of the
// settings file.

#include <QString>
#include <chrono>

namespace lumero {

class ISecretStore {
 public:
  enum class Result { ok, not_found, unavailable };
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
// nothing else of the program acts while a dialog is half stored or loaded. A
// store that does not answer within the wait counts as unavailable (the job
// still ends on its thread). Needs a QCoreApplication.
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
};

}  // namespace lumero
