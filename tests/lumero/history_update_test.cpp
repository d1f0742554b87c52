// The history update as its users run it, end to end: the main window with the
// real libGelvo.so and libQuillon.so, the fake broker as a process of its own
// sending its candles in each order, a data folder of securities written and
// read back through an independent copy of our file library. After every run
// each stored bar is checked against what the broker sends for its time.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "broker_process.h"
#include "forms/cell_balloon.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "history_candles.h"
#include "history_view.h"
#include "logic/libraries/library_loader.h"
#include "other_programs_folder.h"
#include "plain_reader.h"
#include "pump_until.h"
#include "test_folder.h"
#include "test_seams.h"
#include "window_seams.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

constexpr std::uint32_t kEnd = 1462492800;  // 2016-05-06 00:00 UTC, the broker's last candle
constexpr std::uint32_t kHour = 3600, kDay = 86400;
constexpr int kCandles = 500;  // the dialog's default: the settings file names no count
constexpr int kRunWaitMs = 60000;

// One security of the folder and the bars it must hold.
struct Planned {
  std::string symbol;
  char periodicity;  // 'D', or 'I' for hourly bars
  std::uint32_t id;  // the broker's instrument
  std::vector<PriceRec> bars;
};

std::uint32_t Period(const Planned& s) { return s.periodicity == 'I' ? kHour : kDay; }

std::int64_t StampTime(const PriceRec& r) {
  std::tm cal{};
  cal.tm_year = r.date / 10000 - 1900;
  cal.tm_mon = r.date / 100 % 100 - 1;
  cal.tm_mday = r.date % 100;
  cal.tm_hour = r.time / 100000;
  cal.tm_min = r.time / 1000 % 100;
  return timegm(&cal);
}

// The stored form of the broker's candle at time t: hourly bars carry their
// end ("Close"), in the exchange's zone, which the settings keep.
PriceRec BrokerBar(const Planned& s, std::uint32_t t) {
  const std::time_t stamp = s.periodicity == 'I' ? t + kHour : t;
  std::tm cal{};
  gmtime_r(&stamp, &cal);
  const fakes::history_candle c = fakes::history_candle_at(s.id, t);
  PriceRec r{};
  r.date = (cal.tm_year + 1900) * 10000 + (cal.tm_mon + 1) * 100 + cal.tm_mday;
  r.time = s.periodicity == 'I' ? (cal.tm_hour * 10000 + cal.tm_min * 100) * 10 : 0;
  r.open = static_cast<float>(c.open);
  r.high = static_cast<float>(c.high);
  r.low = static_cast<float>(c.low);
  r.close = static_cast<float>(c.close);
  r.volume = static_cast<float>(c.volume);
  return r;
}

// What a run whose broker ends at `end` leaves in a security. A full load
// holds the broker's last candles alone; an incremental one asks from three
// hours before the stored last bar: the stored bars before that bar stay, and
// the broker's bars from it on replace and follow it.
void ExpectRun(Planned& s, std::uint32_t end, bool reloadAll) {
  const std::uint32_t period = Period(s);
  const std::uint32_t last = end - end % period;
  std::vector<PriceRec> bars;
  std::uint32_t first = 0, count = 0;
  if (reloadAll || s.bars.empty()) {
    count = std::min<std::uint32_t>(kCandles, last / period);
    first = last - (count - 1) * period;
  } else {
    const std::int64_t from = StampTime(s.bars.back()) - 10800;
    first = static_cast<std::uint32_t>((from + period - 1) / period * period);
    count = first > last ? 0 : std::min<std::uint32_t>(kCandles, (last - first) / period + 1);
    const std::int64_t lastStored = StampTime(s.bars.back());
    for (const PriceRec& r : s.bars)
      if (StampTime(r) < lastStored) bars.push_back(r);
    for (std::uint32_t i = 0; i < count; ++i) {
      const PriceRec r = BrokerBar(s, first + i * period);
      if (StampTime(r) >= lastStored) bars.push_back(r);
    }
    s.bars = std::move(bars);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) bars.push_back(BrokerBar(s, first + i * period));
  s.bars = std::move(bars);
}

std::string BarText(const PriceRec& r) {
  return std::to_string(r.date) + " " + std::to_string(r.time) + " " + std::to_string(r.open) + " " +
         std::to_string(r.high) + " " + std::to_string(r.low) + " " + std::to_string(r.close) + " " +
         std::to_string(r.volume);
}

