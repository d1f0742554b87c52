#pragma once
// Test sides of Lumero's seams: prompts that record and answer from a
// script (recording_prompt.h), dialogs that return scripted choices, an
// in-memory secret store.

#include <QMap>
#include <QPointer>
#include <QString>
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
  void ReadLater(const QString& key, QObject* context, ReadAnswer answered) override {
    if (holdReads) {
      held.push_back({key, context, std::move(answered)});
      return;
    }
    QString secret;
    const Result result = Read(key, &secret);
    answered(result, secret);
  }
  void LimitWait(std::chrono::milliseconds most) override { waitLimits.push_back(most); }

  // Answers the reads held so far as the store now stands, or all with
  // result when given (timed_out: a store that never answered).
  void AnswerHeldReads(std::optional<Result> result = std::nullopt) {
    std::vector<HeldRead> reads;
    reads.swap(held);
    for (HeldRead& read : reads) {
      if (read.context.isNull()) continue;
      QString secret;
      const Result answer = result ? *result : Read(read.key, &secret);
      read.answered(answer, answer == Result::ok ? secret : QString());
    }
  }

  bool available = true;
  Result unanswered = Result::unavailable;  // what every call returns while not available
  bool holdReads = false;                   // reads that do not wait are answered by AnswerHeldReads only
  QMap<QString, QString> secrets;
  std::vector<std::chrono::milliseconds> waitLimits;

 private:
  struct HeldRead {
    QString key;
    QPointer<QObject> context;
    ReadAnswer answered;
  };
  std::vector<HeldRead> held;
};

}  // namespace lumero::test
