// The namespaces the demo's tests run in, and the demo's program itself, started
// from its run folder as scripts/run starts it: with loopback alone it logs in
// and fetches the news page from the broker's web side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "demo_run.h"
#include "private_namespaces.h"

namespace demo {
namespace {

using namespace std::chrono_literals;

TEST(Namespaces, HoldLoopbackAndTheTestsOwnProcessesOnly) {
  if (!NamespaceProblem().empty()) GTEST_SKIP() << NamespaceProblem();
  EXPECT_EQ(::getpid(), 1) << "the first process of a process table of its own";
  EXPECT_EQ(NetworkInterfaces(), std::vector<std::string>{"lo"});
  // An address off this machine has no route.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  outside.sin_addr.s_addr = inet_addr("192.0.2.1");
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&outside), sizeof outside), -1);
  EXPECT_EQ(errno, ENETUNREACH);
  ::close(fd);
}

TEST_F(DemoRun, TheProgramLogsInAndFetchesTheNewsPage) {
  // No desktop session: no secret store answers, and the news digest goes into the run folder.
  const pid_t lumero = Start({ProgramFolder() + "lumero", Settings()},
                             {"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                              "DISPLAY=", "XDG_CONFIG_HOME=" + run_ + "/config", "XDG_DATA_HOME=" + run_ + "/data"});
  ASSERT_GT(lumero, 0);
  struct Ended {
    pid_t pid;
    ~Ended() {
      ::kill(pid, SIGTERM);
      WaitFor(pid);
    }
  } ended{lumero};

  EXPECT_TRUE(broker_.wait_packets(1));
  const auto packets = broker_.received();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].cmd, 237u) << "the login comes first";
  EXPECT_NE(packets[0].data.find("demo"), std::string::npos);

  const std::string news = "GET /PelidorUpdate/Search/news.html 200";
  bool fetched = false;
  for (const auto until = std::chrono::steady_clock::now() + 60s; !fetched && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    for (const std::string& request : broker_.web_requests()) fetched = fetched || request == news;
  }
  EXPECT_TRUE(fetched) << "the news page is fetched a few seconds after the start";
  EXPECT_EQ(::waitpid(lumero, nullptr, WNOHANG), 0) << "the program still runs";
}

}  // namespace
}  // namespace demo