class HistoryUpdate : public ::testing::TestWithParam<const char*>, protected test::WindowSeams {
 protected:
  void TearDown() override {
    if (!window_) return;
    prompt_.answers = {IPrompt::Yes};
    window_->close();
    window_.reset();
  }

  // n securities (every third hourly, every seventh empty, the rest with 25
  // bars ending a few days or hours before the broker's end), a configured
  // folder that is no MetaStock folder, and the window over both.
  void Make(int n, const std::string& order, bool updateTimer) {
    for (int i = 0; i < n; ++i) {
      Planned s{"S" + std::to_string(i), i % 3 == 0 ? 'I' : 'D', 2000u + static_cast<std::uint32_t>(i), {}};
      if (i % 7 != 6) {
        const std::uint32_t period = Period(s);
        const std::uint32_t lastBar = kEnd - (s.periodicity == 'I' ? (5 + i % 30) * kHour : (1 + i % 5) * kDay);
        // Twenty recent bars, and five long before anything the broker sends.
        std::vector<std::uint32_t> times;
        for (std::uint32_t k = 1005; k > 1000; --k) times.push_back(lastBar - k * period);
        for (std::uint32_t k = 20; k-- > 0;) times.push_back(lastBar - k * period);
        for (std::uint32_t k = 0; k < times.size(); ++k) {
          PriceRec r = BrokerBar(s, times[k]);
          r.open = r.close = 10.f + static_cast<float>(k);  // below the broker's 100 and up
          r.high = r.open + 1;
          r.low = r.open - 1;
          r.volume = 7;
          s.bars.push_back(r);
        }
      }
      planned_.push_back(s);
    }
    std::vector<test::OtherProgramsFolder::Security> securities;
    for (const Planned& s : planned_)
      securities.push_back({"Security " + s.symbol, s.symbol, s.periodicity, s.periodicity == 'I' ? 60 : 0, s.bars});
    ASSERT_NO_FATAL_FAILURE(other_.Create(data_, securities));

    broker_.must("history_end " + std::to_string(kEnd));
    broker_.must("history_order " + order);
    for (const Planned& s : planned_) broker_.must("instrument " + s.symbol + " " + std::to_string(s.id) + " 2 145");
    ASSERT_NO_FATAL_FAILURE(MakeWindow(updateTimer));
  }

  // The window over the data folder and the folder that is no MetaStock folder; extra: more settings.
  void MakeWindow(bool updateTimer, const std::string& extra = {}) {
    std::ofstream(folder_ + "servers.xml") << "<list><s>" << broker_.url("broker") << "</s></list>";
    std::ofstream(folder_ + "lumero.cfg")
        << "<SETTINGS><txtLogin>demo</txtLogin><txtPassword></txtPassword>"
        << "<lbMetatockDataDir_Count>2</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>" << data_
        << "</lbMetatockDataDir_Item0><lbMetatockDataDir_Item1>" << plain_ << "</lbMetatockDataDir_Item1>"
        << "<chkUpdateTimer>" << (updateTimer ? 1 : 0) << "</chkUpdateTimer>"
        << "<updownUpdateTimerInterval>1</updownUpdateTimerInterval>" << extra << "</SETTINGS>";
    MainWindowServices services = Services(loader_, folder_ + "lumero.cfg", folder_);
    // One timer minute is short here: the next run comes soon after a run ends,
    // yet never while the test checks (no event is handled then, or the timer is stopped).
    services.minuteMs = timerMinuteMs_;
    services.historyAnswerTimeoutMs = answerTimeoutMs_;
    if (testClock_) services.historyClockMs = [this] { return clockMs_; };
    window_ = std::make_unique<TfrmMain>(services);
    window_->historyQuestionAsked = true;
    window_->FormCreate();
    ASSERT_NE(window_->gelvo, nullptr);
    ASSERT_NE(window_->portfolioGroup, nullptr);
    QObject::connect(window_->ui.actUpdateHistory, &QAction::changed, [this] {
      const bool enabled = window_->ui.actUpdateHistory->isEnabled();
      if (enabled && !updateEnabled_) ++runsEnded_;
      updateEnabled_ = enabled;
    });
  }

