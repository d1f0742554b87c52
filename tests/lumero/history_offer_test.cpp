// The data folders of a run, opened once each with the real libQuillon.so,
// and when the first login offers a history update: by the age of the
// oldest last bar.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "history_folder.h"
#include "logic/text/ansi_text.h"
#include "logic/history/closing_group.h"
#include "logic/history/data_problems.h"
#include "logic/text/log_line.h"
#include "logic/history/history_offer.h"
#include "logic/text/outside_text.h"
#include "moded_folders.h"
#include "path_portfolio.h"
#include "pump_until.h"
#include "platform/message_box.h"
#include "without_isolates.h"

namespace lumero {
namespace {

int YmdDaysBefore(std::time_t now, int days) {
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= days;
  day.tm_hour = 12;  // away from any daylight-saving change
  std::mktime(&day);
  return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

TEST(HistoryOffer, TodayAndYesterdayAreRecentTwoDaysOrMoreAndFutureDatesAsk) {
  const std::time_t now = std::time(nullptr);
  const std::pair<int, bool> cases[] = {{0, false}, {1, false}, {2, true}, {400, true}, {-3, true}};
  for (const auto& [days, due] : cases) EXPECT_EQ(HistoryQuestionDue(YmdDaysBefore(now, days), now), due) << days;
  EXPECT_TRUE(HistoryQuestionDue(19000101, now)) << "an empty security";
  EXPECT_FALSE(HistoryQuestionDue(0, now)) << "no security read";
}

using DataFolders = HistoryFolder;

// The library raises a box for each folder it cannot open: a run shows it
// once per folder, and an empty folder that opens is no problem. Paths that
// are no folder at all are not given to the library: they come back with why.
TEST_F(DataFolders, EveryFolderThatCannotBeUsedComesBackWithWhyAndTheLibrarysOwnWithItsBox) {
  const std::string good = folder_;
  const std::string base = dir_.path().toStdString();
  const std::string missing = base + "/missing", file = base + "/afile", loop = base + "/loop1",
                    below = base + "/afile/below";
  std::ofstream(file) << "not a folder";
  std::filesystem::create_symlink(base + "/loop2", loop);
  std::filesystem::create_symlink(loop, base + "/loop2");
  const std::string empty = dir_.path().toStdString() + "/empty";
  ASSERT_EQ(create_(empty.c_str(), "Gone", "GONE", 'D', 0), 1);
  char error[128] = {};
  ASSERT_EQ(remove_(empty.c_str(), "GONE", 'D', 0, error, sizeof error), 1) << error;
  const std::string plain = dir_.path().toStdString() + "/plain";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(plain)));
  ASSERT_NO_FATAL_FAILURE(MakeFolder("held"));
  const std::string held = folder_;
  ASSERT_GT(other_->Open(held.c_str())->GetCount(), 0) << "held by another portfolio of the process";

  auto lastError = reinterpret_cast<void (*)(char*, unsigned)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "MSGetLastError"));
  ASSERT_NE(lastError, nullptr);
  platform::recording_message_boxes boxes;
  platform::message_box_layer* before = platform::install_message_box_layer(&boxes);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    boxes.clear();
    const auto problems = OpenDataFolders(*group_, {missing, good, file, empty, plain, loop, held, below}, [&] {
      char text[256] = {};
      lastError(text, sizeof text);
      return std::string(text);
    });
    // The program's own reasons in Russian, the library's as it gives them.
    const std::vector<std::pair<std::string, QString>> expected = {
        {missing, QStringLiteral("Такой папки нет")},
        {file, QStringLiteral("Это файл, а не папка")},
        {plain, OutsideText(QStringLiteral("No MetaStock data folder found - -373"))},
        {loop, QStringLiteral("Папка недоступна: её путь замкнут в кольцо символических ссылок")},
        {held, OutsideText(QStringLiteral("Data folder is already open - -371"))},
        {below, QStringLiteral("Такой папки нет: часть её пути — файл, а не папка")}};
    ASSERT_EQ(problems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(problems[i].folder, expected[i].first);
      EXPECT_EQ(problems[i].text, expected[i].second);
    }
    ASSERT_EQ(boxes.shown().size(), 2u) << "one box for each folder the library cannot open";
    EXPECT_EQ(boxes.shown()[0].title, "MSFL Error");
    EXPECT_EQ(OutsideText(AnsiToQString(boxes.shown()[0].text)), problems[2].text);
    EXPECT_EQ(OutsideText(AnsiToQString(boxes.shown()[1].text)), problems[4].text);
  }
  platform::install_message_box_layer(before);
  CloseAll(group_);
  CloseAll(other_);
}

