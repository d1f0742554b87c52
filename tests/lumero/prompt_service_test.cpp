// The program's boxes in turn: one at a time, in the order asked, none while
// held back, dialogs in their turn among them, answers only while their
// context lives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include "recording_prompt.h"

namespace lumero {
namespace {

using test::RecordingPrompt;

class PromptServiceTest : public ::testing::Test {
 protected:
  PromptServiceTest() { prompt_.boxes().hold = true; }

  // The texts of the boxes shown so far, in the order they showed.
  QStringList Shown() const {
    QStringList texts;
    for (const auto& box : const_cast<RecordingPrompt&>(prompt_).boxes().boxes) texts << box.text;
    return texts;
  }
  void Answer(IPrompt::Button answer) { prompt_.boxes().AnswerOpen(answer); }

  RecordingPrompt prompt_;
  std::vector<QString> events_;
};

TEST_F(PromptServiceTest, BoxesShowOneAtATimeInTheOrderAskedAndToldAndEachAnswerRunsBeforeTheNext) {
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "notice");
  prompt_.Ask(IPrompt::Kind::question, "News", "news?", IPrompt::Yes | IPrompt::No, nullptr,
              [this](IPrompt::Button answer) {
                events_.push_back(answer == IPrompt::Yes ? "news yes" : "news no");
                // Asked from inside an answer: after what waits already.
                prompt_.Tell(IPrompt::Kind::information, "Lumero", "after");
              });
  prompt_.Ask(IPrompt::Kind::question, "Question", "folder?", IPrompt::Yes | IPrompt::No, nullptr,
              [this](IPrompt::Button) { events_.push_back("folder"); });
  EXPECT_EQ(Shown(), QStringList{"notice"});
  EXPECT_TRUE(prompt_.BoxOpen());
  Answer(IPrompt::Ok);
  EXPECT_EQ(Shown(), (QStringList{"notice", "news?"}));
  Answer(IPrompt::Yes);
  EXPECT_EQ(events_, std::vector<QString>{"news yes"});
  EXPECT_EQ(Shown(), (QStringList{"notice", "news?", "folder?"}));
  Answer(IPrompt::No);
  EXPECT_EQ(Shown(), (QStringList{"notice", "news?", "folder?", "after"}));
  Answer(IPrompt::Ok);
  EXPECT_FALSE(prompt_.BoxOpen());
  EXPECT_EQ(events_, (std::vector<QString>{"news yes", "folder"}));
}

// A dialog the program opens by itself takes its turn as a box does: after
// the box on screen, and boxes asked while it is open wait for its end.
TEST_F(PromptServiceTest, ADialogWaitsForTheBoxOnScreenAndBoxesWaitForTheDialog) {
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "first");
  prompt_.InTurn(nullptr, [this] {
    events_.push_back("dialog");
    EXPECT_TRUE(prompt_.BoxOpen());
    prompt_.Tell(IPrompt::Kind::warning, "Lumero", "during");
    EXPECT_EQ(Shown(), QStringList{"first"}) << "not over the dialog";
  });
  EXPECT_TRUE(events_.empty());
  Answer(IPrompt::Ok);
  EXPECT_EQ(events_, std::vector<QString>{"dialog"});
  EXPECT_EQ(Shown(), (QStringList{"first", "during"}));
}

TEST_F(PromptServiceTest, HeldBoxesWaitAndTheOneOnScreenStays) {
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "open");
  {
    PromptHold hold(prompt_);
    prompt_.Tell(IPrompt::Kind::warning, "Lumero", "held");
    Answer(IPrompt::Ok);
    EXPECT_EQ(Shown(), QStringList{"open"});
    EXPECT_FALSE(prompt_.BoxOpen());
    {
      PromptHold again(prompt_);
    }
    EXPECT_EQ(Shown(), QStringList{"open"}) << "held until the last hold ends";
  }
  EXPECT_EQ(Shown(), (QStringList{"open", "held"}));
}

TEST_F(PromptServiceTest, ABoxWhoseContextIsGoneNeitherShowsNorAnswers) {
  auto gone = std::make_unique<QObject>();
  auto stays = std::make_unique<QObject>();
  prompt_.Ask(IPrompt::Kind::question, "Q", "open", IPrompt::Yes | IPrompt::No, gone.get(),
              [this](IPrompt::Button) { events_.push_back("open answered"); });
  prompt_.Ask(IPrompt::Kind::question, "Q", "waiting", IPrompt::Yes | IPrompt::No, gone.get(),
              [this](IPrompt::Button) { events_.push_back("waiting answered"); });
  prompt_.InTurn(gone.get(), [this] { events_.push_back("dialog"); });
  prompt_.Ask(IPrompt::Kind::question, "Q", "other", IPrompt::Yes | IPrompt::No, stays.get(),
              [this](IPrompt::Button) { events_.push_back("other answered"); });
  gone.reset();
  Answer(IPrompt::Yes);
  EXPECT_EQ(Shown(), (QStringList{"open", "other"}));
  Answer(IPrompt::No);
  EXPECT_EQ(events_, std::vector<QString>{"other answered"});
}

// A caller that waits for its answer is never left behind a box or dialog
// whose end may be under its own call: its box shows at once, and events run
// until it is answered. What waits for its turn waits for both.
TEST_F(PromptServiceTest, AskAndWaitShowsAtOnceAndLetsEventsRunUntilItsBoxIsAnswered) {
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "before");
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (++ticks == 3) {
      prompt_.Tell(IPrompt::Kind::warning, "Lumero", "after");
      Answer(IPrompt::No);
    }
  });
  tick.start(1);
  EXPECT_EQ(prompt_.AskAndWait(IPrompt::Kind::question, "Q", "wait?", IPrompt::Yes | IPrompt::No), IPrompt::No);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(Shown(), (QStringList{"before", "wait?"}));
  Answer(IPrompt::Ok);
  EXPECT_EQ(Shown(), (QStringList{"before", "wait?", "after"}));
}

TEST_F(PromptServiceTest, BoxesWaitForADialogTheUserOpened) {
  prompt_.OpenNow([this] {
    EXPECT_TRUE(prompt_.BoxOpen());
    prompt_.Tell(IPrompt::Kind::warning, "Lumero", "during");
    prompt_.OpenNow([this] { prompt_.Tell(IPrompt::Kind::warning, "Lumero", "nested"); });
    EXPECT_TRUE(Shown().isEmpty()) << "not over the dialog";
  });
  EXPECT_EQ(Shown(), QStringList{"during"});
  Answer(IPrompt::Ok);
  EXPECT_EQ(Shown(), (QStringList{"during", "nested"}));
}

TEST_F(PromptServiceTest, CloseDropsWhatWaitsAndEndsAWait) {
  prompt_.Ask(IPrompt::Kind::question, "Q", "open", IPrompt::Yes | IPrompt::No, nullptr,
              [this](IPrompt::Button) { events_.push_back("answered"); });
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "waiting");
  QTimer::singleShot(5, [this] { prompt_.Close(); });
  EXPECT_EQ(prompt_.AskAndWait(IPrompt::Kind::question, "Q", "wait?", IPrompt::Yes | IPrompt::No), IPrompt::No)
      << "as closed without an answer";
  Answer(IPrompt::Yes);
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "after");
  EXPECT_EQ(Shown(), (QStringList{"open", "wait?"}));
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace lumero
