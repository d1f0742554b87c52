#pragma once
// A desktop secret store of the test's own: a private D-Bus session and an
// unlocked gnome-keyring serving the Secret Service on it, in a fresh home
// folder, started as child processes and stopped with the object. The
// environment (HOME, XDG_*, DBUS_SESSION_BUS_ADDRESS) points at them.

#include <string>
#include <sys/types.h>

namespace lumero::test {

class PrivateSecretService {
 public:
  PrivateSecretService() = default;
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // False with a reason when a program is missing or the service never appears.
  bool Start(std::string* error);
  // Stops the keyring in its tracks and lets it go on: meanwhile calls to the
  // store wait unanswered, as for a locked keyring whose prompt nobody answers.
  void Pause();
  void Resume();

 private:
  std::string home_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

// The service this test program's tests run against, started with the
// program's QApplication before the first test.
PrivateSecretService& RunningSecretService();

}  // namespace lumero::test