// A folder that is there but that the program may not read (another user's)
// is said to be so: the library would say only that it found no data folder
// in it. One behind a folder the program may not enter is out of reach.
TEST(UnusableFolder, AFolderTheProgramMayNotReadIsSaidToBeSo) {
  test::ModedFolders folders;
  const std::string readable = folders.Folder("readable");
  const std::string unreadable = folders.Folder("unreadable");
  const std::string listOnly = folders.Folder("listonly");
  const std::string behind = folders.Folder("closed/inner");
  folders.SetMode(unreadable, 0);
  folders.SetMode(listOnly, 0444);
  folders.SetMode(folders.Folder("closed"), 0);
  const struct {
    std::string folder;
    QString why;
  } cases[] = {
      {readable, {}},
      {unreadable, QStringLiteral("Папку нельзя прочитать: нет прав на чтение этой папки")},
      {listOnly, QStringLiteral("Папку нельзя прочитать: нет прав на чтение этой папки")},
      {behind, QStringLiteral("Папка недоступна: нет прав на одну из папок её пути")},
  };
  test::NoRights nobody;
  ASSERT_TRUE(nobody.Holds());
  for (const auto& c : cases) EXPECT_EQ(UnusableFolder(c.folder), c.why) << c.folder;
}

// What a run's table tells: the securities that failed in their folder, in
// one box for the folder, each named with its file and told once; a row the
// server left unanswered is no problem of the folder.
TEST_F(DataFolders, ARunTellsTheSecuritiesThatFailedInTheirFolderOnceEach) {
  // The first security's price file loses the end of its last record.
  const std::string file = folder_ + "/F1.DAT";
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  DataProblems problems;
  Scan();
  ASSERT_EQ(table_.rowCount(), 3);
  EXPECT_EQ(table_.Row(0).State(), kHistoryFailed);
  TickAll();
  ASSERT_EQ(Request(false).size(), 2u);
  CloseAll(group_);
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(1).key, 1, {Candle(kMay4, 4)}}));
  ASSERT_EQ(table_.Row(1).State(), kHistoryFailed);
  // The last row gets no answer: the run gives it up.
  requestClockMs_ += 1000;
  requestRun_->CheckWaits({});
  ASSERT_EQ(table_.Row(2).State(), kHistoryFailed);
  ASSERT_FALSE(requestRun_->InProgress());

  const std::vector<IPrompt::Box> boxes = problems.Rows(table_);
  ASSERT_EQ(boxes.size(), 1u);
  // The folder, the securities' symbols and names and the library's text, each as outside text.
  const auto outside = [](const std::string& text) { return OutsideText(QString::fromStdString(text)); };
  EXPECT_EQ(boxes[0].text, QStringLiteral("Не удалось обновить эти инструменты папки данных ") + outside(folder_) +
                               QStringLiteral(":\n\n") + outside("ABC") + QStringLiteral(" (") + outside("Alpha") +
                               QStringLiteral(", D)\nFailed: ") +
                               outside("The price file is damaged - -109\nSymbol=ABC Name=Alpha D:0\nFile=" + file) +
                               QStringLiteral("\n\n") + outside("ABC") + QStringLiteral(" (") + outside("Alpha 30") +
                               QStringLiteral(", I-30)\nFailed: Инструмента больше нет в его папке данных"))
      << boxes[0].text.toStdString();
  EXPECT_EQ(boxes[0].kind, IPrompt::Kind::error);
  EXPECT_TRUE(boxes[0].details.isEmpty()) << "nothing was shortened";
  EXPECT_TRUE(problems.Rows(table_).empty()) << "told already";
  Scan();
  EXPECT_EQ(table_.Row(0).State(), kHistoryFailed);
  EXPECT_TRUE(problems.Rows(table_).empty()) << "the next run meets it again";
  CloseAll(group_);
}