  void Connect() {
    window_->ui.actConnect->trigger();
    ASSERT_TRUE(test::PumpUntil([&] { return window_->panels[0]->text() == QStringLiteral("Подключено."); }));
  }

  bool WaitForRuns(int runs) { return test::PumpUntil([&] { return runsEnded_ >= runs; }, kRunWaitMs); }

  // Every security holds exactly the bars planned, read by the test's own copy of the library.
  void ExpectEveryBar() {
    int wrong = 0;
    for (const Planned& s : planned_) {
      const std::vector<PriceRec> now = other_.Read(s.symbol);
      bool same = now.size() == s.bars.size();
      for (std::size_t i = 0; same && i < now.size(); ++i) same = test::SameBar(now[i], s.bars[i]);
      if (same) continue;
      if (++wrong > 3) continue;
      std::string detail = s.symbol + ": " + std::to_string(now.size()) + " bars, " + std::to_string(s.bars.size()) +
                           " expected";
      for (std::size_t i = 0; i < std::max(now.size(), s.bars.size()); ++i) {
        if (i >= now.size() || i >= s.bars.size() || !test::SameBar(now[i], s.bars[i])) {
          const std::string a = i < now.size() ? BarText(now[i]) : "-", b = i < s.bars.size() ? BarText(s.bars[i]) : "-";
          detail += "; first difference at " + std::to_string(i) + ": " + a + " | " + b;
          break;
        }
      }
      ADD_FAILURE() << detail;
    }
    EXPECT_EQ(wrong, 0) << "securities not as the broker sent them";
    EXPECT_EQ(msfl::test::PlainReaderProblems(data_), std::vector<std::string>{});
  }

  // Rows by status; the folder that is no MetaStock folder gives the one Failed row.
  std::map<QString, int> Statuses() {
    std::map<QString, int> out;
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row) ++out[table.index(row, HistoryTable::kStatus).data().toString()];
    return out;
  }
  void ExpectAllDone() {
    EXPECT_EQ(Statuses(), (std::map<QString, int>{{"Done", static_cast<int>(planned_.size())}, {"Failed", 1}}));
  }

  fakes::broker_process broker_;
  QTemporaryDir dir_;
  std::string folder_ = dir_.path().toStdString() + "/";
  // The securities in memory where the system has it: every save ends in fsyncs.
  msfl::test::TempDir shm_;
  std::string data_ = shm_ / "data";
  std::string plain_ = dir_.path().toStdString();
  FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  test::OtherProgramsFolder other_;
  std::vector<Planned> planned_;
  std::unique_ptr<TfrmMain> window_;
  int timerMinuteMs_ = 300;
  int answerTimeoutMs_ = kHistoryAnswerTimeoutMs;
  bool testClock_ = false;  // the run's waits go by clockMs_, which the test moves
  std::int64_t clockMs_ = 0;
  int runsEnded_ = 0;
  bool updateEnabled_ = true;
};

// The timer's runs bring every security up to the broker's end, a second run
// after the broker's end moved on too; a folder the library cannot open is
// shown, not passed over.
TEST_P(HistoryUpdate, TimerRunsLeaveEveryBarAsTheBrokerSentIt) {
  const int n = GetParam() == std::string("mixed") ? 300 : 60;
  ASSERT_NO_FATAL_FAILURE(Make(n, GetParam(), true));
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(WaitForRuns(1));
  for (Planned& s : planned_) ExpectRun(s, kEnd, false);
  ExpectEveryBar();
  ExpectAllDone();
  EXPECT_TRUE(window_->timerUpdateHistory.isActive()) << "re-armed";
  EXPECT_TRUE(prompt_.shown.empty()) << "an unattended run asks nothing";
  const HistoryTable& table = window_->historyTable;
  const int last = table.rowCount() - 1;
  EXPECT_EQ(table.index(last, HistoryTable::kName).data().toString(), QString::fromStdString(plain_));
  EXPECT_TRUE(table.index(last, HistoryTable::kStatus).data(Qt::ToolTipRole).toString().contains("No MetaStock"));
  // Events may run for the pictures: the next run must wait for the broker's new end.
  window_->timerUpdateHistory.stop();
  window_->resize(1000, 420);
  window_->show();
  QTableView& view = *window_->ui.tableHistory;
  EXPECT_FALSE(test::ShowsAPicture(test::CellPicture(view, test::HistoryViewIndex(*window_, last, HistoryTable::kView))))
      << "no security to view or delete";
  EXPECT_TRUE(test::ShowsAPicture(test::CellPicture(view, test::HistoryViewIndex(*window_, 0, HistoryTable::kView))));
  if (GetParam() == std::string("newest")) {
    QCoreApplication::processEvents();
    window_->ui.tableHistory->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_history_run.png")));
  }
  EXPECT_TRUE(window_->LogText().contains(
      QStringLiteral("Не удалось открыть папку данных ") + OutsideText(QString::fromStdString(plain_))));

  const std::uint32_t later = kEnd + 3 * kDay + 5 * kHour;
  broker_.must("history_end " + std::to_string(later));
  window_->timerUpdateHistory.start();
  ASSERT_TRUE(WaitForRuns(2));
  for (Planned& s : planned_) ExpectRun(s, later, false);
  ExpectEveryBar();
  ExpectAllDone();
}

