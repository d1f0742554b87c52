// The program's boxes in turn: one at a time, in the order asked, none while
// held back, dialogs in their turn among them, a dialog's own boxes over it,
// answers only while their context lives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <stdexcept>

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

// A caller that waits for its answer (a start-up question, an exception's
// box) waits for the box on screen, never beside it, and events run until it
// is answered. What is asked meanwhile comes after it.
TEST_F(PromptServiceTest, AskAndWaitWaitsForTheBoxOnScreenWhileEventsRun) {
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "before");
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (ticks == 3) {
      EXPECT_EQ(Shown(), QStringList{"before"}) << "not beside the box on screen";
      prompt_.Tell(IPrompt::Kind::warning, "Lumero", "after");
      Answer(IPrompt::Ok);
    }
    if (ticks == 6) Answer(IPrompt::No);
  });
  tick.start(1);
  EXPECT_EQ(prompt_.AskAndWait(IPrompt::Kind::question, "Q", "wait?", IPrompt::Yes | IPrompt::No), IPrompt::No);
  EXPECT_GE(ticks, 6);
  EXPECT_EQ(Shown(), (QStringList{"before", "wait?", "after"}));
}

// A caller that waits inside a frame (a dialog's run, a box's answer, a
// scan) has its box shown at once over that frame: the frame ends only when
// the caller returns.
TEST_F(PromptServiceTest, AskAndWaitInsideADialogAnAnswerOrAScanShowsAtOnce) {
  QObject dialog;
  const auto waitFor = [this](const char* text) {
    QTimer::singleShot(0, [this] { Answer(IPrompt::Yes); });
    EXPECT_EQ(prompt_.AskAndWait(IPrompt::Kind::question, "Q", text, IPrompt::Yes | IPrompt::No), IPrompt::Yes);
  };
  prompt_.OpenNow(&dialog, [&] { waitFor("in the dialog"); });
  prompt_.Ask(IPrompt::Kind::question, "Q", "asked", IPrompt::Yes | IPrompt::No, nullptr,
              [&](IPrompt::Button) { waitFor("in the answer"); });
  Answer(IPrompt::Yes);
  {
    PromptHold scan(prompt_);
    waitFor("in the scan");
  }
  EXPECT_EQ(Shown(), (QStringList{"in the dialog", "asked", "in the answer", "in the scan"}));
  EXPECT_FALSE(prompt_.BoxOpen());
}

// A dialog's own boxes (asked with the dialog, or a control of it, as their
// context) show at once over it, one at a time; the program's boxes, and
// those of a dialog under another one, wait for the dialogs above them.
TEST_F(PromptServiceTest, ADialogsOwnBoxesShowOverItAndTheProgramsWaitForItsEnd) {
  QObject search, create;
  QObject searchButton(&search);
  const auto over = [this] {
    std::vector<const QObject*> owners;
    for (const auto& box : prompt_.boxes().boxes) owners.push_back(box.over);
    return owners;
  };
  prompt_.OpenNow(&search, [&] {
    prompt_.Tell(IPrompt::Kind::warning, "Lumero", "program's");
    prompt_.Tell(&searchButton, IPrompt::Kind::information, "Lumero", "too short");
    prompt_.Tell(&search, IPrompt::Kind::information, "Lumero", "too short again");
    EXPECT_EQ(Shown(), QStringList{"too short"}) << "at once, and one at a time";
    Answer(IPrompt::Ok);
    EXPECT_EQ(Shown(), (QStringList{"too short", "too short again"}));
    Answer(IPrompt::Ok);
    prompt_.OpenNow(&create, [&] {
      prompt_.Tell(&search, IPrompt::Kind::information, "Lumero", "search's, late");
      EXPECT_EQ(Shown().size(), 2) << "not over the dialog above its own";
    });
    EXPECT_EQ(Shown().back(), "search's, late") << "once the dialog above it ended";
    Answer(IPrompt::Ok);
    prompt_.Tell(&search, IPrompt::Kind::information, "Lumero", "created");
    Answer(IPrompt::Ok);
  });
  EXPECT_EQ(Shown(), (QStringList{"too short", "too short again", "search's, late", "created", "program's"}));
  EXPECT_EQ(over(), (std::vector<const QObject*>{&search, &search, &search, &search, nullptr}));
  Answer(IPrompt::Ok);
  EXPECT_FALSE(prompt_.BoxOpen());
}

// What shows the window again brings the dialogs it has open, lowest first,
// to the front (the presenter adds the boxes over them).
TEST_F(PromptServiceTest, BringToFrontRaisesTheOpenDialogsInTheOrderTheyOpened) {
  QObject search, create;
  prompt_.OpenNow(&search, [&] {
    const PromptHold scan(prompt_);
    prompt_.OpenNow(&create, [&] { prompt_.BringToFront(); });
  });
  prompt_.BringToFront();
  EXPECT_EQ(prompt_.boxes().raised, (std::vector<std::vector<const QObject*>>{{&search, &create}, {}}));
}

// An answer that throws (the exception is shown and the program goes on)
// leaves nothing stuck: the next box still shows.
TEST_F(PromptServiceTest, AnAnswerThatThrowsLeavesTheBoxesGoingOn) {
  prompt_.Ask(IPrompt::Kind::question, "Q", "throws", IPrompt::Yes | IPrompt::No, nullptr,
              [](IPrompt::Button) { throw std::runtime_error("disk full"); });
  prompt_.Tell(IPrompt::Kind::warning, "Lumero", "waiting");
  EXPECT_THROW(Answer(IPrompt::Yes), std::runtime_error);
  EXPECT_EQ(Shown(), QStringList{"throws"}) << "nothing starts while unwinding";
  prompt_.Tell(IPrompt::Kind::error, "Lumero", "disk full");
  EXPECT_EQ(Shown(), (QStringList{"throws", "waiting"}));
  Answer(IPrompt::Ok);
  EXPECT_EQ(Shown(), (QStringList{"throws", "waiting", "disk full"}));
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
  EXPECT_EQ(Shown(), QStringList{"open"});
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace lumero
