/*
 * Gives tests a Secret Service of their own: a temporary home, a private dbus-daemon session bus
 * and a gnome-keyring-daemon serving org.freedesktop.secrets on it. Start points HOME, the XDG
 * folders and DBUS_SESSION_BUS_ADDRESS at these, starts prompter_, then spawns the keyring and
 * polls until it owns the service name. Lock and Unlock are blocking D-Bus calls to that keyring
 * and belong after a successful Start. Pause and Resume freeze and thaw the keyring process. The
 * destructor resumes and ends both daemons and deletes the temporary home.
 */
#include "private_secret_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace lumero::test {

namespace {

// Runs argv with the given descriptors as its standard input and output (-1: inherit).
pid_t Spawn(std::vector<std::string> argv, int in, int out) {
  // Each given descriptor is dup2'd onto 0 or 1 in the child; the dup'd copy drops close-on-exec,
  // so an O_CLOEXEC pipe end survives only as standard input or output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  std::vector<char*> args;
  // The pointers point into argv's own strings, which this by-value parameter keeps alive until
  // the spawn returns.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up in PATH; a failure leaves -1, so callers test for pid <= 0.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reaps the child after SIGTERM so no zombie is left, and resets pid so a second Stop does
// nothing.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

bool PrivateSecretService::Start(std::string* error, bool keyring) {
  // mkdtemp rewrites the XXXXXX in place, so folder then holds the created path.
  char folder[] = "/tmp/lumero-secrets-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    *error = "no temporary folder";
    return false;
  }
  home_ = folder;
  const std::string runtime = home_ + "/run";
  mkdir(runtime.c_str(), 0700);
  // The keyring keeps its files under HOME and the XDG folders, so they land in the temporary
  // home.
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  unsetenv("DISPLAY");
  // The desktop's name would make QtKeychain pick another wallet (KDE's) over the Secret Service.
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  unsetenv("KDE_FULL_SESSION");

  int address_pipe[2];
  if (pipe2(address_pipe, O_CLOEXEC) != 0) return false;
  // --print-address=1 writes the bus address to descriptor 1, the pipe's write end; closing the
  // parent's copy lets read see end of file if the daemon exits.
  bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, -1, address_pipe[1]);
  close(address_pipe[1]);
  std::string address;
  char c;
  while (bus_ > 0 && read(address_pipe[0], &c, 1) == 1 && c != '\n') address += c;
  close(address_pipe[0]);
  if (address.empty()) {
    *error = "dbus-daemon did not start (package dbus)";
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // Prompts come to the test's prompter, never to the desktop's.
  if (!prompter_.Start(error)) return false;

  // The keyring reads the unlock password from its input; a fresh home gets a new login keyring.
  int password_pipe[2];
  if (pipe2(password_pipe, O_CLOEXEC) != 0) return false;
  const int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::string> command = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  // With --unlock the daemon reads the keyring password from its standard input; without it the
  // input is inherited and nothing is written.
  if (keyring) command.push_back("--unlock");
  keyring_ = Spawn(command, keyring ? password_pipe[0] : -1, null_output);
  close(null_output);
  close(password_pipe[0]);
  // Writes the same password, "test", that Unlock later sends.
  const bool written = !keyring || write(password_pipe[1], "test", 4) == 4;
  // Closing the write end gives the daemon end of file after the password.
  close(password_pipe[1]);
  if (keyring_ <= 0 || !written) {
    *error = "gnome-keyring-daemon did not start (package gnome-keyring)";
    return false;
  }

  // Ready once the keyring owns the Secret Service's name; a loaded machine may take a while.
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  // Polls every 50 ms for up to 60 seconds.
  const QDeadlineTimer deadline(60000);
  while (bus != nullptr && !bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
    // WNOHANG reaps a keyring that already exited, so the loop fails at once instead of waiting
    // out the deadline.
    if (waitpid(keyring_, nullptr, WNOHANG) == keyring_) keyring_ = -1;
    if (deadline.hasExpired() || keyring_ < 0) {
      *error = "the keyring never served org.freedesktop.secrets";
      return false;
    }
    QThread::msleep(50);
  }
  // A null interface skips the loop and is reported only here.
  if (bus == nullptr) {
    *error = "no connection to the private session bus";
    return false;
  }
  return true;
}

bool PrivateSecretService::Lock() {
  QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                     QStringLiteral("/org/freedesktop/secrets"),
                                                     QStringLiteral("org.freedesktop.Secret.Service"),
                                                     QStringLiteral("Lock"));
  // Lock takes a list of object paths; this one is the default alias.
  lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(lock, QDBus::Block, 10000);
  // Any reply counts as success; an error reply or a timeout after 10 seconds does not.
  return reply.type() == QDBusMessage::ReplyMessage;
}

namespace {

// A secret as the Secret Service carries it, (oayays): session, parameters, value, content type.
struct ServiceSecret {
  // The fields follow the (oayays) signature, and both operators stream them in this order.
  QDBusObjectPath session;
  QByteArray parameters, value;
  QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

QDBusMessage CallKeyring(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

}  // namespace

bool PrivateSecretService::Unlock() {
  // Registering the type lets QVariant::fromValue(password) be marshalled as that structure.
  qDBusRegisterMetaType<ServiceSecret>();
  const QString service = QStringLiteral("org.freedesktop.Secret.Service");
  // The password crosses the private bus in the clear ("plain"): it is the test keyring's.
  const QDBusMessage session = CallKeyring(QStringLiteral("/org/freedesktop/secrets"), service,
                                           QStringLiteral("OpenSession"),
                                           {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
  // ReadAlias answers the object path of the collection behind "default", which the unlock call
  // needs.
  const QDBusMessage alias = CallKeyring(QStringLiteral("/org/freedesktop/secrets"), service,
                                         QStringLiteral("ReadAlias"), {QStringLiteral("default")});
  if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() < 2 ||
      alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
    return false;
  // Parameters stay empty, since a plain session sends the value unencrypted.
  const ServiceSecret password{session.arguments().at(1).value<QDBusObjectPath>(), QByteArray(), QByteArray("test"),
                               QStringLiteral("text/plain")};
  const QDBusMessage unlocked =
      CallKeyring(QStringLiteral("/org/freedesktop/secrets"),
                  QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                  QStringLiteral("UnlockWithMasterPassword"),
                  {alias.arguments().at(0), QVariant::fromValue(password)});
  return unlocked.type() == QDBusMessage::ReplyMessage;
}

void PrivateSecretService::Pause() {
  // A stopped keyring answers no call until Resume.
  if (keyring_ > 0) kill(keyring_, SIGSTOP);
}

void PrivateSecretService::Resume() {
  if (keyring_ > 0) kill(keyring_, SIGCONT);
}

PrivateSecretService::~PrivateSecretService() {
  Resume();  // a stopped process ends only once it goes on
  // The keyring is ended before the bus it is registered on.
  Stop(keyring_);
  Stop(bus_);
  if (!home_.empty()) QDir(QString::fromStdString(home_)).removeRecursively();
}

}  // namespace lumero::test