// The folders are told once each, however often they are met; a long list
// names the first ones and counts the rest.
TEST(DataProblems, EachFolderIsToldOnceAndALongListIsCounted) {
  DataProblems problems;
  std::vector<FolderProblem> many;
  for (int i = 0; i < DataProblems::kListed + 2; ++i)
    many.push_back({"/data/f" + std::to_string(i), "The folder does not exist"});
  std::vector<IPrompt::Box> boxes = problems.Folders({many[0], many[1]});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Эти папки данных нельзя использовать, и они не обновляются:\n\n") +
                               OutsideText(QStringLiteral("/data/f0")) +
                               QStringLiteral("\nThe folder does not exist\n\n") +
                               OutsideText(QStringLiteral("/data/f1")) + QStringLiteral("\nThe folder does not exist"));
  EXPECT_TRUE(problems.Folders({many[1], many[0]}).empty()) << "told already";

  boxes = problems.Folders(many);
  ASSERT_EQ(boxes.size(), 1u);
  const QString text = boxes[0].text;
  const auto named = [](const char* pattern, int i) { return OutsideText(QString::fromUtf8(pattern).arg(i)) + '\n'; };
  EXPECT_FALSE(text.contains(named("/data/f%1", 0))) << text.toStdString();
  for (int i = 2; i < DataProblems::kListed + 2; ++i) EXPECT_TRUE(text.contains(named("/data/f%1", i))) << i;
  EXPECT_TRUE(problems.Folders(many).empty());

  for (int i = 0; i < DataProblems::kListed + 3; ++i) many.push_back({"/more/f" + std::to_string(i), "Gone\r\nFor good"});
  boxes = problems.Folders(many);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(named("/more/f%1", 0) + QStringLiteral("Gone\nFor good")))
      << "one line end for the library's";
  EXPECT_FALSE(boxes[0].text.contains(named("/more/f%1", DataProblems::kListed)));
  EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("\n\n… и ещё 3: они показаны в таблице истории.")))
      << boxes[0].text.toStdString();
}

// A folder path, a security's name or symbol holding line breaks or other
// control characters adds no line of its own to a box: they show as the Log
// shows them. A long path shows shortened in its middle, and whole among the
// box's details.
TEST(DataProblems, OutsideTextsShowOnOneLineAndALongPathWholeInTheDetails) {
  DataProblems problems;
  const std::string forged = "/data/x\r\nAll securities were updated.\x1b";
  const std::string longPath = "/data/" + std::string(200, 'p') + "/end";
  const std::vector<IPrompt::Box> boxes = problems.Folders({{forged, "The folder does not exist"}, {longPath, "Gone"}});
  ASSERT_EQ(boxes.size(), 1u);
  // As the user reads them: the isolates' marks show as nothing.
  const QStringList lines = test::WithoutIsolates(boxes[0].text).split(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("/data/x  All securities were updated. "))) << lines.join('|').toStdString();
  EXPECT_FALSE(lines.contains(QStringLiteral("All securities were updated.")));
  // The isolate's marks take two of the characters kept.
  const QString shortened = QStringLiteral("/data/") + QString(52, QLatin1Char('p')) + QChar(0x2026) +
                            QString(55, QLatin1Char('p')) + QStringLiteral("/end");
  EXPECT_TRUE(lines.contains(shortened)) << boxes[0].text.toStdString();
  for (const QString& line : lines) EXPECT_LE(line.size(), kMaxBoxValueCharacters) << line.toStdString();
  EXPECT_TRUE(test::WithoutIsolates(boxes[0].details).split(QLatin1Char('\n')).contains(QString::fromStdString(longPath)))
      << "the whole path among the details";
  EXPECT_FALSE(test::WithoutIsolates(boxes[0].details).split(QLatin1Char('\n')).contains(QStringLiteral("All securities were updated.")));
}

