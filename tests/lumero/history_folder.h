// A data folder made by our own library for the history-update tests:
// 0 daily ABC with three bars, 1 intraday 30-minute ABC with two, 2 empty daily abc.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "logic/history/history_run.h"
#include "logic/history/history_table.h"
#include "logic/history/history_writer.h"
#include "logic/libraries/library_loader.h"
#include "quillon/exports.h"

namespace lumero {


inline constexpr std::int64_t kMay4 = 1462320000;  // 2016-05-04 00:00:00 UTC
inline constexpr std::int64_t kDay = 86400;

inline PriceRec Bar(int date, int time, float price) { return PriceRec{date, time, price, price + 1, price - 1, price, 10, 0, 0}; }

inline Gelvo::CandleRec Candle(std::int64_t date, double price) {
  Gelvo::CandleRec c{};
  c.open = c.close = price;
  c.high = price + 1;
  c.low = price - 1;
  c.volume = 10;
  c.date = static_cast<std::uint32_t>(date);
  return c;
}

class HistoryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    void* library = loader_.Load(kQuillonLibrary);
    ASSERT_NE(library, nullptr);
    create_ = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(library, "CreateMetastockDataFile"));
    remove_ = reinterpret_cast<decltype(&DeleteMetastockDataFile)>(loader_.Symbol(library, "DeleteMetastockDataFile"));
    auto newGroup =
        reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(loader_.Symbol(library, "NewMetaStockPortfolioGroup"));
    ASSERT_TRUE(create_ && remove_ && newGroup);
    group_ = newGroup();
    other_ = newGroup();
    ASSERT_NO_FATAL_FAILURE(MakeFolder("data"));
  }
  // Makes the folder of the three securities under dir_ and makes it the one the helpers use.
  void MakeFolder(const std::string& name) {
    folder_ = dir_.path().toStdString() + "/" + name;
    ASSERT_EQ(create_(folder_.c_str(), "Alpha", "ABC", 'D', 0), 1);
    ASSERT_EQ(create_(folder_.c_str(), "Alpha 30", "ABC", 'I', 30), 1);
    ASSERT_EQ(create_(folder_.c_str(), "Lower", "abc", 'D', 0), 1);
    Write(other_, 0, {Bar(20160502, 0, 1), Bar(20160503, 0, 2), Bar(20160504, 0, 3)});
    Write(other_, 1, {Bar(20160504, 1200000, 5), Bar(20160504, 1230000, 6)});
    CloseAll(other_);
  }
  void TearDown() override {
    if (group_) group_->Release();
    if (other_) other_->Release();
  }

  void Write(IMetaStockPortfolioGroup* group, int index, const std::vector<PriceRec>& bars) {
    IMetaFile* file = group->Open(folder_.c_str())->OpenFile(static_cast<unsigned>(index));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Load(), 1);
    for (const PriceRec& bar : bars) ASSERT_EQ(file->AddRecord(&bar), 1);
    ASSERT_GE(file->Save(), 0);
    file->Release();
  }
  // A folder is open in one portfolio of the process at a time.
  std::vector<PriceRec> Read(int index) {
    CloseAll(group_);
    IMetaFile* file = other_->Open(folder_.c_str())->OpenFile(static_cast<unsigned>(index));
    std::vector<PriceRec> out;
    if (file == nullptr) return out;
    EXPECT_EQ(file->Load(), 1);
    for (int i = 0; i < file->GetCount(); ++i) {
      PriceRec r{};
      file->GetRecord(i, &r);
      out.push_back(r);
    }
    file->Release();
    CloseAll(other_);
    return out;
  }
  static void CloseAll(IMetaStockPortfolioGroup* group) {
    while (IMetaStockPortfolio* p = group->GetFirst()) group->Remove(p);
  }
  void Scan() {
    CloseAll(group_);
    group_->Open(folder_.c_str());
    table_.Scan(*group_);
  }
  QString Cell(int row, int column) { return table_.index(row, column).data().toString(); }
  void TickAll() { table_.SetAllTicked(true); }
  // The requests of the ticked rows as an unattended run sends them all at
  // once, each row Waiting; the unticked rows Skipped.
  std::vector<Gelvo::HistoryRequestRec> Request(bool reloadAll, int candles = 500) {
    std::vector<Gelvo::HistoryRequestRec> sent;
    HistoryRunHooks hooks;
    hooks.sendRequests = [&sent](const std::vector<Gelvo::HistoryRequestRec>& batch) {
      sent.insert(sent.end(), batch.begin(), batch.end());
    };
    hooks.nowMs = [this] { return requestClockMs_; };
    requestRun_ = std::make_unique<HistoryRun>(table_, std::move(hooks), HistoryRunLimits{100000, 1000});
    requestRun_->Begin(false);
    requestRun_->Scanned();
    requestRun_->Request(reloadAll, candles, {});
    return sent;
  }
  // Hands an answer to the run of Request(), which writes it into the
  // security of its row; false when no row has its key.
  bool WriteAnswer(const HistoryBlock& block) {
    if (table_.RowOfKey(block.userData) < 0) return false;
    EXPECT_TRUE(requestRun_ && requestRun_->InProgress()) << "only a run writes answers";
    if (requestRun_) requestRun_->OnAnswer(*group_, block, options_, {});
    return true;
  }

  QTemporaryDir dir_;
  FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  decltype(&CreateMetastockDataFile) create_ = nullptr;
  decltype(&DeleteMetastockDataFile) remove_ = nullptr;
  IMetaStockPortfolioGroup* group_ = nullptr;
  IMetaStockPortfolioGroup* other_ = nullptr;
  std::string folder_;
  HistoryTable table_;
  HistoryWriteOptions options_;
  std::unique_ptr<HistoryRun> requestRun_;
  std::int64_t requestClockMs_ = 0;  // the clock of the run of Request(), whose wait is a second
};

}  // namespace lumero
