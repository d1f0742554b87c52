#pragma once
// A desktop secret store of the test's own: a private D-Bus session and a
// gnome-keyring serving the Secret Service on it, in a fresh home folder,
// started as child processes and stopped with the object, with a prompter
// of the test's (each prompt is cancelled unless the test says otherwise).
// The environment (HOME, XDG_*, DBUS_SESSION_BUS_ADDRESS) points at them.

#include <string>
#include <sys/types.h>

#include "fake_prompter.h"

namespace lumero::test {

class PrivateSecretService {
 public:
  PrivateSecretService() = default;
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // False with a reason when a program is missing or the service never
  // appears. With a keyring: an unlocked login keyring; without, the first
  // write asks the user to create one.
  bool Start(std::string* error, bool keyring = true);
  // Locks the default keyring: the next call asks the user to unlock it.
  bool Lock();
  // Unlocks it again with its password, as the user's login does: no prompt.
  bool Unlock();
  FakePrompter& Prompter() { return prompter_; }
  // Stops the keyring in its tracks and lets it go on: meanwhile calls to the
  // store wait unanswered, as for a locked keyring whose prompt nobody answers.
  void Pause();
  void Resume();

 private:
  FakePrompter prompter_;
  std::string home_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

// The service this test program's tests run against, started with the
// program's QApplication before the first test.
PrivateSecretService& RunningSecretService();

}  // namespace lumero::test
