// The fake update library. A test sets a script with FakeUpdateSetScript,
// one step a line:
//   progress <file>|<bytes>         OnProgress on the calling thread
//   thread-progress <file>|<bytes>  OnProgress from a thread of its own, which
//                                   the calling thread joins without letting
//                                   the program run its events meanwhile; a
//                                   worker still waiting after 10 s is
//                                   journalled ("progress waited for the
//                                   caller"), then the calling thread lets the
//                                   program run until it ends
//   question <text>                 OnQuestion; the answer is journalled
//   result <type>|<text>            OnResult ("result <type>" passes null)
// and reads back FakeUpdateJournal: "start <address>|<user>|<password>"
// ("(null)" for a null pointer), one "answer <n>" per question and the
// progress workers that waited.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "logic/startup/client_update.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_script;
std::string g_journal;

std::string Shown(const char* text) { return text == nullptr ? "(null)" : text; }

void Journal(const std::string& line) { g_journal += line + "\n"; }

}  // namespace

FAKE_EXPORT void FakeUpdateSetScript(const char* script) {
  g_script = script;
  g_journal.clear();
}

FAKE_EXPORT const char* FakeUpdateJournal() { return g_journal.c_str(); }

FAKE_EXPORT int StartClientUpdate(lumero::IClientUpdate* client, const char* address, const char* user,
                                  const char* password) {
  Journal("start " + Shown(address) + "|" + Shown(user) + "|" + Shown(password));
  std::istringstream lines(g_script);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    const std::string step = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const std::size_t bar = rest.find('|');
    const std::string first = rest.substr(0, bar);
    const std::string second = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    if (step == "progress") {
      client->OnProgress(first.c_str(), std::stoi(second));
    } else if (step == "thread-progress") {
      std::mutex mutex;
      std::condition_variable ended;
      bool done = false;
      std::thread worker([&] {
        client->OnProgress(first.c_str(), std::stoi(second));
        std::lock_guard<std::mutex> hold(mutex);
        done = true;
        ended.notify_one();
      });
      std::unique_lock<std::mutex> hold(mutex);
      if (!ended.wait_for(hold, std::chrono::seconds(10), [&] { return done; })) {
        Journal("progress waited for the caller");
        // A null name only lets the program handle its pending events.
        while (!done) {
          hold.unlock();
          client->OnProgress(nullptr, 0);
          hold.lock();
        }
      }
      hold.unlock();
      worker.join();
    } else if (step == "question") {
      Journal("answer " + std::to_string(client->OnQuestion(rest.c_str())));
    } else if (step == "result") {
      client->OnResult(std::stoi(first), bar == std::string::npos ? nullptr : second.c_str());
    }
  }
  return 0;
}
