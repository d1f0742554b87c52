#pragma once
// Test sides of Lumero's seams: prompts that record and answer from a
// script, dialogs that return scripted choices, an in-memory secret store.

#include <QMap>
#include <QString>
#include <deque>
#include <vector>

#include "forms/dialogs.h"
#include "logic/prompt.h"
#include "logic/secret_store.h"

namespace lumero::test {

class RecordingPrompt final : public IPrompt {
 public:
  struct Shown {
    Kind kind;
    QString title;
    QString text;
    unsigned buttons;
  };
  Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) override {
    shown.push_back({kind, title, text, buttons});
    if (answers.empty()) return static_cast<Button>(buttons & (~buttons + 1));
    const Button answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<Shown> shown;
  std::deque<Button> answers;
};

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
  bool available = true;
  Result unanswered = Result::unavailable;  // what every call returns while not available
  QMap<QString, QString> secrets;
};

}  // namespace lumero::test
