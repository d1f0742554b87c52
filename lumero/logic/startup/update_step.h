#pragma once
// The start-up's update step without its form: the settings read from
// the settings file, the rule that answers the library's questions, the
// status texts of its progress and the restart hand-over between copies.

#include <QString>
#include <optional>
#include <pugixml.hpp>
#include <string>

namespace lumero {

// The proxy's password is not among them: it is asked of the secret store
// only when the update is started with the proxy.
struct UpdateSettings {
  std::string address;
  // Null pointers are passed to the library unless the proxy is used.
  bool useProxyAuth = false;
  std::string proxyUser;
  int updateAction = 0;  // 0 ask, 1 yes, 2 to 9 no
  bool autoUpdate = false;
};
inline constexpr const char* kDefaultUpdateUrl = "https://www.orvane.ru/PelidorUpdate/2.0/update.cgi";

// From the SETTINGS element; each missing or empty element takes its default.
UpdateSettings ReadUpdateSettings(const pugi::xml_node& settings);

// Only an https address is handed to the library (letter case aside).
bool IsSecureUpdateAddress(const std::string& address);

enum class UpdateAnswer { ask, yes, no };
UpdateAnswer AnswerForAction(int updateAction);

// The status line while files are fetched.
class UpdateProgressText {
 public:
  // The new status text, or nullopt when it stays as it is.
  std::optional<QString> OnProgress(const char* file, int bytes);
  const std::string& currentFile() const { return currentFile_; }

 private:
  std::string currentFile_;
};

// The error box's text around the library's text.
QString UpdateErrorText(const char* text);

// A copy started by a restart learns the old copy's id from this variable of
// its environment and waits for that copy to end before its own checks.
inline constexpr const char* kRestartedFromVariable = "LUMERO_RESTARTED_FROM";
// Sets the variable for the copies this process starts.
void MarkRestartFrom(unsigned long processId);
// The old copy's id, 0 when this copy was not started by a restart; the
// variable is cleared, so programs started later do not inherit it.
unsigned long TakeRestartedFrom();

}  // namespace lumero
