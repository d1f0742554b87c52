#pragma once
// The program's boxes, in turn. What boxes wait for while it runs (a dialog,
// a box's answer, a turn of the program, a scan) is a frame; frames nest as
// the calls that run them do. A box belongs to the frame of the dialog it was
// asked with (its context is the dialog or lies inside it), else to the
// program's frame at the bottom; a box somebody waits for (AskAndWait) to the
// frame on top, as the frames below cannot end before the caller returns.
// Boxes of the frame on top show one at a time, in the order they came; the
// others wait until the frames above theirs end. So a dialog's own boxes show
// at once over it, the program's wait for the dialog, and no box shows beside
// another. What puts a box on screen (or records it, in tests) is a presenter.

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "logic/prompts/prompt.h"

class QEventLoop;

namespace lumero {

class IBoxPresenter {
 public:
  virtual ~IBoxPresenter() = default;
  // Shows the box and returns; answered is called once, with one of the
  // box's buttons, when the box is answered or closed (then with its escape
  // button). It may be called before Show returns. awaited: somebody waits
  // for the answer (false for a box that only tells). over: the dialog the
  // box belongs to, which owns it on screen; null: the program's.
  virtual void Show(const IPrompt::Box& box, bool awaited, const QObject* over,
                    std::function<void(IPrompt::Button)> answered) = 0;
  // Closes the boxes on screen; their answers, if still called, are ignored.
  virtual void CloseOpen() = 0;
  // Brings the dialogs given (the lowest first) and then the boxes on screen
  // to the front, the last of them active.
  virtual void Raise(const std::vector<const QObject*>& dialogs) = 0;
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

  // Runs show in its turn among the program's boxes, as a frame: a dialog
  // the program opens by itself. Nothing runs once context is gone.
  void InTurn(const QObject* context, std::function<void()> show);
  // Runs run at once as the frame of dialog: a dialog the user opened, or
  // one a box's answer opens. The dialog's own boxes show over it; the
  // program's wait for its end.
  void OpenNow(const QObject* dialog, const std::function<void()>& run);
  // A box is on screen, or a dialog or turn of the program runs.
  bool BoxOpen() const;
  // The open dialogs and the boxes on screen come to the front, the last box
  // active: the window they block is shown, or its exit asked.
  void BringToFront();
  // The program ends: the open boxes close, and nothing waiting shows or is answered.
  void Close();

 private:
  friend class PromptHold;
  struct Frame {
    unsigned id = 0;
    QPointer<const QObject> dialog;  // null: none, or gone
    bool holds = false;              // only holds the boxes back
    std::vector<unsigned> open;      // its boxes on screen
  };
  struct Turn {
    Box box;
    bool isBox = true;
    bool hasContext = false;
    QPointer<const QObject> context;
    Answered answered;
    std::function<void()> show;
    unsigned frame = 0;
  };
  // Runs a frame while it lives: boxes of the frames below wait for its end.
  class Running {
   public:
    Running(PromptService& prompt, const QObject* dialog, bool holds = false);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    PromptService& prompt_;
    unsigned id_;
    int exceptions_;  // in flight when the frame began
  };

  void Add(Turn turn);
  // The frame that a box asked with context belongs to.
  unsigned FrameOf(const QObject* context) const;
  // A turn of the frame its context belongs to.
  Turn TurnOf(const QObject* context) const;
  void Next();
  void Run(Turn turn);
  void Answer(unsigned box, const Turn& turn, Button button);

  IBoxPresenter& presenter_;
  std::vector<Frame> frames_;  // the program's first, the newest last
  std::deque<Turn> turns_;     // waiting for their turn, in the order they came
  unsigned lastFrame_ = 0;
  unsigned lastBox_ = 0;
  std::vector<unsigned> looping_;  // the frames whose turns Next is running
  bool closed_ = false;
  unsigned generation_ = 0;         // an answer after Close changes nothing
  std::vector<QEventLoop*> waits_;  // of AskAndWait, ended by Close
};

// Holds the program's boxes back while it lives (a scan that lets events through).
class PromptHold {
 public:
  explicit PromptHold(PromptService& prompt) : frame_(prompt, nullptr, true) {}

 private:
  PromptService::Running frame_;
};

}  // namespace lumero
