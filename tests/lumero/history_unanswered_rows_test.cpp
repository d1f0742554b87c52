// History runs of thousands of rows against a server that leaves some rows
// unanswered (the first ones, every other one, the last ones, all but one, a
// block anywhere, rows here and there, all of them) and answers the rest
// after a delay, through a library that keeps each request it is given until
// its answer or the run forgets it. Cases are drawn from a fixed seed, which
// each failure names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "logic/history/history_run.h"
#include "memory_folder.h"

namespace lumero {
namespace {

constexpr std::int64_t kStart = 1'000'000;
constexpr std::int64_t kStepMs = 10;
constexpr int kLimitMs = kHistoryAnswerTimeoutMs;
constexpr char kFolder[] = "/memory/data";

// What the server does with the rows of a table, by row.
struct Server {
  std::string kind;
  std::vector<bool> unanswered;
  std::int64_t latencyMs = 0;  // from a request to its answer
  bool block = false;          // the rows left unanswered are one block
};

Server Draw(std::mt19937& random, int kind) {
  const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const int rows = uniform(1000, 4000);
  Server s;
  s.unanswered.assign(static_cast<std::size_t>(rows), false);
  s.latencyMs = uniform(0, 300);
  const auto block = [&](int from, int count) {
    for (int row = from; row < from + count; ++row) s.unanswered[static_cast<std::size_t>(row)] = true;
  };
  switch (kind) {
    case 0: {
      const int k = uniform(1, rows);
      s.kind = "the first " + std::to_string(k);
      s.block = true;
      block(0, k);
      break;
    }
    case 1: {
      const int phase = uniform(0, 1);
      s.kind = "every other from row " + std::to_string(phase);
      for (int row = phase; row < rows; row += 2) block(row, 1);
      break;
    }
    case 2: {
      const int k = uniform(1, rows);
      s.kind = "the last " + std::to_string(k);
      s.block = true;
      block(rows - k, k);
      break;
    }
    case 3: {
      const int answered = uniform(0, rows - 1);
      s.kind = "all but row " + std::to_string(answered);
      s.block = true;
      block(0, rows);
      s.unanswered[static_cast<std::size_t>(answered)] = false;
      break;
    }
    case 4: {
      const int k = uniform(1, rows), from = uniform(0, rows - k);
      s.kind = std::to_string(k) + " from row " + std::to_string(from);
      s.block = true;
      block(from, k);
      break;
    }
    case 5: {
      const int percent = uniform(5, 60);
      s.kind = "about " + std::to_string(percent) + "% here and there";
      for (int row = 0; row < rows; ++row)
        if (uniform(0, 99) < percent) block(row, 1);
      break;
    }
    case 6:
      s.kind = "none";
      s.block = true;
      block(0, rows);
      break;
    default:
      // Slow, but each answer well within what a window waits for.
      s.latencyMs = uniform(200, 1500);
      s.kind = "every row, slowly";
      break;
  }
  s.kind += " of " + std::to_string(rows) + ", answers after " + std::to_string(s.latencyMs) + " ms";
  return s;
}

// One unattended run over the server's table, on a clock of its own moving
// kStepMs at a time, the run's waits checked as often as it asks.
class Simulation {
 public:
  explicit Simulation(const Server& server)
      : server_(server), folder_(kFolder, static_cast<int>(server.unanswered.size())) {
    HistoryRunHooks hooks;
    hooks.sendRequests = [this](const std::vector<Gelvo::HistoryRequestRec>& batch) {
      for (const Gelvo::HistoryRequestRec& request : batch) {
        const int row = table_.RowOfKey(request.userData);
        ++asked_[row];
        kept_[request.userData] = ++serial_;
        if (!server_.unanswered[static_cast<std::size_t>(row)])
          answers_.push({now_ + server_.latencyMs, serial_, request.userData});
      }
      mostKept_ = std::max(mostKept_, kept_.size());
    };
    hooks.forgetRequest = [this](int key) { kept_.erase(key); };
    hooks.watchWaits = [this](int ms) { checkMs_ = ms; };
    hooks.nowMs = [this] { return now_; };
    run_ = std::make_unique<HistoryRun>(table_, std::move(hooks));
    run_->SetOnline(true);
  }

  void Run() {
    folder_.Open(kFolder);
    table_.Scan(folder_);
    ASSERT_TRUE(run_->Begin(false));
    run_->Scanned();
    table_.SetAllTicked(true);
    run_->Request(false, 10, {});
    lastAnswer_ = now_;
    std::int64_t checked = now_;
    while (run_->InProgress() && now_ - kStart < 10 * kLimitMs) {
      // Each answer, come for a request the library still keeps, is handed
      // over; one for a request it forgot only shows the server answers.
      while (!answers_.empty() && std::get<0>(answers_.top()) <= now_) {
        const auto [due, serial, key] = answers_.top();
        answers_.pop();
        lastAnswer_ = now_;
        const auto kept = kept_.find(key);
        if (kept == kept_.end() || kept->second != serial) {
          run_->HeardFromServer();
          continue;
        }
        kept_.erase(kept);
        run_->OnAnswer(folder_, HistoryBlock{key, 1, {Candle()}}, {}, {});
      }
      if (checkMs_ > 0 && now_ - checked >= checkMs_) {
        run_->LinkHeard();  // keep-alive lines
        run_->CheckWaits({});
        checked = now_;
      }
      if (run_->InProgress()) now_ += kStepMs;
    }
  }

