#include "logic/prompts/prompt_service.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace lumero {

PromptService::PromptService(IBoxPresenter& presenter) : presenter_(presenter) { frames_.emplace_back(); }

PromptService::~PromptService() { Close(); }

PromptService::Running::Running(PromptService& prompt, const QObject* dialog, bool holds)
    : prompt_(prompt), id_(++prompt.lastFrame_), exceptions_(std::uncaught_exceptions()) {
  Frame frame;
  frame.id = id_;
  frame.dialog = dialog;
  frame.holds = holds;
  prompt_.frames_.push_back(std::move(frame));
}

PromptService::Running::~Running() {
  auto& frames = prompt_.frames_;
  const auto ended = std::find_if(frames.begin() + 1, frames.end(), [this](const Frame& f) { return f.id == id_; });
  if (ended == frames.end()) return;
  // What the frame leaves on screen or waiting goes on in the frame below it.
  Frame& below = *(ended - 1);
  below.open.insert(below.open.end(), ended->open.begin(), ended->open.end());
  for (Turn& turn : prompt_.turns_)
    if (turn.frame == id_) turn.frame = below.id;
  frames.erase(ended);
  // Unwinding, nothing more is started: the next box asked goes on with them.
  if (std::uncaught_exceptions() == exceptions_) prompt_.Next();
}

PromptService::Turn PromptService::TurnOf(const QObject* context) const {
  Turn turn;
  turn.hasContext = context != nullptr;
  turn.context = context;
  turn.frame = FrameOf(context);
  return turn;
}

void PromptService::Ask(const Box& box, const QObject* context, Answered answered) {
  Turn turn = TurnOf(context);
  turn.box = box;
  turn.answered = std::move(answered);
  Add(std::move(turn));
}

IPrompt::Button PromptService::AskAndWait(const Box& box) {
  if (closed_) return Escape(box.buttons);
  struct Wait {
    std::optional<Button> answer;
    QEventLoop* loop = nullptr;
  };
  auto wait = std::make_shared<Wait>();
  Turn turn;
  turn.box = box;
  // The frame on top: every frame below it waits for this call to return.
  turn.frame = frames_.back().id;
  turn.answered = [wait](Button button) {
    wait->answer = button;
    if (wait->loop != nullptr) wait->loop->quit();
  };
  Add(std::move(turn));
  if (!wait->answer && !closed_) {
    QEventLoop loop;
    wait->loop = &loop;
    waits_.push_back(&loop);
    loop.exec();
    wait->loop = nullptr;
    std::erase(waits_, &loop);
  }
  // Closed before the answer: as a box closed without one.
  return wait->answer.value_or(Escape(box.buttons));
}

void PromptService::InTurn(const QObject* context, std::function<void()> show) {
  Turn turn = TurnOf(context);
  turn.isBox = false;
  turn.show = std::move(show);
  Add(std::move(turn));
}

void PromptService::OpenNow(const QObject* dialog, const std::function<void()>& run) {
  const Running frame(*this, dialog);
  run();
}

bool PromptService::BoxOpen() const {
  return std::any_of(frames_.begin(), frames_.end(),
                     [this](const Frame& f) { return !f.open.empty() || (&f != &frames_.front() && !f.holds); });
}

void PromptService::BringToFront() {
  std::vector<const QObject*> dialogs;
  for (const Frame& frame : frames_)
    if (!frame.dialog.isNull()) dialogs.push_back(frame.dialog.data());
  presenter_.Raise(dialogs);
}

void PromptService::Close() {
  if (closed_) return;
  closed_ = true;
  turns_.clear();
  ++generation_;
  bool open = false;
  for (Frame& frame : frames_) {
    open = open || !frame.open.empty();
    frame.open.clear();
  }
  if (open) presenter_.CloseOpen();
  for (QEventLoop* loop : waits_) loop->quit();
}

void PromptService::Add(Turn turn) {
  if (closed_) return;
  turns_.push_back(std::move(turn));
  Next();
}

unsigned PromptService::FrameOf(const QObject* context) const {
  for (auto frame = frames_.rbegin(); context != nullptr && frame != frames_.rend(); ++frame) {
    if (frame->dialog.isNull()) continue;
    for (const QObject* inside = context; inside != nullptr; inside = inside->parent())
      if (inside == frame->dialog.data()) return frame->id;
  }
  return frames_.front().id;
}

void PromptService::Next() {
  // One loop a frame: a presenter that answers at once, and an answer that
  // asks again, come back here, and the loop below goes on with them. A
  // frame begun inside the loop has a loop of its own.
  const unsigned top = frames_.back().id;
  if (std::find(looping_.begin(), looping_.end(), top) != looping_.end()) return;
  looping_.push_back(top);
  const auto done = qScopeGuard([this] { looping_.pop_back(); });
  while (!closed_ && frames_.back().id == top && frames_.back().open.empty()) {
    const auto turn = std::find_if(turns_.begin(), turns_.end(), [top](const Turn& t) { return t.frame == top; });
    if (turn == turns_.end()) break;
    Turn next = std::move(*turn);
    turns_.erase(turn);
    if (next.hasContext && next.context.isNull()) continue;
    if (next.isBox && next.box.stillDue && !next.box.stillDue()) continue;
    Run(std::move(next));
  }
}

void PromptService::Run(Turn turn) {
  if (!turn.isBox) {
    const Running frame(*this, nullptr);
    turn.show();
    return;
  }
  const unsigned box = ++lastBox_;
  Frame& frame = frames_.back();  // Next runs the turns of the frame on top only
  frame.open.push_back(box);
  const QObject* over = frame.dialog.data();
  const Box shown = turn.box;
  const bool awaited = static_cast<bool>(turn.answered);
  presenter_.Show(shown, awaited, over, [this, box, generation = generation_, turn = std::move(turn)](Button button) {
    if (generation == generation_) Answer(box, turn, button);
  });
}

void PromptService::Answer(unsigned box, const Turn& turn, Button button) {
  for (Frame& frame : frames_) std::erase(frame.open, box);
  if (!turn.answered || (turn.hasContext && turn.context.isNull())) {
    Next();
    return;
  }
  // The answer is a frame: what it asks waits for its end, save what it waits for.
  const Running frame(*this, nullptr);
  turn.answered(button);
}

}  // namespace lumero