// The folders closed off the caller's thread, with the real library: the call returns at once
// while another program holds the folder (the close waits for it, to write the days its index
// owes the bars added), the group's next call waits for the close to end, and then the index
// gives those days; the caller hears of no problem, on its own thread.
TEST_F(DataFolders, FoldersClosedInTheBackgroundWriteTheirIndexDaysWhileTheCallerGoesOn) {
  auto newGroup = reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "NewMetaStockPortfolioGroup"));
  ClosingGroup* closing = new ClosingGroup(*newGroup());
  Write(closing, 0, {Bar(20160505, 0, 4), Bar(20160506, 0, 5)});
  const int held = ::open((folder_ + "/MSFL.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(0, ::fcntl(held, F_OFD_SETLK, &lock)) << "another program holds the folder";

  QObject context;
  bool done = false;
  std::vector<FolderProblem> problems;
  std::thread::id toldOn;
  const auto start = std::chrono::steady_clock::now();
  closing->CloseInBackground([] { return std::string(); }, &context, [&](const std::vector<FolderProblem>& p) {
    problems = p;
    toldOn = std::this_thread::get_id();
    done = true;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the caller waited for the close";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the close waits for the folder meanwhile
  ::close(held);
  EXPECT_EQ(closing->GetFirst(), nullptr) << "the group's next call waits for the close";
  ASSERT_TRUE(test::PumpUntil([&] { return done; }, 20000));
  EXPECT_EQ(toldOn, std::this_thread::get_id());
  EXPECT_TRUE(problems.empty());
  SecurityRec info{};
  ASSERT_EQ(other_->Open(folder_.c_str())->GetSecurityInfo(0, &info), 1);
  EXPECT_EQ(info.lastDate, 20160506) << "the index gives the days added";
  CloseAll(other_);
  closing->Release();
}

// The folders whose close failed, with the library's text read after each close; a folder that
// closed leaves none. Each is told once, in one box that names it with why.
TEST(FolderCloses, AFailedCloseIsReturnedWithTheLibrarysTextAndToldOnce) {
  struct Group final : IMetaStockPortfolioGroup {
    IMetaStockPortfolio* Open(const char*) override { return nullptr; }
    IMetaStockPortfolio* GetFirst() override { return open.empty() ? nullptr : open.front(); }
    IMetaStockPortfolio* Find(const char*) override { return nullptr; }
    void Remove(IMetaStockPortfolio* p) override {
      error = p->GetPath() == std::string("/data/held") ? "The data folder is busy - -123\r\nFolder=/data/held" : "";
      open.erase(open.begin());
    }
    void Release() override {}
    std::vector<IMetaStockPortfolio*> open;
    std::string error;
  };
  test::PathPortfolio good("/data/good"), held("/data/held");
  Group group;
  group.open = {&good, &held};
  const std::vector<FolderProblem> problems = CloseDataFolders(group, [&group] { return group.error; });
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].folder, "/data/held");
  EXPECT_EQ(problems[0].text, QStringLiteral("The data folder is busy - -123\r\nFolder=/data/held"));
  EXPECT_TRUE(group.open.empty());

  DataProblems told;
  const std::vector<IPrompt::Box> boxes = told.Closes(problems);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Эти папки данных не удалось закрыть"))) << boxes[0].text.toStdString();
  EXPECT_TRUE(test::WithoutIsolates(boxes[0].text)
                  .contains(QStringLiteral("/data/held\nThe data folder is busy - -123\nFolder=/data/held")))
      << boxes[0].text.toStdString();
  EXPECT_TRUE(told.Closes(problems).empty()) << "told once";
  EXPECT_EQ(told.Folders(problems).size(), 1u) << "a folder that cannot be used is another problem";
}

}  // namespace
}  // namespace lumero
