// Fuzz target: the settings file as the program reads it at start-up. The
// input is the file: parsed, its "SETTINGS" element made when missing, the
// log-tab setting read and the settings dialog made over it, which loads its
// controls. Then the controls are saved back and the document written to a
// file the way OK does it; that file must parse and load the same controls
// again (texts as the XML parser reads them back). A second save with the
// secret store not answering puts the passwords into the file as base64,
// which must load back as well.
//
// The dialog runs on Qt's offscreen platform, the secret store is in memory,
// and files go to one temporary folder, removed at exit.
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "forms/settings_form.h"
#include "logic/number_text.h"
#include "logic/password_settings.h"
#include "logic/pugi_writer.h"
#include "logic/settings_controls.h"
#include "logic/xml_path.h"
#include "test_seams.h"

namespace {

using namespace lumero;

void require(bool condition) {
  if (!condition) std::abort();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The offscreen application and the folder of the written files, made on the
// first input (the replay driver has no initialize hook).
struct Environment {
  Environment() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ::unsetenv("DISPLAY");
    qInstallMessageHandler(Quiet);
    static int argc = 1;
    static char name[] = "settings_load";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(parent) + "/settings-fuzz-XXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) {
        folder = pattern;
        break;
      }
    }
    require(!folder.empty());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Get().folder, ec);
      delete Get().application;
    });
  }
  static Environment& Get() {
    static Environment* environment = new Environment;
    return *environment;
  }

  QApplication* application;
  std::string folder;
};

// A text as it comes back from the file: the XML parser's default rules drop
// a text of blanks only and turn line ends into line feeds.
QString AsReadBack(const QString& text) {
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  if (std::all_of(text.begin(), text.end(), blank)) return {};
  QString read = text;
  return read.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

// What a save and a load must keep of each stored control.
std::vector<QString> KeptState(TfrmSettings& form) {
  std::vector<QString> state;
  for (const StoredControl& control : StoredSettingsControls()) {
    QObject* widget = form.findChild<QObject*>(QString::fromLatin1(control.name));
    require(widget != nullptr);
    switch (control.kind) {
      case ControlKind::check_box:
        state.push_back(QString::number(static_cast<QCheckBox*>(widget)->isChecked()));
        break;
      case ControlKind::combo_box:
        state.push_back(QString::number(static_cast<QComboBox*>(widget)->currentIndex()));
        break;
      case ControlKind::up_down:
        state.push_back(QString::number(static_cast<QSpinBox*>(widget)->value()));
        break;
      case ControlKind::password_edit:
        state.push_back(static_cast<QLineEdit*>(widget)->text());
        break;
      case ControlKind::edit:
        state.push_back(AsReadBack(static_cast<QLineEdit*>(widget)->text()));
        break;
      case ControlKind::list_box: {
        // Loading stops at an item that comes back empty.
        const auto* list = static_cast<QListWidget*>(widget);
        QStringList items;
        for (int i = 0; i < list->count(); ++i) {
          const QString item = AsReadBack(list->item(i)->text());
          if (item.isEmpty()) break;
          items.append(item);
        }
        state.push_back(QString::number(items.size()));
        for (const QString& item : items) state.push_back(item);
        break;
      }
    }
  }
  return state;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The document with the settings' save options, in memory.
std::string Serialize(const pugi::xml_document& document) {
  struct Text : pugi::xml_writer {
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
  } writer;
  document.save(writer, "\t", pugi::format_indent, pugi::encoding_auto);
  return writer.text;
}

// Loads the saved text into the dialog as a fresh start would.
void Reload(TfrmSettings& form, pugi::xml_document& document, const std::string& text) {
  require(document.load_buffer(text.data(), text.size()).status == pugi::status_ok);
  form.SetSettingsNode(XmlMakePath(document, "SETTINGS"));
  form.LoadControls(&form);
}

}  // namespace

// The sanitizer runtime looks these hooks up by name; under g++ it is a shared
// library, so they must be visible.
#define SANITIZER_HOOK extern "C" __attribute__((visibility("default"))) const char*

// Qt keeps the font patterns of the fallback fonts it looked up for unusual
// characters; the font library's own cache of them outlives the application.
SANITIZER_HOOK __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Each input makes a whole dialog and several documents: with the default
// quarantine of freed memory most of the time goes to page faults. One
// input's memory still fits many times in this one.
SANITIZER_HOOK __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Environment& environment = Environment::Get();
  const std::string path = environment.folder + "/lumero.cfg";

  pugi::xml_document document;
  document.load_buffer(data, size);
  const pugi::xml_node settings = XmlMakePath(document, "SETTINGS");
  require(bool(settings));
  (void)ReadLong(XmlGetValue(settings, "ShowLogTab", "0"));

  // The desktop's store holds one password, so the load takes it from there
  // when the file's element is empty.
  test::MemorySecretStore secrets;
  const QString scope = QString::fromStdString(path);
  secrets.secrets[scope + QStringLiteral("#txtProxyAuthPasswd")] = QStringLiteral("proxy secret");
  PasswordSettings passwords(&secrets, scope);
  test::ScriptedDialogs dialogs;
  TfrmSettings form(nullptr, settings, passwords, dialogs);
  const std::vector<QString> loaded = KeptState(form);

  form.SaveControls(&form);
  test::RecordingPrompt prompt;
  require(SaveSettingsDocument(document, path, prompt));
  require(prompt.shown.empty());
  pugi::xml_document saved;
  Reload(form, saved, ReadFile(path));
  require(KeptState(form) == loaded);

  // Without a secret store the passwords go into the file.
  secrets.available = false;
  form.SaveControls(&form);
  pugi::xml_document again;
  Reload(form, again, Serialize(saved));
  require(KeptState(form) == loaded);
  return 0;
}
