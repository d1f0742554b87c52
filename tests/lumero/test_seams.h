#pragma once
// Test sides of Lumero's seams: prompts that record and answer from a
// script (recording_prompt.h), dialogs that return scripted choices, an
// in-memory secret store.

#include <QMap>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "forms/dialogs.h"
#include "recording_prompt.h"
#include "logic/settings/secret_store.h"

namespace lumero::test {

class ScriptedDialogs final : public IDialogs {
 public:
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) override {
    captions.push_back(caption);
    startFolders.push_back(startFolder);
    parents.push_back(parent);
    return Next();
  }
  QString ChooseFile(QWidget*, const QString& title, const QString& filter) override {
    captions.push_back(title + QLatin1Char('|') + filter);
    return Next();
  }
  std::deque<QString> choices;  // an empty choice is a cancel
  std::vector<QString> captions;
  std::vector<QString> startFolders;  // of the folder choices
  std::vector<QWidget*> parents;      // likewise

 private:
  QString Next() {
    if (choices.empty()) return {};
    QString choice = choices.front();
    choices.pop_front();
    return choice;
  }
};

class MemorySecretStore final : public ISecretStore {
 public:
  void ReadLater(const QString& key, QObject* context, Answer answered) override {
    if (holdReads) {
      held.push_back({Kind::read, key, QString(), context, std::move(answered)});
      return;
    }
    QString secret;
    const Result result = Read(key, &secret);
    answered(result, secret);
    // Past its wait, as the desktop's store does: the answer may still come.
    if (result == Result::timed_out) held.push_back({Kind::read, key, QString(), context, std::move(answered)});
  }
  void WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) override {
    ++writes;
    if (holdWrites) {
      held.push_back({Kind::write, key, secret, context, std::move(answered)});
      return;
    }
    answered(Write(key, secret), QString());
  }
  void RemoveLater(const QString& key, QObject*, Answer answered) override { answered(Remove(key), QString()); }
  Result WriteNow(const QString& key, const QString& secret, std::chrono::milliseconds most) override {
    ++writes;
    waitLimits.push_back(most);
    // A write that waits for a prompt nobody answers gives up after its wait.
    if (holdWrites) return Result::timed_out;
    return Write(key, secret);
  }

  // Answers the reads held so far as the store now stands, or all with
  // result when given. A read answered timed_out (the store's wait passed)
  // stays held: the next answer is the store's answer at last.
  void AnswerHeldReads(std::optional<Result> result = std::nullopt) { AnswerHeld(Kind::read, result); }
  // Likewise the writes held so far: with result they are not written.
  void AnswerHeldWrites(std::optional<Result> result = std::nullopt) { AnswerHeld(Kind::write, result); }
  std::size_t HeldWrites() const { return Held(Kind::write); }
  std::size_t HeldReads() const { return Held(Kind::read); }

  bool available = true;
  Result unanswered = Result::unavailable;  // what every call returns while not available (a read
                                            // answered timed_out stays held, as a late one)
  bool holdReads = false;                   // reads are answered by AnswerHeldReads only
  bool holdWrites = false;                  // writes are answered by AnswerHeldWrites only (the waiting ones time out)
  int writes = 0;                           // writes asked for, held or not
  QMap<QString, QString> secrets;
  std::vector<std::chrono::milliseconds> waitLimits;  // of the writes that wait

 private:
  enum class Kind { read, write };
  struct HeldCall {
    Kind kind;
    QString key, secret;
    QPointer<QObject> context;
    Answer answered;
  };
  std::size_t Held(Kind kind) const {
    return std::count_if(held.begin(), held.end(), [kind](const HeldCall& call) { return call.kind == kind; });
  }
  Result Write(const QString& key, const QString& secret) {
    if (!available) return unanswered;
    secrets[key] = secret;
    return Result::ok;
  }
  Result Read(const QString& key, QString* secret) {
    if (!available) return unanswered;
    if (!secrets.contains(key)) return Result::not_found;
    *secret = secrets[key];
    return Result::ok;
  }
  Result Remove(const QString& key) {
    if (!available) return unanswered;
    return secrets.remove(key) > 0 ? Result::ok : Result::not_found;
  }
  void AnswerHeld(Kind kind, std::optional<Result> result) {
    std::vector<HeldCall> calls;
    for (auto call = held.begin(); call != held.end();) {
      if (call->kind == kind) {
        calls.push_back(std::move(*call));
        call = held.erase(call);
      } else {
        ++call;
      }
    }
    std::vector<HeldCall> late;
    for (HeldCall& call : calls) {
      if (call.context.isNull()) continue;
      QString secret;
      Result answer = Result::ok;
      if (result)
        answer = *result;
      else if (call.kind == Kind::write)
        answer = Write(call.key, call.secret);
      else
        answer = Read(call.key, &secret);
      call.answered(answer, answer == Result::ok ? secret : QString());
      if (call.kind == Kind::read && answer == Result::timed_out) late.push_back(std::move(call));
    }
    for (HeldCall& call : late) held.push_back(std::move(call));
  }
  std::vector<HeldCall> held;
};

}  // namespace lumero::test
