// Fuzz target: the settings file as the program reads it at start-up. The
// input is the file: opened as the main window opens it (a file not read in
// full must be kept beside, byte for byte, mode 0600; one over the size bound
// is neither read nor kept; what was read stays within the depth bound, and a
// UTF-8 file read in full holds every name and text character for character,
// no '?' in place of a character), its "SETTINGS" element made when missing, the
// log-tab setting read and the settings dialog made over it, which loads its
// controls. Then the controls are saved back and the document written to a
// file the way OK does it; that file must read back in full and load the same
// controls again (texts as the XML parser reads them back), and everything
// read that the dialog does not write (unknown elements, a second SETTINGS,
// attributes) must come back as it was read. The written file stays within
// the size bound, or is not written at all (the user told) when even its
// text without indents would not. A second save with the secret store not
// answering puts passwords typed anew into the file as base64, which must
// load back as well.
//
// The dialog runs on Qt's offscreen platform, the secret store is in memory,
// and files go to one temporary folder, removed at exit.
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStringDecoder>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "font_cache_leaks.h"
#include "forms/settings_form.h"
#include "logic/text/ansi_text.h"
#include "logic/text/number_text.h"
#include "logic/settings/password_settings.h"
#include "logic/settings/pugi_writer.h"
#include "logic/settings/settings_controls.h"
#include "logic/settings/settings_file.h"
#include "logic/settings/xml_path.h"
#include "test_seams.h"

namespace {

using namespace lumero;

void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "settings_load: the check of line %d failed\n", line);
  std::abort();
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

// The deepest level of elements below node (its children are level 1); the
// text of an element is at its level.
int Depth(const pugi::xml_node node) {
  int deepest = 0;
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) deepest = std::max(deepest, 1 + Depth(child));
  return deepest;
}

bool SameTree(const pugi::xml_node a, const pugi::xml_node b) {
  if (a.type() != b.type() || std::string(a.name()) != b.name() || std::string(a.value()) != b.value()) return false;
  pugi::xml_attribute x = a.first_attribute(), y = b.first_attribute();
  for (; x && y; x = x.next_attribute(), y = y.next_attribute())
    if (std::string(x.name()) != y.name() || std::string(x.value()) != y.value()) return false;
  if (x || y) return false;
  pugi::xml_node p = a.first_child(), q = b.first_child();
  for (; p && q; p = p.next_sibling(), q = q.next_sibling())
    if (!SameTree(p, q)) return false;
  return !p && !q;
}

// The elements of SETTINGS that the dialog writes: the first of each stored
// control's name, the folder list's count and its items up to the count.
bool WrittenByTheDialog(const pugi::xml_node element, int folders) {
  const std::string name = element.name();
  if (element.previous_sibling(element.name())) return false;
  for (const StoredControl& control : StoredSettingsControls()) {
    if (control.kind != ControlKind::list_box) {
      if (name == control.name) return true;
      continue;
    }
    const std::string list = control.name;
    if (name == list + "_Count") return true;
    for (int i = 0; i < folders; ++i)
      if (name == list + "_Item" + std::to_string(i)) return true;
  }
  return false;
}

// Everything read that the dialog does not write is in saved as it was in
// read (both as the parser reads them back); saved may have more after it.
bool NothingReadIsLost(const pugi::xml_document& read, const pugi::xml_document& saved, int folders) {
  const pugi::xml_node settings = read.child("SETTINGS");
  pugi::xml_node q = saved.first_child();
  for (pugi::xml_node p = read.first_child(); p; p = p.next_sibling(), q = q.next_sibling()) {
    if (!q) return false;
    if (p != settings) {
      if (!SameTree(p, q)) return false;
      continue;
    }
    if (std::string(q.name()) != "SETTINGS") return false;
    pugi::xml_attribute x = p.first_attribute(), y = q.first_attribute();
    for (; x && y; x = x.next_attribute(), y = y.next_attribute())
      if (std::string(x.name()) != y.name() || std::string(x.value()) != y.value()) return false;
    if (x || y) return false;
    pugi::xml_node b = q.first_child();
    for (pugi::xml_node a = p.first_child(); a; a = a.next_sibling(), b = b.next_sibling()) {
      if (!b || a.type() != b.type() || std::string(a.name()) != b.name()) return false;
      if (a.type() == pugi::node_element && WrittenByTheDialog(a, folders)) continue;
      if (!SameTree(a, b)) return false;
    }
  }
  return true;
}

// Whether a UTF-8 text and a text in the ANSI code page hold the same
// characters, the UTF-8 one valid.
bool SameCharacters(const char* utf8, const char* ansi) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString wide = decoder(QByteArrayView(utf8));
  return !decoder.hasError() && wide == AnsiToQString(ansi);
}

