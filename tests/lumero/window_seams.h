#pragma once
// The main window's outside world as the window tests script it: a test
// fixture derives from WindowSeams and builds a window's services in one call.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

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

  RecordingPrompt prompt_;
  ScriptedDialogs dialogs_;
  MemorySecretStore secrets_;
  RecordingShell shell_;
  FakeProcesses processes_;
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

}  // namespace lumero::test
