// The server loop when the process has no descriptor left for a new
// connection: it waits instead of spinning, and takes the connection once
// descriptors are free again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "feeder_fixture.h"

namespace quillon::dbc {
namespace {

using namespace test;
using fakes::dbc_client;

int highest_descriptor() {
  int highest = 2;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
    ::closedir(dir);
  }
  return highest;
}

// Uses up every descriptor the process may open, under a lowered limit, and
// gives them back with the limit.
class descriptors_used_up {
 public:
  descriptors_used_up() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest_descriptor()) + 32);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~descriptors_used_up() { give_back(); }
  void give_back() {
    for (const int fd : taken_) ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool full() const {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd < 0 && !taken_.empty();
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST(ServerAccept, NoDescriptorForAConnectionMakesTheLoopWaitNotSpin) {
  dbc_server server("127.0.0.1", 0);
  std::string error;
  ASSERT_TRUE(server.open(error)) << error;
  dbc_client client(server.listening_port());
  host_events events;

  descriptors_used_up used_up;
  ASSERT_TRUE(used_up.full());
  // Every pass waits up to 10 ms; one that spins returns at once. In 300 ms
  // a waiting loop makes about 30 passes, plus a few tries of the listener.
  constexpr auto kWatch = 300ms;
  int passes = 0;
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (std::chrono::steady_clock::now() < until) {
    server.pass(10, events);
    ++passes;
  }
  EXPECT_LT(passes, 100);
  EXPECT_EQ(server.client_count(), 0u);

  // With descriptors to spare the queued connection is taken and served.
  used_up.give_back();
  ASSERT_TRUE(eventually([&] {
    server.pass(10, events);
    return server.client_count() == 1;
  }));
  client.send_instrument("SBER");
  ASSERT_TRUE(eventually([&] {
    server.pass(10, events);
    return !events.empty();
  }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "SBER");
  const auto reply = client.read_frame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(fakes::parse_status_reply(*reply), 0u);
}

// With no descriptor left, an idle client's is given to the new connection.
TEST(ServerAccept, NoDescriptorLeftAnIdleClientMakesRoom) {
  dbc_server server("127.0.0.1", 0, server_limits{256, 1 << 20, 600s});
  std::string error;
  ASSERT_TRUE(server.open(error)) << error;
  host_events events;
  dbc_client idle(server.listening_port());
  ASSERT_TRUE(eventually([&] {
    server.pass(10, events);
    return server.client_count() == 1;
  }));
  dbc_client link(server.listening_port());

  descriptors_used_up used_up;
  ASSERT_TRUE(used_up.full());
  ASSERT_TRUE(eventually([&] {
    server.pass(10, events);
    return idle.wait_closed(1ms);
  }));
  link.send_instrument("SBER");
  ASSERT_TRUE(eventually([&] {
    server.pass(10, events);
    return !events.empty();
  }));
  EXPECT_EQ(events[0].text, "SBER");
  EXPECT_EQ(server.client_count(), 1u);
  used_up.give_back();
}

}  // namespace
}  // namespace quillon::dbc
