#pragma once
// The program's boxes, in turn: every box asked or told, and every dialog the
// program opens by itself, waits until no box of the program is open and the
// boxes are not held back, then shows; one at a time, in the order they came.
// What puts a box on screen (or records it, in tests) is a presenter.

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "prompt.h"

class QEventLoop;

namespace lumero {

class IBoxPresenter {
 public:
  virtual ~IBoxPresenter() = default;
  // Shows the box and returns; answered is called once, with one of the
  // box's buttons, when the box is answered or closed (then with its escape
  // button). It may be called before Show returns. awaited: somebody waits
  // for the answer (false for a box that only tells).
  virtual void Show(const IPrompt::Box& box, bool awaited, std::function<void(IPrompt::Button)> answered) = 0;
  // Closes the box on screen; its answer, if still called, is ignored.
  virtual void CloseOpen() = 0;
};

class PromptService : public IPrompt {
 public:
  explicit PromptService(IBoxPresenter& presenter);
  ~PromptService() override;
  PromptService(const PromptService&) = delete;
  PromptService& operator=(const PromptService&) = delete;

  using IPrompt::Ask;
  using IPrompt::AskAndWait;
  void Ask(const Box& box, const QObject* context, Answered answered) override;
  Button AskAndWait(const Box& box) override;

  // Runs show in its turn, as a box: a dialog the program opens by itself.
  // The turn lasts until show returns; nothing runs once context is gone.
  void InTurn(const QObject* context, std::function<void()> show);
  // Runs dialog at once: a dialog the user opened. Boxes wait for its end.
  void OpenNow(const std::function<void()>& dialog);
  // A box or dialog of the program is open, or a turn runs.
  bool BoxOpen() const { return open_ || dialogs_ > 0 || waitedFor_ > 0; }
  // While held, no box or turn starts (one open stays); each Hold(true) is
  // ended by one Hold(false).
  void Hold(bool hold);
  // The program ends: the open box closes, and nothing waiting shows or is answered.
  void Close();

 private:
  struct Turn {
    Box box;
    bool isBox = true;
    bool hasContext = false;
    QPointer<const QObject> context;
    Answered answered;
    std::function<void()> show;
  };
  void Add(Turn turn, const QObject* context);
  void Next();
  void Run(Turn turn);

  IBoxPresenter& presenter_;
  std::deque<Turn> turns_;  // waiting for their turn
  bool open_ = false;
  int held_ = 0;
  int dialogs_ = 0;  // of OpenNow
  int waitedFor_ = 0;  // boxes of AskAndWait on screen
  bool inNext_ = false;
  bool closed_ = false;
  unsigned generation_ = 0;         // of the open box: an answer after Close changes nothing
  std::vector<QEventLoop*> waits_;  // of AskAndWait, ended by Close
};

// Holds the boxes back while it lives.
class PromptHold {
 public:
  explicit PromptHold(PromptService& prompt) : prompt_(prompt) { prompt_.Hold(true); }
  ~PromptHold() { prompt_.Hold(false); }
  PromptHold(const PromptHold&) = delete;
  PromptHold& operator=(const PromptHold&) = delete;

 private:
  PromptService& prompt_;
};

}  // namespace lumero
