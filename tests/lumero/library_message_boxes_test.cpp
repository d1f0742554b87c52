// The program's layer for the libraries' message boxes: texts in the ANSI
// code page told as the program's own boxes on the GUI thread, always queued
// (from the GUI thread too, so the library's call returns first), in the
// order raised, never waited for by any thread; gone with the layer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <thread>

#include "logic/libraries/library_message_boxes.h"
#include "logic/text/outside_text.h"
#include "pump_until.h"
#include "test_seams.h"

namespace lumero {
namespace {

// Notes the thread of each box told; asking is a failure: a library box is never waited for.
class TellingPrompt final : public IPrompt {
 public:
  void Ask(const Box& box, const QObject* context, Answered answered) override {
    if (answered) ADD_FAILURE() << "asked " << box.text.toStdString();
    threads.push_back(QThread::currentThread());
    recorded.Ask(box, context, std::move(answered));
    if (whileTelling) whileTelling(box.text);
  }
  Button AskAndWait(const Box& box) override {
    ADD_FAILURE() << "waited for " << box.text.toStdString();
    return Ok;
  }
  test::RecordingPrompt recorded;
  std::vector<QThread*> threads;
  std::function<void(const QString&)> whileTelling;
};

std::vector<QString> Texts(const TellingPrompt& prompt) {
  std::vector<QString> texts;
  for (const auto& told : prompt.recorded.told) texts.push_back(told.text);
  return texts;
}

TEST(LibraryMessageBoxes, AGuiThreadBoxIsQueuedSoTheLibrarysCallReturnsFirstWithTheTextsOfTheCodePage) {
  TellingPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  // "Ошибка" in Windows-1251, from a buffer the library reuses once the call returns.
  std::string text = "\xCE\xF8\xE8\xE1\xEA\xE0 - -105";
  platform::show_message_box("MSFL Error", text, platform::message_box_icon::error);
  text = "overwritten";
  platform::show_message_box("MSFL Message", "Done - 2", platform::message_box_icon::information, true);
  EXPECT_TRUE(prompt.recorded.told.empty()) << "told inside the library's call";
  ASSERT_TRUE(test::PumpUntil([&] { return prompt.recorded.told.size() == 2; }, 10000));
  EXPECT_EQ(prompt.recorded.told[0].kind, IPrompt::Kind::error);
  EXPECT_EQ(prompt.recorded.told[0].title, QStringLiteral("MSFL Error"));
  EXPECT_EQ(prompt.recorded.told[0].text, OutsideText(QStringLiteral("Ошибка - -105")));
  EXPECT_EQ(prompt.recorded.told[1].kind, IPrompt::Kind::information);
  EXPECT_EQ(prompt.recorded.told[1].title, QStringLiteral("MSFL Message"));
  EXPECT_EQ(prompt.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

TEST(LibraryMessageBoxes, AnotherThreadsBoxIsQueuedToTheGuiThreadAndTheOtherThreadGoesOn) {
  TellingPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  std::thread([] {
    platform::show_message_box("A", "first", platform::message_box_icon::error);
    platform::show_message_box("B", "second", platform::message_box_icon::information);
  }).join();
  EXPECT_TRUE(prompt.recorded.told.empty());
  ASSERT_TRUE(test::PumpUntil([&] { return prompt.recorded.told.size() == 2; }, 10000));
  EXPECT_EQ(prompt.recorded.told[0].text, OutsideText(QStringLiteral("first")));
  EXPECT_EQ(prompt.recorded.told[1].title, QStringLiteral("B"));
  EXPECT_EQ(prompt.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

// Boxes raised while one is being told, on the GUI thread or on others, are
// told after it, in the order they came.
TEST(LibraryMessageBoxes, BoxesAreToldInTheOrderTheyCame) {
  TellingPrompt prompt;
  LibraryMessageBoxes boxes(prompt);
  prompt.whileTelling = [](const QString& text) {
    if (text != OutsideText(QStringLiteral("1"))) return;
    platform::show_message_box("T", "2", platform::message_box_icon::error);
    std::thread([] {
      for (const char* text : {"3", "4", "5"}) platform::show_message_box("T", text, platform::message_box_icon::error);
    }).join();
  };
  platform::show_message_box("T", "1", platform::message_box_icon::error);
  std::thread([] { platform::show_message_box("T", "6", platform::message_box_icon::error); }).join();
  ASSERT_TRUE(test::PumpUntil([&] { return prompt.recorded.told.size() == 6; }, 10000));
  QCoreApplication::processEvents();
  std::vector<QString> told;
  for (const char* text : {"1", "6", "2", "3", "4", "5"}) told.push_back(OutsideText(QString::fromLatin1(text)));
  EXPECT_EQ(Texts(prompt), told)
      << "6 was queued before the first box was told";
}

TEST(LibraryMessageBoxes, TheLayerBeforeItComesBackWhenItGoesAndItsQueuedBoxesGoWithIt) {
  platform::recording_message_boxes before;
  platform::install_message_box_layer(&before);
  TellingPrompt prompt;
  {
    LibraryMessageBoxes boxes(prompt);
    platform::show_message_box("A", "late", platform::message_box_icon::error);
    std::thread([] { platform::show_message_box("A", "late too", platform::message_box_icon::error); }).join();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompt.recorded.told.empty()) << "a box queued to a layer that is gone is dropped";
  platform::show_message_box("B", "after", platform::message_box_icon::error);
  platform::install_message_box_layer(nullptr);
  ASSERT_EQ(before.shown().size(), 1u);
  EXPECT_EQ(before.shown()[0].text, "after");
}

}  // namespace
}  // namespace lumero
