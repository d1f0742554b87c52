/*
 * Runs the fake broker executable as a child process and drives it over a line-based control
 * channel on its stdin and stdout. The constructor spawns the child and reads its first line to
 * learn the broker and web ports; every later call goes through command(), which writes one line
 * and collects answer lines until a lone "." arrives. read_line() keeps any bytes after the last
 * newline in pending_, so answers split across reads are joined in order. The typed helpers parse
 * those answer lines into structs, and the destructor asks the child to quit, waits up to 10 s,
 * then kills it.
 */
#include "broker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "codec.h"

extern char** environ;

namespace fakes {

namespace {

// Loops because a pipe write may take only part of the bytes; EINTR retries, while a zero or
// failed write (a closed pipe, with SIGPIPE ignored) returns false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Splits on any run of whitespace, so empty words never appear; an empty line gives an empty
// vector.
std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

broker_process::broker_process() : broker_process(options{}) {}

broker_process::broker_process(const options& o) {
  // Writing to a broker that died must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  // argv[0] and the spawned path are the same compile-time executable path; the options only
  // append flags.
  std::vector<std::string> args{FAKE_BROKER_EXE};
  if (!o.tls_certificate.empty()) {
    args.insert(args.end(), {"--tls", o.tls_certificate, o.tls_key});
    secure_ = true;
  }
  // Proxy flags are added whenever a user is set, even with an empty password.
  if (!o.proxy_user.empty()) args.insert(args.end(), {"--proxy", o.proxy_user, o.proxy_password});
  if (o.ipv6) args.push_back("--ipv6");
  ipv6_ = o.ipv6;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions below give the child
  // fresh copies on fds 0 and 1, which do not inherit close-on-exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const int rc = posix_spawn(&pid_, FAKE_BROKER_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) {
    ::close(to_child_);
    ::close(from_child_);
    throw std::runtime_error(std::string("cannot start the fake broker: ") + std::strerror(rc));
  }
  // The broker announces itself with one line "port N web M", e.g. "port 40123 web 40124" gives
  // port_ 40123 and web_port_ 40124.
  const auto first = read_line(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  const auto w = split_words(first);
  if (w.size() != 4 || w[0] != "port" || w[2] != "web")
    throw std::runtime_error("the fake broker did not start: " + first);
  port_ = std::stoi(w[1]);
  web_port_ = std::stoi(w[3]);
}

broker_process::~broker_process() {
  if (to_child_ >= 0) {
    // "quit" asks the broker to end on its own; closing the pipe afterwards also gives it end of
    // file on stdin.
    write_all(to_child_, "quit\n");
    ::close(to_child_);
  }
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ > 0) {
    // A broker that does not end within the deadline is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // Polls every 10 ms rather than blocking, so a broker that ignores quit is killed after 10 s
    // and then reaped with a blocking wait.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

std::string broker_process::url(const std::string& path) const {
  return std::string(secure_ ? "https" : "http") + (ipv6_ ? "://[::1]:" : "://127.0.0.1:") + std::to_string(port_) +
         "/" + path;
}

std::string broker_process::read_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // A complete line already buffered is returned first, without touching the pipe; the newline
    // is dropped and the rest stays in pending_.
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the fake broker did not answer in time");
    pollfd p{from_child_, POLLIN, 0};
    // Each poll waits at most 1 s or the time left, so the deadline check above runs again soon
    // after the deadline passes.
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(from_child_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the fake broker is gone");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> broker_process::command(const std::string& line, std::chrono::milliseconds timeout) {
  if (!write_all(to_child_, line + "\n")) throw std::runtime_error("the fake broker is gone");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> out;
  for (;;) {
    auto l = read_line(deadline);
    // A line holding only "." ends an answer; it is not returned, so a command with no answer
    // lines gives an empty vector.
    if (l == ".") return out;
    out.push_back(std::move(l));
  }
}

void broker_process::must(const std::string& line) {
  auto out = command(line);
  if (out.size() != 1 || out[0] != "ok")
    throw std::runtime_error("fake broker: '" + line + "' gave '" + (out.empty() ? "" : out[0]) + "'");
}

std::vector<received_packet> broker_process::received() {
  std::vector<received_packet> out;
  for (const auto& line : command("received")) {
    auto w = split_words(line);
    // Lines without exactly six words are skipped; the first word is not used, and "-" stands for
    // an empty field.
    if (w.size() != 6) continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(w[1])), static_cast<std::uint32_t>(std::stoul(w[2])),
                   w[3] == "-" ? "" : from_hex(w[3]), w[4] == "-" ? "" : w[4], w[5] == "-" ? "" : w[5]});
  }
  return out;
}