// A reload-all leaves each security holding the broker's answer alone.
TEST_P(HistoryUpdate, AReloadAllLeavesTheAnswerAlone) {
  ASSERT_NO_FATAL_FAILURE(Make(60, GetParam(), false));
  ASSERT_NO_FATAL_FAILURE(Connect());
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    form.ui.cbxReloadAllHistory->setChecked(true);
    form.ui.cmdOk->click();
  });
  window_->ui.actUpdateHistory->trigger();
  ASSERT_TRUE(WaitForRuns(1));
  for (Planned& s : planned_) ExpectRun(s, kEnd, true);
  ExpectEveryBar();
  ExpectAllDone();
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, HistoryUpdate, ::testing::Values("newest", "oldest", "mixed"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A broker whose answers hold candles no security may hold (a negative
// volume, prices that are no number, dates years or a day and an hour after
// its clock): those securities keep every bar they had and the time the next
// update starts from, their rows fail with the reason, which the Log tells
// too; every other security is written.
TEST_F(HistoryUpdate, AnswersWithCandlesNoSecurityMayHoldLeaveTheirSecuritiesAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(Make(12, "mixed", true));
  const std::map<std::string, std::pair<std::string, const char*>> spoiled = {
      {"S1", {"volume -5", "отрицательный объём -5"}},
      {"S2", {"date 2147483648", "свеча с датой 19.01.2038 03:14:08 — более чем на сутки позже прихода ответа"}},
      {"S4", {"date 4102444800", "свеча с датой 01.01.2100 00:00:00 — более чем на сутки позже прихода ответа"}},
      {"S5", {"date 4294967295", "свеча с датой 07.02.2106 06:28:15 — более чем на сутки позже прихода ответа"}},
      {"S7", {"ahead 90000", "— более чем на сутки позже прихода ответа"}},
      {"S8", {"open nan", "цена или объём — не число или бесконечность"}},
      {"S10", {"close -inf", "цена или объём — не число или бесконечность"}},
  };
  for (const auto& [symbol, spoil] : spoiled) broker_.must("history_spoil " + symbol + " " + spoil.first);
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(WaitForRuns(1));
  window_->timerUpdateHistory.stop();

  for (Planned& s : planned_)
    if (spoiled.count(s.symbol) == 0) ExpectRun(s, kEnd, false);
  ExpectEveryBar();
  const HistoryTable& table = window_->historyTable;
  const QString log = window_->LogText();
  for (int row = 0; row < table.rowCount(); ++row) {
    const HistoryRow& r = table.Row(row);
    if (r.IsFolderProblem()) continue;
    const std::string symbol = FieldText(r.security.symbol, sizeof r.security.symbol);
    SCOPED_TRACE(symbol);
    const auto found = spoiled.find(symbol);
    if (found == spoiled.end()) {
      EXPECT_EQ(r.State(), kHistoryDone);
      continue;
    }
    EXPECT_EQ(r.State(), kHistoryFailed);
    EXPECT_TRUE(r.errorText.startsWith(QStringLiteral("Ответ сервера не записан: "))) << r.errorText.toStdString();
    EXPECT_TRUE(r.errorText.contains(QString::fromUtf8(found->second.second))) << r.errorText.toStdString();
    EXPECT_TRUE(log.contains(OutsideText(QString::fromStdString(symbol)) + QStringLiteral(" (") + PeriodText(r.security) +
                             QStringLiteral("): ") + r.errorText));
    const Planned& planned = *std::find_if(planned_.begin(), planned_.end(), [&](const Planned& p) { return p.symbol == symbol; });
    ASSERT_FALSE(planned.bars.empty());
    EXPECT_EQ(r.lastTime, StampTime(planned.bars.back()) - 10800) << "the next update starts where this one did";
  }
  EXPECT_TRUE(prompt_.shown.empty()) << "an unattended run asks nothing";

  // The reason in the balloon of the status cell, as the user rests on it.
  window_->resize(1000, 420);
  window_->show();
  QTableView& view = *window_->ui.tableHistory;
  const QModelIndex s5 = test::HistoryViewIndex(*window_, 5, HistoryTable::kStatus);
  view.scrollTo(s5);
  test::RestOn(view, s5);
  auto* balloon = view.findChild<CellBalloon*>();
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->text->text(), table.Row(5).errorText);
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_history_refused_answer.png")));
  EXPECT_TRUE(balloon->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/history_refused_answer_balloon.png")));
}

// The user disconnects and connects again as soon as the first answer is
// written: the answers already received are written, the others are asked
// again, and the run ends with every row done and the timer armed again.
using HistoryUpdateAcrossConnections = HistoryUpdate;

TEST_F(HistoryUpdateAcrossConnections, ADisconnectAndConnectInTheMiddleOfARunLosesNoAnswer) {
  const int n = 300;
  // The timer's run is started here, once connected; it arms the timer again at its end.
  timerMinuteMs_ = 3600000;
  ASSERT_NO_FATAL_FAILURE(Make(n, "oldest", true));
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Right as the first answer is written; the answers Gelvo has handed over by
  // then wait in the event queue, the others at Gelvo or the broker.
  int waitingThen = -1;
  QObject::connect(&window_->historyTable, &QAbstractItemModel::dataChanged, [&] {
    if (waitingThen >= 0 || Statuses()[QStringLiteral("Done")] == 0) return;
    waitingThen = Statuses()[QStringLiteral("Waiting")];
    window_->ui.actDisconnect->trigger();
    window_->ui.actConnect->trigger();
  });
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(window_->historyRun()->InProgress());
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_GT(waitingThen, 0) << "the connection changed in the middle of the run";
  std::printf("%d of %d rows were waiting when the connection changed\n", waitingThen, n);
  for (Planned& s : planned_) ExpectRun(s, kEnd, false);
  ExpectEveryBar();
  ExpectAllDone();
  EXPECT_TRUE(window_->timerUpdateHistory.isActive()) << "re-armed";
  EXPECT_TRUE(broker_.wait_streams(2));
}

// A broker that loses every seventh history request: the timer's run still
// asks for every security, writes each one answered, gives up the lost ones
// once the limit has passed (Failed, and the balloon says why), and ends; the
// timer comes back, and its next run asks again for what went unanswered.
using HistoryUpdateWithLostRequests = HistoryUpdate;

TEST_F(HistoryUpdateWithLostRequests, TheRunEndsAndTheNextAsksAgainForWhatWentUnanswered) {
  const int n = 320;
  answerTimeoutMs_ = 4000;
  ASSERT_NO_FATAL_FAILURE(Make(n, "newest", true));
  broker_.must("history_unanswered 7");
  broker_.must("heartbeat 100");  // the link stays alive through the limit
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(WaitForRuns(1));
  window_->timerUpdateHistory.stop();  // the next run waits until this one is checked

  std::map<std::string, int> asked;  // of each symbol
  std::set<std::string> lost;
  for (const auto& r : broker_.history_requests()) {
    ++asked[r.name];
    if (!r.answered) lost.insert(r.name);
  }
  EXPECT_EQ(asked.size(), static_cast<std::size_t>(n)) << "every security was asked for";
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const auto& a) { return a.second == 1; })) << "once";
  EXPECT_EQ(lost.size(), static_cast<std::size_t>(n / 7));
  const HistoryTable& table = window_->historyTable;
  std::set<std::string> failed;
  for (int row = 0; row < table.rowCount(); ++row) {
    if (table.Row(row).IsFolderProblem() || table.Row(row).State() != kHistoryFailed) continue;
    failed.insert(FieldText(table.Row(row).security.symbol, sizeof table.Row(row).security.symbol));
    EXPECT_EQ(table.Row(row).errorText, QStringLiteral("Сервер не ответил за 4 секунды"));
    EXPECT_EQ(table.index(row, HistoryTable::kStatus).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Сервер не ответил за 4 секунды"));
  }
  EXPECT_EQ(failed, lost);
  EXPECT_EQ(Statuses(), (std::map<QString, int>{{"Done", n - n / 7}, {"Failed", n / 7 + 1}}));
  for (Planned& s : planned_)
    if (lost.count(s.symbol) == 0) ExpectRun(s, kEnd, false);
  ExpectEveryBar();
  EXPECT_TRUE(prompt_.shown.empty()) << "an unattended run asks nothing";

  // Gelvo keeps nothing the run gave up: the login after a reconnection sends no history request again.
  broker_.must("clear");
  broker_.must("end");
  const auto loggedIn = [&] { return window_->panels[0]->text() == QStringLiteral("Подключено."); };
  ASSERT_TRUE(test::PumpUntil([&] { return !loggedIn(); }));
  ASSERT_TRUE(test::PumpUntil(loggedIn));
  ASSERT_TRUE(broker_.wait_streams(1));
  test::PumpUntil([] { return false; }, 1000);  // the login's first pass is long over by then
  EXPECT_TRUE(broker_.history_requests().empty());

  // The next timer run asks for every security again, the lost ones included.
  broker_.must("clear");
  window_->timerUpdateHistory.start();
  ASSERT_TRUE(test::PumpUntil([&] { return broker_.history_requests().size() >= static_cast<std::size_t>(n); }, kRunWaitMs));
  std::set<std::string> askedAgain;
  for (const auto& r : broker_.history_requests()) askedAgain.insert(r.name);
  for (const std::string& symbol : lost) EXPECT_EQ(askedAgain.count(symbol), 1u) << symbol;
  EXPECT_EQ(askedAgain.size(), static_cast<std::size_t>(n));
  window_->ui.actStopUpdateHistory->trigger();
  EXPECT_FALSE(window_->historyRun()->InProgress());
}