  static Gelvo::CandleRec Candle() {
    Gelvo::CandleRec c{};
    c.open = c.high = c.low = c.close = 100;
    c.volume = 10;
    c.date = 1462320000;  // 2016-05-04
    return c;
  }

  const Server& server_;
  test::MemoryFolder folder_;
  HistoryTable table_;
  std::unique_ptr<HistoryRun> run_;
  std::int64_t now_ = kStart;
  int checkMs_ = 0;
  std::map<int, int> asked_;          // of each row
  std::map<int, std::uint64_t> kept_;  // by the library: the request of each key it still keeps
  std::size_t mostKept_ = 0;
  std::uint64_t serial_ = 0;
  // Answers on their way: when, of which request, of which key.
  std::priority_queue<std::tuple<std::int64_t, std::uint64_t, int>, std::vector<std::tuple<std::int64_t, std::uint64_t, int>>,
                      std::greater<>>
      answers_;
  std::int64_t lastAnswer_ = 0;
};

// Wherever and however large the block of rows the server leaves unanswered:
// the run asks every row (none more than twice), writes every answer, fails
// only the rows left unanswered, keeps the library within its bound at every
// moment, and ends within one wait (and a check) of the server's last answer;
// a server that answers nothing ends it within one wait of its start, and one
// that answers every row, however slowly, is asked each row once.
TEST(HistoryUnansweredRows, EveryRowIsAskedAndTheRunEndsWithinOneWaitOfTheLastAnswer) {
  constexpr std::uint32_t kSeed = 67001;
  std::mt19937 random(kSeed);
  const QString late = QStringLiteral("Сервер не ответил за 3 минуты");
  for (int c = 0; c < 24; ++c) {
    const Server server = Draw(random, c % 8);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", case " + std::to_string(c) + ": " + server.kind);
    Simulation sim(server);
    ASSERT_NO_FATAL_FAILURE(sim.Run());
    ASSERT_FALSE(sim.run_->InProgress());
    const int rows = sim.table_.rowCount();
    ASSERT_EQ(rows, static_cast<int>(server.unanswered.size()));

    int unasked = 0, askedTwice = 0, wrong = 0;
    for (int row = 0; row < rows; ++row) {
      const int asks = sim.asked_[row];
      if (asks == 0) ++unasked;
      if (asks > 1) ++askedTwice;
      ASSERT_LE(asks, 2) << "row " << row;
      const HistoryRow& r = sim.table_.Row(row);
      const bool written = !sim.folder_.At(row).bars.empty();
      const bool right = server.unanswered[static_cast<std::size_t>(row)]
                             ? r.State() == kHistoryFailed && r.errorText == late && !written
                             : r.State() == kHistoryDone && written;
      if (!right && ++wrong <= 3)
        ADD_FAILURE() << "row " << row << ": " << HistoryStateText(r.State()).toStdString() << " "
                      << r.errorText.toStdString() << (written ? ", written" : ", not written");
    }
    EXPECT_EQ(unasked, 0) << "rows never asked for";
    EXPECT_EQ(wrong, 0);
    if (server.kind.rfind("every row", 0) == 0) {
      EXPECT_EQ(askedTwice, 0);
    }
    EXPECT_LE(sim.mostKept_, kHistoryRequestsKept);
    EXPECT_TRUE(sim.kept_.empty()) << "the library keeps nothing of the run";
    const std::int64_t checkMs = HistoryCheckPeriodMs(kLimitMs);
    EXPECT_LE(sim.now_ - sim.lastAnswer_, kLimitMs + checkMs + kStepMs);
    if (server.kind.rfind("none", 0) == 0) {
      EXPECT_LE(sim.now_ - kStart, kLimitMs + checkMs + kStepMs);
    }
    if (server.block) {
      // One block unanswered: it is passed within a tenth of the wait, the
      // rest take the server's time for a window at a time.
      const auto answered = std::count(server.unanswered.begin(), server.unanswered.end(), false);
      const std::int64_t serving = (answered / static_cast<std::int64_t>(kHistoryRequestsInFlight) + 6) * server.latencyMs;
      EXPECT_LE(sim.now_ - kStart, kLimitMs + kLimitMs / 10 + serving + 2 * checkMs);
    }
    std::printf("%s: ended after %.1f s, %.1f s after the last answer; %d asked twice, at most %zu kept\n",
                server.kind.c_str(), double(sim.now_ - kStart) / 1000, double(sim.now_ - sim.lastAnswer_) / 1000,
                askedTwice, sim.mostKept_);
  }
}

}  // namespace
}  // namespace lumero
