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
#include "logic/secret_store.h"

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
  Result Write(const QString& key, const QString& secret) override {
    ++writes;
    // A write that waits for a prompt nobody answers gives up after the store's wait.
    if (holdWrites) return Result::timed_out;
    if (!available) return unanswered;
    secrets[key] = secret;
    return Result::ok;
  }
  Result Read(const QString& key, QString* secret) override {
    if (!available) return unanswered;
    if (!secrets.contains(key)) return Result::not_found;
    *secret = secrets[key];
    return Result::ok;
  }
  Result Remove(const QString& key) override {
    if (!available) return unanswered;
    return secrets.remove(key) > 0 ? Result::ok : Result::not_found;
  }
  void ReadLater(const QString& key, QObject* context, Answer answered) override {
    if (holdReads) {
      held.push_back({false, key, QString(), context, std::move(answered)});
      return;
    }
    QString secret;
    const Result result = Read(key, &secret);
    answered(result, secret);
  }
  void WriteLater(const QString& key, const QString& secret, QObject* context, Answer answered) override {
    if (holdWrites) {
      ++writes;
      held.push_back({true, key, secret, context, std::move(answered)});
      return;
    }
    answered(Write(key, secret), QString());
  }
  void LimitWait(std::chrono::milliseconds most) override { waitLimits.push_back(most); }

  // Answers the reads held so far as the store now stands, or all with
  // result when given (timed_out: a store that never answered).
  void AnswerHeldReads(std::optional<Result> result = std::nullopt) { AnswerHeld(false, result); }
  // Likewise the writes held so far: with result they are not written.
  void AnswerHeldWrites(std::optional<Result> result = std::nullopt) { AnswerHeld(true, result); }
  std::size_t HeldWrites() const {
    return std::count_if(held.begin(), held.end(), [](const HeldCall& call) { return call.write; });
  }

  bool available = true;
  Result unanswered = Result::unavailable;  // what every call returns while not available
  bool holdReads = false;                   // reads that do not wait are answered by AnswerHeldReads only
  bool holdWrites = false;                  // writes that do not wait are answered by AnswerHeldWrites only
  int writes = 0;                           // writes asked for, held or not
  QMap<QString, QString> secrets;
  std::vector<std::chrono::milliseconds> waitLimits;

 private:
  struct HeldCall {
    bool write;
    QString key, secret;
    QPointer<QObject> context;
    Answer answered;
  };
  void AnswerHeld(bool writes, std::optional<Result> result) {
    std::vector<HeldCall> calls;
    for (auto call = held.begin(); call != held.end();) {
      if (call->write == writes) {
        calls.push_back(std::move(*call));
        call = held.erase(call);
      } else {
        ++call;
      }
    }
    for (HeldCall& call : calls) {
      if (call.context.isNull()) continue;
      QString secret;
      Result answer = Result::ok;
      if (result) {
        answer = *result;
      } else if (call.write) {
        answer = available ? Result::ok : unanswered;
        if (answer == Result::ok) secrets[call.key] = call.secret;
      } else {
        answer = Read(call.key, &secret);
      }
      call.answered(answer, answer == Result::ok ? secret : QString());
    }
  }
  std::vector<HeldCall> held;
};

}  // namespace lumero::test