// A broker that never answers the first rows of the table (neither candles
// nor a search miss), more of them than the run has requests out at once,
// while it answers the rest: every timer run asks for every security, and only
// the rows left unanswered fail.
TEST_F(HistoryUpdateWithLostRequests, ABlockOfUnansweredRowsAtTheFrontHoldsUpNoOtherRow) {
  const int n = 130, ignored = 105;
  answerTimeoutMs_ = 2000;
  ASSERT_NO_FATAL_FAILURE(Make(n, "newest", true));
  std::string names = "history_ignore";
  for (int i = 0; i < ignored; ++i) names += " S" + std::to_string(i);
  broker_.must(names);
  broker_.must("heartbeat 100");  // the link stays alive through the limit
  ASSERT_NO_FATAL_FAILURE(Connect());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(WaitForRuns(run));
    window_->timerUpdateHistory.stop();  // the next run waits until this one is checked
    std::set<std::string> asked;
    for (const auto& r : broker_.history_requests()) asked.insert(r.name);
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(n)) << "every security was asked for";
    EXPECT_EQ(Statuses(), (std::map<QString, int>{{"Done", n - ignored}, {"Failed", ignored + 1}}));
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      if (!table.Row(row).IsFolderProblem() && table.Row(row).State() == kHistoryFailed) {
        EXPECT_EQ(table.Row(row).errorText, QStringLiteral("Сервер не ответил за 2 секунды")) << row;
      }
    broker_.must("clear");
    window_->timerUpdateHistory.start();
  }
}

