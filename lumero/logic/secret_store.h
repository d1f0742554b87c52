#pragma once
// The desktop's secret store, where passwords are kept instead of the
// settings file.

#include <QString>

namespace lumero {

class ISecretStore {
 public:
  enum class Result { ok, not_found, unavailable };
  virtual ~ISecretStore() = default;
  virtual Result Write(const QString& key, const QString& secret) = 0;
  // secret is set only with Result::ok.
  virtual Result Read(const QString& key, QString* secret) = 0;
};

// The Secret Service of the desktop session through QtKeychain. Each call
// waits for its answer in a local event loop; needs a QCoreApplication.
class KeychainSecretStore final : public ISecretStore {
 public:
  explicit KeychainSecretStore(QString service);
  Result Write(const QString& key, const QString& secret) override;
  Result Read(const QString& key, QString* secret) override;

 private:
  QString service_;
};

}  // namespace lumero
