#pragma once
// The main window's outside world as the window tests script it: a test
// fixture derives from WindowSeams and builds a window's services in one call.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/main_form.h"
#include "main_window_fakes.h"
#include "test_seams.h"

namespace lumero::test {

class WindowSeams {
 protected:
  // Services of a window whose libraries come through loader; the news page
  // is not fetched unless a test asks for it.
  MainWindowServices Services(ILibraryLoader& loader, std::string settingsPath, std::string programFolder) {
    MainWindowServices services;
    services.prompt = &prompt_;
    services.dialogs = &dialogs_;
    services.loader = &loader;
    services.processes = &processes_;
    services.shell = &shell_;
    services.secrets = &secrets_;
    services.settingsPath = std::move(settingsPath);
    services.programFolder = std::move(programFolder);
    services.loadNews = false;
    return services;
  }

  // The texts of the boxes shown so far, asked or told, in the order they showed.
  std::vector<QString> Texts() {
    std::vector<QString> texts;
    for (const auto& shown : prompt_.boxes().boxes) texts.push_back(shown.text);
    return texts;
  }
  // The texts of the boxes told so far, which wait for no answer.
  std::vector<QString> Told() const {
    std::vector<QString> texts;
    for (const auto& told : prompt_.told) texts.push_back(told.text);
    return texts;
  }

  RecordingPrompt prompt_;
  ScriptedDialogs dialogs_;
  MemorySecretStore secrets_;
  RecordingShell shell_;
  FakeProcesses processes_;
};

// A window's folder (its settings file, and servers.xml with one server) and
// fake libraries, for tests that make one window at a time.
class FakeWindowWorld : protected WindowSeams {
 protected:
  FakeWindowWorld() {
    FakeLibraries::Current() = &libraries_;
    libraries_.feeder = &feeder_;
    libraries_.group = &group_;
    loader_.AddBoth();
    std::ofstream(folder_ + "servers.xml") << "<list><s>http://a</s></list>";
  }
  ~FakeWindowWorld() { FakeLibraries::Current() = nullptr; }

  void WriteSettings(const std::string& body) {
    std::ofstream(settingsPath_) << "<?xml version=\"1.0\"?>\n<SETTINGS>" << body << "</SETTINGS>\n";
  }
  // The window made as the program makes it; secrets: in place of the in-memory store.
  std::unique_ptr<TfrmMain> Make(ISecretStore* secrets = nullptr) {
    MainWindowServices services = Services(loader_, settingsPath_, folder_);
    if (secrets != nullptr) services.secrets = secrets;
    auto window = std::make_unique<TfrmMain>(services);
    window->FormCreate();
    return window;
  }
  // The passwords Gelvo was given, in order.
  std::vector<std::string> Logins() const {
    std::vector<std::string> logins;
    for (const std::string& call : libraries_.gelvo.calls)
      if (call.rfind("SetPassword", 0) == 0) logins.push_back(call);
    return logins;
  }

  QTemporaryDir dir_;
  std::string folder_ = dir_.path().toStdString() + "/";
  std::string settingsPath_ = folder_ + "lumero.cfg";
  FakeLibraries libraries_;
  Journal journal_;
  RecordingFeeder feeder_{journal_, settingsPath_};
  EmptyGroup group_;
  FakeLoader loader_;
};

// Acts on the modal form of that class once it shows; after ten seconds
// without it, whatever modal dialog shows is closed as a failure.
template <class Form>
void WhenShown(std::function<void(Form&)> act, int triesLeft = 1000) {
  QTimer::singleShot(10, [act, triesLeft] {
    if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget())) {
      act(*form);
    } else if (triesLeft > 0) {
      WhenShown<Form>(act, triesLeft - 1);
    } else {
      ADD_FAILURE() << "the expected form did not show";
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->done(2);
    }
  });
}

// Answers the real message boxes that open while it lives, from whatever
// event loop runs: each box is noted when it first shows (title, text,
// owner, stay-on-top, place on the screen) and answered with the button given for its text (else
// its escape button) once it has been open for holdMs.
class BoxAnswerer {
 public:
  struct Box {
    QString title, text;
    QWidget* owner = nullptr;
    bool staysOnTop = false;
    QRect geometry;
  };

  BoxAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  std::map<QString, QMessageBox::StandardButton> answers;  // by text
  std::function<void(const Box&)> onShown;                // runs soon after, inside the box's own loop
  int holdMs = 0;
  std::vector<Box> boxes;  // in the order they showed
  int mostOpen = 0;        // the most boxes on screen at one time

  std::vector<QString> Texts() const {
    std::vector<QString> texts;
    for (const Box& box : boxes) texts.push_back(box.text);
    return texts;
  }
  static int Open() { return static_cast<int>(OpenBoxes().size()); }

 private:
  static std::vector<QMessageBox*> OpenBoxes() {
    std::vector<QMessageBox*> open;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) open.push_back(box);
    return open;
  }
  void Poll() {
    const std::vector<QMessageBox*> open = OpenBoxes();
    mostOpen = std::max(mostOpen, static_cast<int>(open.size()));
    for (QMessageBox* box : open) {
      auto seen = std::find_if(seen_.begin(), seen_.end(), [box](const auto& s) { return s.first == box; });
      if (seen == seen_.end()) {
        QElapsedTimer since;
        since.start();
        seen_.push_back({QPointer<QMessageBox>(box), since});
        boxes.push_back({box->windowTitle(), box->text(), box->parentWidget(),
                         box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), box->frameGeometry()});
        // Apart from this timer's own call, so that a box the hook opens is still answered.
        if (onShown) QTimer::singleShot(0, &timer_, [this, shown = boxes.back()] { onShown(shown); });
        continue;
      }
      if (seen->second.elapsed() < holdMs) continue;
      const auto answer = answers.find(box->text());
      QAbstractButton* button = answer != answers.end() ? box->button(answer->second) : box->escapeButton();
      if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().front();
      seen_.erase(seen);
      if (button != nullptr) button->click();
      return;
    }
  }

  QTimer timer_;
  std::vector<std::pair<QPointer<QMessageBox>, QElapsedTimer>> seen_;
};

}  // namespace lumero::test