std::vector<received_request> broker_process::requests() {
  std::vector<received_request> out;
  for (const auto& line : command("requests")) {
    auto w = split_words(line);
    if (w.size() < 6) continue;
    // The sixth word onward is optional: with no proxy field the result keeps "-", matching the
    // field's meaning of absent.
    out.push_back({w[1], w[2], std::stoi(w[3]), w[4], std::stoul(w[5]), w.size() > 6 ? from_hex(w[6]) : "-"});
  }
  return out;
}

std::vector<received_history_request> broker_process::history_requests() {
  std::vector<received_history_request> out;
  for (const auto& line : command("history_requests")) {
    auto w = split_words(line);
    if (w.size() < 3) continue;
    // A line "7 answered" gives request 7, an empty name and answered true; any other second word
    // means not answered.
    out.push_back({static_cast<std::uint32_t>(std::stoul(w[1])), w.size() > 3 ? from_hex(w[3]) : "", w[2] == "answered"});
  }
  return out;
}

history_request_counts broker_process::history_counts() {
  history_request_counts out;
  const auto lines = command("history_counts");
  if (lines.size() != 1) return out;
  const auto w = split_words(lines[0]);
  if (w.size() != 3) return out;
  out.requests = std::stoul(w[0]);
  out.names = std::stoul(w[1]);
  out.answered = std::stoul(w[2]);
  return out;
}

std::vector<std::string> broker_process::web_requests() {
  std::vector<std::string> out;
  // Drops the first word; a line with no space keeps it whole, since npos + 1 wraps to 0.
  for (const auto& line : command("web_requests")) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

namespace {
bool waited(const std::vector<std::string>& answer) { return answer.size() == 1 && answer[0] == "ok"; }
}  // namespace

bool broker_process::wait_packets(std::size_t count, std::chrono::milliseconds timeout) {
  // The control read waits 10 s longer than the broker's own wait, so the broker's "ok" or failure
  // answer arrives before this side gives up.
  return waited(command("wait_packets " + std::to_string(count) + " " + std::to_string(timeout.count()), timeout + std::chrono::seconds(10)));
}

bool broker_process::wait_requests(std::size_t count, std::chrono::milliseconds timeout) {
  return waited(command("wait_requests " + std::to_string(count) + " " + std::to_string(timeout.count()), timeout + std::chrono::seconds(10)));
}

bool broker_process::wait_streams(std::size_t count, std::chrono::milliseconds timeout) {
  return waited(command("wait_streams " + std::to_string(count) + " " + std::to_string(timeout.count()), timeout + std::chrono::seconds(10)));
}

std::string broker_process::wait_session(std::chrono::milliseconds timeout) {
  auto out = command("wait_session " + std::to_string(timeout.count()), timeout + std::chrono::seconds(10));
  return out.size() == 1 && out[0] != "timeout" ? out[0] : "";
}

std::chrono::steady_clock::time_point broker_process::written() {
  const auto out = command("written");
  if (out.size() != 1) throw std::runtime_error("fake broker: 'written' gave no time");
  // The broker reports raw steady_clock ticks, which are turned straight back into a time point on
  // the same clock.
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(std::stoll(out[0])));
}

std::size_t broker_process::unknown_guids() {
  const auto out = command("unknown_guids");
  if (out.size() != 1) throw std::runtime_error("fake broker: 'unknown_guids' gave no count");
  return std::stoul(out[0]);
}

void broker_process::packet(std::uint32_t cmd, std::uint32_t request_id, const std::string& data,
                            const std::string& compression) {
  // Empty data is sent as "-" because the control line is split on whitespace and an empty hex
  // field would vanish.
  must("packet " + std::to_string(cmd) + " " + std::to_string(request_id) + " " +
       (data.empty() ? "-" : to_hex(data)) + " " + compression);
}

}  // namespace fakes
