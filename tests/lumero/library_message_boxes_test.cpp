// The program's layer for the libraries' message boxes: texts in the ANSI
// code page shown as the program's prompts on the GUI thread, always queued
// (from the GUI thread too, so the library's call returns first), one box at
// a time, never waited for by another thread; gone with the layer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <functional>
#include <thread>

#include "logic/library_message_boxes.h"
#include "pump_until.h"
#include "test_seams.h"

namespace lumero {
namespace {

// Notes the thread of each question, and runs events while it is asked, as
// a real box's own loop does; counts the questions open at one time.
class LoopingPrompt final : public IPrompt {
 public:
  Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) override {
    threads.push_back(QThread::currentThread());
    const Button answer = recorded.Ask(kind, title, text, buttons);
    ++open;
    mostOpen = std::max(mostOpen, open);
    if (whileOpen) whileOpen(text);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    --open;
    return answer;
  }
  test::RecordingPrompt recorded;
  std::vector<QThread*> threads;
  std::function<void(const QString&)> whileOpen;
  int open = 0;
  int mostOpen = 0;
};

TEST(LibraryMessageBoxes, AGuiThreadBoxIsQueuedSoTheLibrarysCallReturnsFirstWithTheTextsOfTheCodePage) {
  LoopingPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  // "Ошибка" in Windows-1251, from a buffer the library reuses once the call returns.
  std::string text = "\xCE\xF8\xE8\xE1\xEA\xE0 - -105";
  platform::show_message_box("MSFL Error", text, platform::message_box_icon::error);
  text = "overwritten";
  platform::show_message_box("MSFL Message", "Done - 2", platform::message_box_icon::information, true);
  EXPECT_TRUE(prompt.recorded.shown.empty()) << "asked inside the library's call";
  ASSERT_TRUE(test::PumpUntil([&] { return prompt.recorded.shown.size() == 2; }, 10000));
  EXPECT_EQ(prompt.recorded.shown[0].kind, IPrompt::Kind::error);
  EXPECT_EQ(prompt.recorded.shown[0].title, QStringLiteral("MSFL Error"));
  EXPECT_EQ(prompt.recorded.shown[0].text, QStringLiteral("Ошибка - -105"));
  EXPECT_EQ(prompt.recorded.shown[0].buttons, unsigned{IPrompt::Ok});
  EXPECT_EQ(prompt.recorded.shown[1].kind, IPrompt::Kind::information);
  EXPECT_EQ(prompt.recorded.shown[1].buttons, unsigned{IPrompt::Ok});
  EXPECT_EQ(prompt.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

TEST(LibraryMessageBoxes, AnotherThreadsBoxIsQueuedToTheGuiThreadAndTheOtherThreadGoesOn) {
  LoopingPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  std::thread([] {
    platform::show_message_box("A", "first", platform::message_box_icon::error);
    platform::show_message_box("B", "second", platform::message_box_icon::information);
  }).join();
  EXPECT_TRUE(prompt.recorded.shown.empty());
  ASSERT_TRUE(test::PumpUntil([&] { return prompt.recorded.shown.size() == 2; }, 10000));
  EXPECT_EQ(prompt.recorded.shown[0].text, QStringLiteral("first"));
  EXPECT_EQ(prompt.recorded.shown[1].title, QStringLiteral("B"));
  EXPECT_EQ(prompt.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

// Boxes that arrive while one is open, from its own loop or from other
// threads, wait until it is closed, and then show in the order they came.
TEST(LibraryMessageBoxes, OneBoxIsOpenAtATimeAndTheNextShowsOnceItCloses) {
  LoopingPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  prompt.whileOpen = [](const QString& text) {
    if (text != QStringLiteral("1")) return;
    platform::show_message_box("T", "2", platform::message_box_icon::error);
    std::thread([] {
      for (const char* text : {"3", "4", "5"}) platform::show_message_box("T", text, platform::message_box_icon::error);
    }).join();
  };
  platform::show_message_box("T", "1", platform::message_box_icon::error);
  std::thread([] { platform::show_message_box("T", "6", platform::message_box_icon::error); }).join();
  ASSERT_TRUE(test::PumpUntil([&] { return prompt.recorded.shown.size() == 6; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(prompt.mostOpen, 1);
  std::vector<QString> texts;
  for (const auto& shown : prompt.recorded.shown) texts.push_back(shown.text);
  EXPECT_EQ(texts, (std::vector<QString>{"1", "6", "2", "3", "4", "5"})) << "6 was queued before the first box opened";
}

TEST(LibraryMessageBoxes, TheLayerBeforeItComesBackWhenItGoesAndItsQueuedBoxesGoWithIt) {
  platform::recording_message_boxes before;
  platform::install_message_box_layer(&before);
  LoopingPrompt prompt;
  {
    LibraryMessageBoxes boxes(prompt);
    platform::show_message_box("A", "late", platform::message_box_icon::error);
    std::thread([] { platform::show_message_box("A", "late too", platform::message_box_icon::error); }).join();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompt.recorded.shown.empty()) << "a box queued to a layer that is gone is dropped";
  platform::show_message_box("B", "after", platform::message_box_icon::error);
  platform::install_message_box_layer(nullptr);
  ASSERT_EQ(before.shown().size(), 1u);
  EXPECT_EQ(before.shown()[0].text, "after");
}

}  // namespace
}  // namespace lumero
