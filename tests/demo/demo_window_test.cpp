// The demo's main window with the libraries of its program folder, its
// settings and servers.xml, in the loopback-only network: it logs in, the
// first login offers the history update, which appends the broker's bars to
// every security the broker knows; the news page and the search's answers come
// from the broker's web side.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "demo_run.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/search_form.h"
#include "logic/libraries/library_loader.h"
#include "memory_digest_store.h"
#include "msfl/msfl.h"
#include "pump_until.h"
#include "window_seams.h"

namespace lumero {
namespace {

struct Stored {
  int bars = 0;
  int lastDate = 0;  // YYYYMMDD
};

// Every security of the folder ("SYMBOL D", "SYMBOL I60"), as another program
// reads it through our own file library.
std::map<std::string, Stored> ReadFolder(const std::string& path) {
  std::map<std::string, Stored> out;
  EXPECT_EQ(msfl::Initialise(msfl::kApiVersion), msfl::kOk);
  msfl::FolderNumber folder = 0;
  EXPECT_EQ(msfl::OpenFolder(path.c_str(), &folder, 0), msfl::kOk) << path;
  std::uint32_t count = 0;
  SecurityInfo first{};
  first.size = sizeof first;
  std::vector<msfl::SecurityHandle> handles;
  if (msfl::CountSecurities(folder, &count) == msfl::kOk && count > 0 &&
      msfl::DescribeFirstSecurity(folder, &first) == msfl::kOk) {
    handles.resize(count);
    EXPECT_EQ(msfl::ListSecurities(folder, first.handle, count, handles.data(), &count), msfl::kOk);
    handles.resize(count);
  }
  for (const msfl::SecurityHandle handle : handles) {
    SecurityInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(msfl::DescribeSecurity(handle, &info), msfl::kOk);
    std::string key = std::string(info.symbol) + " " + info.periodicity;
    if (info.periodicity == 'I') key += std::to_string(info.interval);
    EXPECT_EQ(msfl::LockSecurity(handle, msfl::kLockRead), msfl::kOk) << key;
    std::uint16_t bars = 0;
    EXPECT_EQ(msfl::CountRecords(handle, &bars), msfl::kOk) << key;
    std::vector<PriceRec> records(bars);
    const msfl::RecordKey from{0, 0};
    if (bars > 0) {
      EXPECT_EQ(msfl::ReadRecords(handle, records.data(), &from, &bars, msfl::kFromKey), msfl::kOk);
    }
    msfl::UnlockSecurity(handle);
    Stored& stored = out[key];
    stored.bars = bars;
    // Dates before 1900 in the short forms YYMMDD and CYYMMDD are dates after 1900.
    if (bars > 0) stored.lastDate = records[bars - 1].date + (records[bars - 1].date < 19000000 ? 19000000 : 0);
  }
  msfl::CloseFolder(folder);
  msfl::ShutDown();
  return out;
}

int DaysAgo(int days) {
  const std::time_t t = std::time(nullptr) - days * 86400;
  std::tm day{};
  localtime_r(&t, &day);
  return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

class DemoWindow : public demo::DemoRun, protected test::WindowSeams {
 protected:
  QString Panel(int i) const { return window_->panels[i]->text(); }
  bool Asked(const QString& text) const {
    for (const auto& shown : prompt_.boxes().boxes)
      if (shown.text == text) return true;
    return false;
  }
  // The rows of each search, as "market|code|name".
  std::vector<QStringList> Search(const std::vector<std::pair<bool, QString>>& searches) {
    std::vector<QStringList> found;
    QTimer::singleShot(0, [&] {
      auto* form = window_->findChild<TfrmSearchInstrument*>();
      if (form == nullptr || !form->isVisible()) return;
      for (const auto& [byName, text] : searches) {
        (byName ? form->ui.txtByName : form->ui.txtByCode)->setText(text);
        form->ui.cmdSearch->click();
        EXPECT_TRUE(test::PumpUntil([form] { return !form->Searching() && !form->Timer1.isActive(); }));
        QStringList rows;
        for (int r = 0; r < form->ui.table->rowCount(); ++r) {
          QStringList cells;
          for (int c = 0; c < 3; ++c) cells << (form->ui.table->item(r, c) ? form->ui.table->item(r, c)->text() : "");
          rows << cells.join('|');
        }
        found.push_back(rows);
      }
      form->ui.actClose->trigger();
    });
    window_->ui.actSearch->trigger();
    return found;
  }

  std::unique_ptr<TfrmMain> window_;
};

TEST_F(DemoWindow, LogsInAppendsTheBrokersBarsShowsTheNewsAndSearches) {
  const std::map<std::string, Stored> before = ReadFolder(DataFolder());
  ASSERT_EQ(before.size(), 6u);

  FolderLibraryLoader loader(ProgramFolder());
  test::MemoryDigestStore digest;
  MainWindowServices services = Services(loader, Settings(), ProgramFolder());
  services.loadNews = true;
  services.newsDigest = &digest;
  window_ = std::make_unique<TfrmMain>(services);
  window_->FormCreate();
  ASSERT_NE(window_->gelvo, nullptr);

  // Every question is answered Yes (the prompt's first button) and the selection with OK.
  bool selected = false;
  test::WhenShown<TfrmSelectUpdateItems>(
      [&](TfrmSelectUpdateItems& form) {
        selected = true;
        form.ui.cmdOk->click();
      },
      6000);
  window_->show();  // connects by itself
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); })) << Panel(0).toStdString();

  // The data is days old: the first login offers the update, which appends the broker's bars.
  ASSERT_TRUE(test::PumpUntil([&] { return selected && !window_->historyRun()->InProgress(); }));
  EXPECT_TRUE(Asked(QStringLiteral("Do you want to download history and update Metastock files?")));
  const HistoryTable& table = window_->historyTable;
  std::map<QString, QString> status;
  for (int r = 0; r < table.rowCount(); ++r) {
    status[table.index(r, HistoryTable::kSymbol).data().toString() + " " +
           table.index(r, HistoryTable::kPeriod).data().toString()] =
        table.index(r, HistoryTable::kStatus).data().toString();
  }
  const std::map<QString, QString> expected = {{"SBER D", "Done"},   {"GAZP D", "Done"},       {"LKOH D", "Done"},
                                               {"SBER I-60", "Done"}, {"GAZP I-30", "Done"}, {"OLDL D", "Not Found"}};
  EXPECT_EQ(status, expected);

  // Search by code and, in Windows-1251, by name.
  const std::vector<QStringList> found = Search({{false, QStringLiteral("sb*")}, {true, QStringLiteral("газ*")}});
  EXPECT_EQ(found, (std::vector<QStringList>{{QStringLiteral("ММВБ|SBER|Сбербанк России ао")},
                                             {QStringLiteral("ММВБ|GAZP|Газпром ао")}}));

  // The news page, a few seconds after the start.
  const int news = window_->ui.pgcMain->indexOf(window_->ui.tsNews);
  ASSERT_TRUE(test::PumpUntil([&] { return window_->ui.pgcMain->isTabVisible(news); }));
  EXPECT_TRUE(window_->ui.ie->toPlainText().contains(QStringLiteral("Демонстрационный сервер брокера")))
      << window_->ui.ie->toPlainText().toStdString();
  EXPECT_TRUE(Asked(QStringLiteral("В разделе News (Новости) произошли обновления.\nХотите просмореть?")));
  EXPECT_EQ(window_->ui.pgcMain->currentIndex(), news) << "answered Yes";
  for (const std::string& request : broker_.web_requests()) EXPECT_TRUE(request.ends_with(" 200")) << request;

  EXPECT_EQ(Panel(0), QStringLiteral("Подключено.")) << "still logged in";
  window_->close();
  ASSERT_TRUE(window_->closed);
  window_.reset();

  const std::map<std::string, Stored> after = ReadFolder(DataFolder());
  for (const auto& [key, was] : before) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(after.contains(key));
    const Stored& now = after.at(key);
    if (key == "OLDL D") {
      EXPECT_EQ(now.bars, was.bars) << "a symbol the broker does not know stays as it was";
      EXPECT_EQ(now.lastDate, was.lastDate);
      continue;
    }
    EXPECT_GT(now.bars, was.bars) << "bars appended";
    EXPECT_GT(now.lastDate, was.lastDate);
    EXPECT_GE(now.lastDate, DaysAgo(1)) << "up to the broker's last bar";
  }
}

}  // namespace
}  // namespace lumero
