#pragma once
// The main window's outside world as the window tests script it: a test
// fixture derives from WindowSeams and builds a window's services in one call.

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

}  // namespace lumero::test
