// The program's layer for the libraries' message boxes: texts in the ANSI
// code page shown as the program's prompts, at once on the GUI thread, queued
// from any other thread, which never waits; gone with the layer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "logic/library_message_boxes.h"
#include "pump_until.h"
#include "test_seams.h"

namespace lumero {
namespace {

// Notes the thread of each question too.
class ThreadPrompt final : public IPrompt {
 public:
  Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) override {
    threads.push_back(QThread::currentThread());
    return recorded.Ask(kind, title, text, buttons);
  }
  test::RecordingPrompt recorded;
  std::vector<QThread*> threads;
};

TEST(LibraryMessageBoxes, AGuiThreadBoxIsAskedAtOnceWithTheTextsOfTheCodePage) {
  ThreadPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  // "Ошибка" in Windows-1251.
  platform::show_message_box("MSFL Error", "\xCE\xF8\xE8\xE1\xEA\xE0 - -105", platform::message_box_icon::error);
  platform::show_message_box("MSFL Message", "Done - 2", platform::message_box_icon::information, true);
  ASSERT_EQ(prompt.recorded.shown.size(), 2u);
  EXPECT_EQ(prompt.recorded.shown[0].kind, IPrompt::Kind::error);
  EXPECT_EQ(prompt.recorded.shown[0].title, QStringLiteral("MSFL Error"));
  EXPECT_EQ(prompt.recorded.shown[0].text, QStringLiteral("Ошибка - -105"));
  EXPECT_EQ(prompt.recorded.shown[0].buttons, unsigned{IPrompt::Ok});
  EXPECT_EQ(prompt.recorded.shown[1].kind, IPrompt::Kind::information);
  EXPECT_EQ(prompt.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

TEST(LibraryMessageBoxes, AnotherThreadsBoxIsQueuedToTheGuiThreadAndTheOtherThreadGoesOn) {
  ThreadPrompt prompt;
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

TEST(LibraryMessageBoxes, TheLayerBeforeItComesBackWhenItGoesAndItsQueuedBoxesGoWithIt) {
  platform::recording_message_boxes before;
  platform::install_message_box_layer(&before);
  ThreadPrompt prompt;
  {
    LibraryMessageBoxes boxes(prompt);
    std::thread([] { platform::show_message_box("A", "late", platform::message_box_icon::error); }).join();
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