// Runs of thousands of securities against a server that answers none of them,
// answers some, or whose link goes silent. The run's waits go by the test's
// clock, which moves as often as the window checks them, once what the link
// brought has been handled.
class HistoryUpdateAtScale : public HistoryUpdate {
 protected:
  static constexpr int kSecurities = 3000;

  // kSecurities empty daily securities S0 on, each known to the broker, asked
  // for ten candles each; the window counts what reaches its connection.
  void SetUp() override {
    testClock_ = true;
    std::vector<test::OtherProgramsFolder::Security> securities;
    for (int i = 0; i < kSecurities; ++i) {
      planned_.push_back({"S" + std::to_string(i), 'D', 2000u + static_cast<std::uint32_t>(i), {}});
      securities.push_back({"Security S" + std::to_string(i), planned_.back().symbol, 'D', 0, {}});
      broker_.must("instrument " + planned_.back().symbol + " " + std::to_string(planned_.back().id) + " 2 145");
    }
    ASSERT_NO_FATAL_FAILURE(other_.Create(data_, securities));
    broker_.must("history_end " + std::to_string(kEnd));
    ASSERT_NO_FATAL_FAILURE(MakeWindow(false, "<txtDownloadCandlesCount>10</txtDownloadCandlesCount>"));
    window_->connection()->installEventFilter(&reads_);
  }

