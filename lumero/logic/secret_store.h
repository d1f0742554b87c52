#pragma once
// The desktop's secret store, where passwords are kept instead of the
// settings file.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace lumero {

class ISecretStore {
 public:
  // timed_out: no answer within the store's wait; the store may still act on the call later.
  enum class Result { ok, not_found, unavailable, timed_out };
  // secret: a read's, set only with Result::ok.
  using Answer = std::function<void(Result result, const QString& secret)>;

  virtual ~ISecretStore() = default;
  virtual Result Write(const QString& key, const QString& secret) = 0;
  // secret is set only with Result::ok.
  virtual Result Read(const QString& key, QString* secret) = 0;
  // not_found when there was nothing under the key.
  virtual Result Remove(const QString& key) = 0;
  // Reads without waiting: answered is called once, with the secret only
  // with Result::ok, either at once (when the store is known not to answer)
  // or later from the event loop of context's thread, timed_out when the
  // store's wait passed first. Nothing is called once context is gone.
  virtual void ReadLater(const QString& key, QObject* context, Answer answered) = 0;
  // Writes without waiting, answered as ReadLater is.
  virtual void WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) = 0;
  // No call from now on waits longer than most (the program's end).
  virtual void LimitWait(std::chrono::milliseconds most) = 0;
};

// The Secret Service of the desktop session through QtKeychain. The jobs run
// on one thread of their own for the whole process; a call that waits blocks
// its caller until the answer comes and runs none of the caller's events
// meanwhile; one that does not wait is answered from the caller's loop. A
// desktop prompt the user cancels (to create or unlock a keyring) is an
// answer: unavailable. A call not answered within the wait returns timed_out. Its job stays queued
// (a locked keyring's unlock prompt nobody answers) and every later job would
// wait behind it, so until it ends every call returns unavailable at once
// without asking the store; once it ends, the store is asked again. Calls
// come from one thread; needs a QCoreApplication.
class KeychainSecretStore final : public ISecretStore {
 public:
  explicit KeychainSecretStore(QString service, std::chrono::milliseconds wait = std::chrono::seconds(30));
  ~KeychainSecretStore() override;

  Result Write(const QString& key, const QString& secret) override;
  Result Read(const QString& key, QString* secret) override;
  Result Remove(const QString& key) override;
  void ReadLater(const QString& key, QObject* context, Answer answered) override;
  void WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) override;
  void LimitWait(std::chrono::milliseconds most) override;

 private:
  enum class Kind { write, read, remove };
  struct Call;
  std::shared_ptr<Call> Start(Kind kind, const QString& key, const QString& secret);
  // Starts the call and waits for its answer; read gets a read's secret.
  Result Run(Kind kind, const QString& key, const QString& secret, QString* read);
  // Starts the call and answers it from context's loop.
  void Later(Kind kind, const QString& key, const QString& secret, QObject* context, Answer answered);
  // Whether a call that outlived its wait is still unanswered.
  bool Stuck();

  QString service_;
  std::chrono::milliseconds wait_;
  // Calls past their wait; shared with the reads still looking for their answer.
  std::shared_ptr<std::vector<std::shared_ptr<Call>>> unanswered_;
};

}  // namespace lumero