bool SameTexts(const pugi::xml_node source, const pugi::xml_node read) {
  if (!SameCharacters(source.name(), read.name()) || !SameCharacters(source.value(), read.value())) return false;
  pugi::xml_attribute x = source.first_attribute(), y = read.first_attribute();
  for (; x && y; x = x.next_attribute(), y = y.next_attribute())
    if (!SameCharacters(x.name(), y.name()) || !SameCharacters(x.value(), y.value())) return false;
  if (x || y) return false;
  pugi::xml_node p = source.first_child(), q = read.first_child();
  for (; p && q; p = p.next_sibling(), q = q.next_sibling()) {
    while (p && p.type() == pugi::node_declaration) p = p.next_sibling();
    if (!p || !SameTexts(p, q)) return false;
  }
  while (p && p.type() == pugi::node_declaration) p = p.next_sibling();
  return !p && !q;
}

// Of a file read in full whose texts are UTF-8 (its mark, UTF-8 named
// without one, or no encoding named and valid UTF-8 throughout): the document
// holds each of them exactly.
bool ReadExactly(const std::string& input, const pugi::xml_document& document) {
  pugi::xml_document source;
  const pugi::xml_parse_result parsed = source.load_buffer(input.data(), input.size(),
                                                           pugi::parse_default | pugi::parse_declaration);
  std::string named;
  for (const pugi::xml_node node : source.children())
    if (node.type() == pugi::node_declaration) named = node.attribute("encoding").value();
  for (char& c : named) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder(QByteArrayView(input.data(), static_cast<qsizetype>(input.size())));
  const bool utf8 = input.starts_with("\xEF\xBB\xBF") || named == "utf-8" || named == "utf8" ||
                    (named.empty() && !decoder.hasError());
  if (parsed.encoding != pugi::encoding_utf8 || !utf8) return true;
  return SameTexts(source, document);
}

}  // namespace

// Each input makes a whole dialog and several documents: with the default
// quarantine of freed memory most of the time goes to page faults. One
// input's memory still fits many times in this one.
SANITIZER_HOOK __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Environment& environment = Environment::Get();
  const std::string path = environment.folder + "/lumero.cfg";

  const std::string bad = DamagedSettingsPath(path);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ::unlink(bad.c_str());

  pugi::xml_document document;
  const SettingsFileOpened opened = OpenSettingsFile(path, document);
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (opened.state == SettingsFileState::refused) {
    // A regular file is refused only over the size bound, and then neither read nor kept.
    require(opened.refusal == SettingsFileRefusal::too_large && size > kMaxSettingsFileBytes);
    require(!document.first_child() && ::access(bad.c_str(), F_OK) != 0);
    return 0;
  }
  if (opened.state == SettingsFileState::read) require(ReadExactly(input, document));
  if (opened.state == SettingsFileState::damaged) {
    require(opened.kept == bad);
    require(test::FileBytes(bad) == std::string(reinterpret_cast<const char*>(data), size));
    struct stat status {};
    require(::stat(bad.c_str(), &status) == 0 && (status.st_mode & 07777) == 0600);
  } else {
    require(::access(bad.c_str(), F_OK) != 0);
  }
  require(Depth(document) <= kMaxSettingsDepth);
  // What was read, as the parser reads it back.
  pugi::xml_document read;
  const std::string readText = Serialize(document);
  require(read.load_buffer(readText.data(), readText.size()).status == pugi::status_ok ||
          !document.first_child());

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
  test::RecordingPrompt told;
  TfrmSettings form(nullptr, settings, passwords, dialogs, told);
  const std::vector<QString> loaded = KeptState(form);
  const int folders = form.ui.lbMetatockDataDir->count();

  // OK, then a save: the passwords go to the store first.
  form.SaveControls(&form);
  SettingsNode stored(settings);
  passwords.StoreNow(stored, std::chrono::seconds(2));
  test::RecordingPrompt prompt;
  if (!SaveSettingsDocument(document, path, prompt)) {
    // Too large to read back even without indents: nothing is written.
    require(prompt.shown.size() == 1 && prompt.shown[0].text.startsWith(QStringLiteral("Настройки не сохранены")));
    require(test::FileBytes(path) == input);
    return 0;
  }
  require(prompt.shown.empty());
  require(test::FileBytes(path).size() <= kMaxSettingsFileBytes);
  pugi::xml_document saved;
  require(ReadSettingsFile(path, saved) == SettingsFileState::read);
  require(NothingReadIsLost(read, saved, folders));
  Reload(form, saved, test::FileBytes(path));
  require(KeptState(form) == loaded);

  // Without a secret store, passwords typed anew go into the file; those it
  // holds already are not written again.
  secrets.available = false;
  for (const char* name : {"txtPassword", "txtProxyAuthPasswd"}) {
    auto* box = form.findChild<QLineEdit*>(QString::fromLatin1(name));
    box->setText(box->text() + QStringLiteral("2"));
  }
  const std::vector<QString> typed = KeptState(form);
  form.SaveControls(&form);
  SettingsNode storedAgain(XmlMakePath(saved, "SETTINGS"));
  passwords.StoreNow(storedAgain, std::chrono::seconds(2));
  pugi::xml_document again;
  Reload(form, again, Serialize(saved));
  require(KeptState(form) == typed);
  return 0;
}
