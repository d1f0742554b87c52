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
  // Reads without waiting: answered is called with the secret only with
  // Result::ok, either at once (when the store is known not to answer) or
  // later from the event loop of context's thread, timed_out when the
  // store's wait passed first. A read answered timed_out is answered once
  // more when the store answers it at last (a locked keyring's unlock prompt
  // answered late), with that answer. Nothing is called once context is gone.
  virtual void ReadLater(const QString& key, QObject* context, Answer answered) = 0;
  // Writes without waiting, answered once, as a read is within its wait.
  virtual void WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) = 0;
  // Removes without waiting, answered as a write is.
  virtual void RemoveLater(const QString& key, QObject* context, Answer answered) = 0;
  // Writes and waits for the answer, most at the longest (the store's own
  // wait where that is shorter): for the program's end and the desktop's
  // session saves only, which cannot wait for the event loop. Never brings
  // up a desktop prompt, which nobody may answer and which would outlive the
  // program: a keyring that would need one (locked, or none yet) is not asked
  // (unavailable). Later calls wait as long as before.
  virtual Result WriteNow(const QString& key, const QString& secret, std::chrono::milliseconds most) = 0;
};

// The Secret Service of the desktop session through QtKeychain. The jobs run
// on one thread of their own for the whole process, one at a time in the
// order they came; a call that waits blocks its caller until the answer comes
// and runs none of the caller's events meanwhile; one that does not wait is
// answered from the caller's loop. A desktop prompt the user cancels (to
// create or unlock a keyring) is an answer: unavailable; a read of a password
// the keyring holds locked is refused so, though the library says "not
// found", and one it holds in a keyring unlocked otherwise while the prompt
// waited is read again. A call not answered within the wait returns
// timed_out. Its job stays queued (a locked keyring's unlock prompt nobody
// answers) and every later job would wait behind it, so until it ends every
// call returns unavailable at once without asking the store; once it ends,
// the store is asked again, and a read has its answer. Calls come from one
// thread; needs a QCoreApplication.
class KeychainSecretStore final : public ISecretStore {
 public:
  explicit KeychainSecretStore(QString service, std::chrono::milliseconds wait = std::chrono::seconds(30));
  ~KeychainSecretStore() override;

  void ReadLater(const QString& key, QObject* context, Answer answered) override;
  void WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) override;
  void RemoveLater(const QString& key, QObject* context, Answer answered) override;
  Result WriteNow(const QString& key, const QString& secret, std::chrono::milliseconds most) override;

 private:
  enum class Kind { write, read, remove };
  struct Call;
  // Runs one job of the call on the jobs' thread; again: a read made once more.
  static void RunJob(const QString& service, Kind kind, const QString& key, const QString& secret,
                     const std::shared_ptr<Call>& call, bool again = false);
  std::shared_ptr<Call> Start(Kind kind, const QString& key, const QString& secret);
  // Starts the call and answers it from context's loop.
  void Later(Kind kind, const QString& key, const QString& secret, QObject* context, Answer answered);
  // Whether a call that outlived its wait is still unanswered.
  bool Stuck();

  QString service_;
  std::chrono::milliseconds wait_;
  // Calls past their wait; shared with the calls still looking for their answer.
  std::shared_ptr<std::vector<std::shared_ptr<Call>>> unanswered_;
};

}  // namespace lumero
