// The boxes libQuillon.so raises, shown as the program's own while the
// program installs its layer: the window turns the library's own boxes off
// and tells a failed "Create MetaStock Datafile" itself; with them on, a box
// shows once the library's call has returned, a box raised on another thread
// reaches the GUI thread without that thread waiting for it, and the boxes
// show one at a time, waiting for no answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <fstream>
#include <thread>
#include <vector>

#include "forms/data_file_forms.h"
#include "forms/desktop_prompt.h"
#include "forms/main_form.h"
#include "logic/libraries/library_message_boxes.h"
#include "logic/text/outside_text.h"
#include "pump_until.h"
#include "quillon/exports.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

class LibraryBoxes : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    test::FakeLibraries::Current() = &libraries_;
    folder_ = dir_.path().toStdString() + "/";
    data_ = folder_ + "data";
    std::ofstream(folder_ + "lumero.cfg") << "<SETTINGS><lbMetatockDataDir_Count>1</lbMetatockDataDir_Count>"
                                             "<lbMetatockDataDir_Item0>"
                                          << data_ << "</lbMetatockDataDir_Item0></SETTINGS>";
    window_ = std::make_unique<TfrmMain>(Services(loader_, folder_ + "lumero.cfg", folder_));
    window_->FormCreate();
  }
  void TearDown() override {
    prompt_.answers = {IPrompt::Yes};
    window_->close();
    window_.reset();
    test::FakeLibraries::Current() = nullptr;
  }
  // The library's own boxes, which the window turned off.
  void LibraryBoxesOn() {
    auto setGui = reinterpret_cast<decltype(&SetGUI)>(loader_.Symbol(loader_.Load(kQuillonLibrary), "SetGUI"));
    ASSERT_NE(setGui, nullptr);
    setGui(1);
  }
  // The create-file form filled and confirmed for that symbol.
  void Create(const QString& symbol) {
    test::WhenShown<TfrmCreateMSFile>([](TfrmCreateMSFile& form) {
      form.ui.txtName->setText(QStringLiteral("Sber"));
      form.ui.cbxPeriodicy->setCurrentIndex(1);
      form.ui.cmdOk->click();
    });
    window_->CreateMSDataFile(symbol);
  }

  QTemporaryDir dir_;
  std::string folder_, data_;
  test::FakeLibraries libraries_;
  test::HalfRealLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  std::unique_ptr<TfrmMain> window_;
};

TEST_F(LibraryBoxes, AFailedCreateShowsTheLibrarysReasonInTheProgramsOwnBox) {
  LibraryMessageBoxes boxes(prompt_);
  Create(QStringLiteral("SBER"));
  ASSERT_EQ(prompt_.boxes().boxes.size(), 1u);
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("MetaStock Data File has been successfully created!"));

  Create(QStringLiteral("SBER"));
  ASSERT_EQ(prompt_.boxes().boxes.size(), 2u);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(prompt_.boxes().boxes.size(), 2u) << "the library's own box is off";
  EXPECT_EQ(prompt_.boxes().boxes[1].kind, IPrompt::Kind::error);
  EXPECT_EQ(prompt_.boxes().boxes[1].title, QStringLiteral("Create Metastock File Failed"));
  EXPECT_EQ(prompt_.boxes().boxes[1].text, OutsideText(QStringLiteral("Such security always exists. Symbol=SBER ")));
  EXPECT_EQ(prompt_.boxes().boxes[1].buttons, unsigned{IPrompt::Ok});
}

TEST_F(LibraryBoxes, ABoxRaisedOnAnotherThreadIsQueuedToTheGuiThreadWhichTheThreadNeverWaitsFor) {
  LibraryMessageBoxes boxes(prompt_);
  LibraryBoxesOn();
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "CreateMetastockDataFile"));
  ASSERT_NE(create, nullptr);
  ASSERT_EQ(create(data_.c_str(), "Sber", "SBER", 'D', 0), 1);
  int result = -1;
  // Joined with no event of the GUI thread run meanwhile: a thread that waited for it would never end.
  std::thread([&] { result = create(data_.c_str(), "Sber", "SBER", 'D', 0); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(prompt_.told.empty()) << "not told on the library's thread";
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 10000));
  EXPECT_TRUE(prompt_.shown.empty()) << "told, never asked";
  EXPECT_EQ(prompt_.told[0].title, QStringLiteral("Create Metastock File Failed"));
  EXPECT_EQ(prompt_.told[0].text, OutsideText(QStringLiteral("Such security always exists. Symbol=SBER ")));
}

// Real boxes: each shows once the library's call has returned (the folder
// the call used is free again), and those raised meanwhile wait their turn.
TEST_F(LibraryBoxes, EachBoxShowsAfterTheLibrarysCallHasReturnedAndOneAtATime) {
  DesktopPrompt desktop;
  LibraryMessageBoxes boxes(desktop);
  LibraryBoxesOn();
  void* quillon = loader_.Load(kQuillonLibrary);
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(quillon, "CreateMetastockDataFile"));
  auto newGroup =
      reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(loader_.Symbol(quillon, "NewMetaStockPortfolioGroup"));
  ASSERT_TRUE(create && newGroup);
  ASSERT_EQ(create(data_.c_str(), "Sber", "SBER", 'D', 0), 1);
  IMetaStockPortfolioGroup* group = newGroup();

  test::BoxAnswerer answerer;
  answerer.holdMs = 50;
  bool returned = false;
  std::vector<int> securities;  // in the folder, opened while each box shows
  const QString failed = OutsideText(QStringLiteral("Such security always exists. Symbol=SBER "));
  answerer.onShown = [&](const test::BoxAnswerer::Box& box) {
    if (box.text != failed) return;
    EXPECT_TRUE(returned) << "the box opened inside the library's call";
    IMetaStockPortfolio* portfolio = group->Open(data_.c_str());
    securities.push_back(portfolio->GetCount());
    group->Remove(portfolio);
  };
  EXPECT_EQ(create(data_.c_str(), "Sber", "SBER", 'D', 0), 0);
  returned = true;
  std::thread([&] {
    for (int i = 0; i < 5; ++i) create(data_.c_str(), "Sber", "SBER", 'D', 0);
  }).join();
  ASSERT_TRUE(test::PumpUntil([&] { return answerer.boxes.size() >= 6 && test::BoxAnswerer::Open() == 0; }, 30000));
  EXPECT_EQ(answerer.mostOpen, 1);
  EXPECT_EQ(securities, std::vector<int>(6, 1));
  ASSERT_EQ(answerer.boxes.size(), 6u);
  for (const test::BoxAnswerer::Box& box : answerer.boxes) {
    EXPECT_EQ(box.title, QStringLiteral("Create Metastock File Failed"));
    EXPECT_EQ(box.text, failed);
  }
  group->Release();
}

TEST_F(LibraryBoxes, OnceTheProgramsLayerIsGoneALibraryBoxNoLongerReachesIt) {
  { LibraryMessageBoxes gone(prompt_); }
  LibraryBoxesOn();
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "CreateMetastockDataFile"));
  ASSERT_EQ(create(data_.c_str(), "Sber", "SBER", 'D', 0), 1);
  ASSERT_EQ(create(data_.c_str(), "Sber", "SBER", 'D', 0), 0);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(prompt_.told.empty()) << "the failure went to standard error only";
  EXPECT_TRUE(prompt_.shown.empty());
}

}  // namespace
}  // namespace lumero
