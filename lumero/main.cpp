// Lumero's entry: lumero [settings-file]. The splash checks for another copy
// and the update library; only when it closes with OK are the forms made
// and the main window run.
#include <QApplication>
#include <QLocale>
#include <QScopeGuard>

#include "forms/desktop_launcher.h"
#include "forms/desktop_prompt.h"
#include "forms/dialogs.h"
#include "forms/guarded_application.h"
#include "forms/main_form.h"
#include "forms/main_loop.h"
#include "forms/qt_translations.h"
#include "forms/small_forms.h"
#include "forms/startup_form.h"
#include "logic/system/end_signals.h"
#include "logic/libraries/library_loader.h"
#include "logic/libraries/library_message_boxes.h"
#include "logic/system/module_path.h"
#include "logic/system/process_list.h"
#include "logic/settings/secret_store.h"
#include "logic/settings/settings_path.h"

int main(int argc, char* argv[]) {
  lumero::DesktopPrompt prompt;
  lumero::GuardedApplication application(argc, argv, prompt);
  QApplication::setApplicationName(QStringLiteral("lumero"));
  lumero::InstallQtTranslations(QLocale::system());
  // The boxes the libraries raise show as the program's own.
  lumero::LibraryMessageBoxes libraryBoxes(prompt);
  // SIGTERM, SIGINT and SIGHUP (a logout, a service manager, Ctrl+C): during
  // the splash the program ends at once, afterwards as a confirmed Exit does.
  lumero::EndSignals ends([](int) { QCoreApplication::exit(0); });

  return lumero::RunGuarded(
      [&] {
        const std::string settingsFile = lumero::SettingsFilePath(QApplication::arguments());
        lumero::FolderLibraryLoader loader;
        lumero::DesktopShell shell;
        lumero::KeychainSecretStore secrets(QStringLiteral("lumero"));
        {
          lumero::TfrmStartUp startUp(settingsFile, lumero::GetModulePath(), lumero::SystemProcesses(), loader, prompt,
                                      shell, QApplication::arguments().mid(1), &secrets);
          if (startUp.exec() != QDialog::Accepted) return 0;
        }

        lumero::DesktopDialogs dialogs;
        lumero::MainWindowServices services;
        services.prompt = &prompt;
        services.dialogs = &dialogs;
        services.loader = &loader;
        services.processes = &lumero::SystemProcesses();
        services.shell = &shell;
        services.secrets = &secrets;
        services.settingsPath = settingsFile;
        services.programFolder = lumero::GetModuleDir();

        lumero::TfrmMain window(services);
        ends.SetReceiver([&window](int) { window.EndWithoutAsking(); });
        const auto windowGone = qScopeGuard([&] { ends.SetReceiver(nullptr); });
        lumero::TfrmAbout about(&window, shell);
        window.SetAboutBox(&about);
        window.FormCreate();
        return lumero::RunMainWindow(window);
      },
      prompt);
}