  // Every notification of Gelvo follows a read of the stream.
  class Reads : public QObject {
   public:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++count;
      return false;
    }
    int count = 0;
  };
  // A read of the stream (a keep-alive line) reached the window.
  bool WaitForARead() {
    const int before = reads_.count;
    return test::PumpUntil([&] { return reads_.count > before; });
  }
  // What the run handed to Gelvo has reached the broker, as far as the test
  // can tell (the broker's count of history requests stands still over two
  // reads of the stream), while the run's clock stands still: the run is not
  // to forget, as the clock moves on, what Gelvo has not sent yet. Once every
  // security has reached it, a read is enough.
  bool WaitForTheBroker() {
    const fakes::history_request_counts counts = broker_.history_counts();
    if (counts.names == static_cast<std::size_t>(kSecurities)) return WaitForARead();
    std::size_t now = counts.requests;
    for (std::size_t before = 0; before != now;) {
      if (!WaitForARead() || !WaitForARead()) return false;
      before = std::exchange(now, broker_.history_counts().requests);
    }
    return true;
  }
  // A check's time on the run's clock, and the check of its waits.
  void Tick() {
    clockMs_ += HistoryCheckPeriodMs(kHistoryAnswerTimeoutMs);
    window_->historyRun()->CheckWaits({});
  }
  // The run's history requests out, asked by the update timer.
  void StartRun() {
    startMs_ = clockMs_;
    window_->timerUpdateHistoryTimer();
    ASSERT_TRUE(window_->historyRun()->InProgress());
    ASSERT_TRUE(test::PumpUntil([&] { return broker_.history_counts().requests >= kHistoryRequestsInFlight; }));
  }
  // Seconds on the run's clock since StartRun.
  double RunSeconds() const { return double(clockMs_ - startMs_) / 1000; }
  // The broker was asked for every security (once each, when once).
  void ExpectEveryOneAsked(bool once) {
    std::map<std::string, int> asked;
    for (const auto& r : broker_.history_requests()) ++asked[r.name];
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(kSecurities)) << "every security was asked for";
    if (once) {
      EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const auto& a) { return a.second == 1; })) << "once";
    }
  }
  std::map<QString, int> Reasons() {
    std::map<QString, int> out;
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      if (table.Row(row).State() == kHistoryFailed && !table.Row(row).IsFolderProblem()) ++out[table.Row(row).errorText];
    return out;
  }

  Reads reads_;
  std::int64_t startMs_ = 0;
};

// A server that stays connected, its keep-alive lines coming, but answers no
// history request at all: the run asks for every security once, within a
// tenth of its wait, and ends three minutes after its requests went out,
// every row Failed.
TEST_F(HistoryUpdateAtScale, AServerThatAnswersNothingEndsTheRunWithinOneWait) {
  broker_.must("heartbeat 20");
  broker_.must("history_unanswered 1");
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(StartRun());
  while (window_->historyRun()->InProgress() && RunSeconds() < 400) {
    ASSERT_TRUE(WaitForTheBroker());
    Tick();
  }
  EXPECT_EQ(RunSeconds(), 180) << "three minutes";
  EXPECT_EQ(Reasons(), (std::map<QString, int>{{QStringLiteral("Сервер не ответил за 3 минуты"), kSecurities}}));
  ExpectEveryOneAsked(true);
  EXPECT_EQ(window_->panels[0]->text(), QStringLiteral("Подключено.")) << "the connection itself is fine";
}

