#include "prompt_service.h"

#include <QEventLoop>
#include <optional>

namespace lumero {

PromptService::PromptService(IBoxPresenter& presenter) : presenter_(presenter) {}

PromptService::~PromptService() { Close(); }

void PromptService::Ask(const Box& box, const QObject* context, Answered answered) {
  Turn turn;
  turn.box = box;
  turn.answered = std::move(answered);
  Add(std::move(turn), context);
}

IPrompt::Button PromptService::AskAndWait(const Box& box) {
  if (closed_) return Escape(box.buttons);
  // At once, whatever is open: the turn of what is open may be under this
  // call, and would never end while it waits.
  struct Wait {
    std::optional<Button> answer;
    QEventLoop* loop = nullptr;
  };
  auto wait = std::make_shared<Wait>();
  QEventLoop loop;
  wait->loop = &loop;
  waits_.push_back(&loop);
  ++waitedFor_;
  presenter_.Show(box, true, [wait](Button button) {
    wait->answer = button;
    if (wait->loop != nullptr) wait->loop->quit();
  });
  if (!wait->answer && !closed_) loop.exec();
  wait->loop = nullptr;
  --waitedFor_;
  std::erase(waits_, &loop);
  // Closed before the answer: as a box closed without one.
  const Button answer = wait->answer.value_or(Escape(box.buttons));
  Next();
  return answer;
}

void PromptService::OpenNow(const std::function<void()>& dialog) {
  struct Open {
    explicit Open(PromptService& prompt) : prompt_(prompt) { ++prompt_.dialogs_; }
    ~Open() {
      --prompt_.dialogs_;
      prompt_.Next();
    }
    PromptService& prompt_;
  } open(*this);
  dialog();
}

void PromptService::InTurn(const QObject* context, std::function<void()> show) {
  Turn turn;
  turn.isBox = false;
  turn.show = std::move(show);
  Add(std::move(turn), context);
}

void PromptService::Hold(bool hold) {
  held_ += hold ? 1 : -1;
  if (held_ < 0) held_ = 0;
  Next();
}

void PromptService::Close() {
  if (closed_) return;
  closed_ = true;
  turns_.clear();
  ++generation_;
  if (open_ || waitedFor_ > 0) presenter_.CloseOpen();
  open_ = false;
  for (QEventLoop* loop : waits_) loop->quit();
}

void PromptService::Add(Turn turn, const QObject* context) {
  if (closed_) return;
  turn.hasContext = context != nullptr;
  turn.context = context;
  turns_.push_back(std::move(turn));
  Next();
}

void PromptService::Next() {
  // A presenter that answers at once, and a turn that asks again, come back
  // here: the loop below goes on with them.
  if (inNext_) return;
  inNext_ = true;
  while (!BoxOpen() && held_ == 0 && !closed_ && !turns_.empty()) {
    Turn turn = std::move(turns_.front());
    turns_.pop_front();
    if (turn.hasContext && turn.context.isNull()) continue;
    if (turn.isBox && turn.box.stillDue && !turn.box.stillDue()) continue;
    Run(std::move(turn));
  }
  inNext_ = false;
}

void PromptService::Run(Turn turn) {
  open_ = true;
  if (!turn.isBox) {
    turn.show();
    if (!closed_) open_ = false;
    return;
  }
  const unsigned generation = ++generation_;
  const Box box = turn.box;
  const bool awaited = static_cast<bool>(turn.answered);
  presenter_.Show(box, awaited, [this, generation, turn = std::move(turn)](Button button) mutable {
    if (generation != generation_) return;
    if (turn.answered && (!turn.hasContext || !turn.context.isNull())) turn.answered(button);
    // A turn that closed the service (the program ends) leaves it closed.
    if (generation != generation_) return;
    open_ = false;
    Next();
  });
}

}  // namespace lumero
