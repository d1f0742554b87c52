// Lumero's entry. Until the main window stands, the program opens its
// settings dialog on the settings file and saves the file when it is confirmed.
#include <QApplication>
#include <QFile>
#include <pugixml.hpp>

#include "forms/desktop_prompt.h"
#include "forms/dialogs.h"
#include "forms/settings_form.h"
#include "logic/pugi_writer.h"
#include "logic/secret_store.h"
#include "logic/settings_path.h"
#include "logic/xml_path.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lumero"));

  const std::string settingsFile = lumero::SettingsFilePath(QApplication::arguments());
  pugi::xml_document document;
  document.load_file(settingsFile.c_str());
  const pugi::xml_node settings = lumero::XmlMakePath(document, "SETTINGS");

  lumero::KeychainSecretStore secrets(QStringLiteral("lumero"));
  lumero::PasswordSettings passwords(&secrets, QFile::decodeName(QByteArray::fromStdString(settingsFile)));
  lumero::DesktopDialogs dialogs;
  lumero::DesktopPrompt prompt;
  lumero::TfrmSettings form(nullptr, settings, passwords, dialogs);
  if (form.ShowPage(nullptr) != QDialog::Accepted) return 0;
  return lumero::SaveSettingsDocument(document, settingsFile, prompt) ? 0 : 1;
}