// A link that goes silent, not a byte coming (keep-alive lines included): the
// run ends three minutes after the last byte, every row Failed for want of a
// connection, long before the stream's own receive limit ends the session.
TEST_F(HistoryUpdateAtScale, ALinkThatGoesSilentEndsTheRunWithinOneWait) {
  broker_.must("heartbeat 0");
  ASSERT_NO_FATAL_FAILURE(Connect());
  broker_.must("hold");  // what the broker sends from now on stays with it
  ASSERT_NO_FATAL_FAILURE(StartRun());
  while (window_->historyRun()->InProgress() && RunSeconds() < 400) {
    QCoreApplication::processEvents();
    Tick();
  }
  EXPECT_EQ(RunSeconds(), 180) << "three minutes";
  EXPECT_EQ(Reasons(), (std::map<QString, int>{{QStringLiteral("Связи с сервером не было 3 минуты"), kSecurities}}));
}

// A server that never answers a block of securities (neither candles nor a
// miss), its size and place drawn anew for each timer run, and answers the
// rest: every run asks for every security, writes every answer, fails the
// block's rows alone, and ends within a tenth of the wait and the wait after
// it began.
TEST_F(HistoryUpdateAtScale, AServerThatLeavesABlockUnansweredHasEveryRowAsked) {
  constexpr std::uint32_t kSeed = 6702;
  std::mt19937 random(kSeed);
  broker_.must("heartbeat 20");
  ASSERT_NO_FATAL_FAILURE(Connect());
  const HistoryTable& table = window_->historyTable;
  for (int run = 1; run <= 2; ++run) {
    const int size = std::uniform_int_distribution<int>(100, kSecurities - 100)(random);
    const int from = std::uniform_int_distribution<int>(0, kSecurities - size)(random);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", run " + std::to_string(run) + ": " + std::to_string(size) +
                 " unanswered from S" + std::to_string(from));
    std::string names = "history_ignore";
    for (int i = from; i < from + size; ++i) names += " S" + std::to_string(i);
    broker_.must(names);
    broker_.must("clear");
    ASSERT_NO_FATAL_FAILURE(StartRun());
    // Before the clock moves, what the broker answered is written.
    const auto answeredWritten = [&] {
      int done = 0;
      for (int row = 0; row < table.rowCount(); ++row) done += table.Row(row).State() == kHistoryDone;
      return done == static_cast<int>(broker_.history_counts().answered);
    };
    while (window_->historyRun()->InProgress() && RunSeconds() < 600) {
      ASSERT_TRUE(WaitForTheBroker());
      ASSERT_TRUE(test::PumpUntil(answeredWritten, 300000));
      Tick();
    }
    EXPECT_FALSE(window_->historyRun()->InProgress());
    ExpectEveryOneAsked(false);
    EXPECT_EQ(Statuses(), (std::map<QString, int>{{"Done", kSecurities - size}, {"Failed", size + 1}}));
    EXPECT_EQ(Reasons(), (std::map<QString, int>{{QStringLiteral("Сервер не ответил за 3 минуты"), size}}));
    EXPECT_LE(RunSeconds(), 180 + 18 + 2);
    std::printf("run %d, %d unanswered from S%d: ended after %.0f s, %zu requests\n", run, size, from, RunSeconds(),
                broker_.history_counts().requests);
  }
}

// One answer of many candles over a slow link takes longer than the run's
// limit to arrive: while its parts come, the server is answering, and the row
// is written, not given up.
TEST_F(HistoryUpdate, ALargeAnswerOverASlowLinkIsWaitedForWhileItArrives) {
  answerTimeoutMs_ = 1500;
  ASSERT_NO_FATAL_FAILURE(other_.Create(data_, {{"Minutes", "MIN", 'I', 1, {}}}));
  broker_.must("history_end " + std::to_string(kEnd));
  broker_.must("instrument MIN 2000 2 145");
  ASSERT_NO_FATAL_FAILURE(MakeWindow(false, "<txtDownloadCandlesCount>30000</txtDownloadCandlesCount>"));
  ASSERT_NO_FATAL_FAILURE(Connect());
  broker_.must("stream_rate 500000");
  const auto started = std::chrono::steady_clock::now();
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(test::PumpUntil([&] { return !window_->historyRun()->InProgress(); }, kRunWaitMs));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GT(took, std::chrono::milliseconds(2 * answerTimeoutMs_)) << "the answer took longer than the limit";
  EXPECT_EQ(Statuses(), (std::map<QString, int>{{"Done", 1}, {"Failed", 1}}));
  EXPECT_EQ(other_.Read("MIN").size(), 30000u);
}

}  // namespace
}  // namespace lumero
