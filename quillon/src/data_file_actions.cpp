/*
 * Adds and deletes securities through the current file library. Each call opens the folder through
 * open_for_call and closes it afterwards, unless it was already open. Creation reports failures
 * through create_failed, which sets the last error text and may show a box. Deletion writes its
 * failure text only into the caller's buffer. Deletion lists the folder's securities, starting
 * from the first one's handle, and deletes the first whose symbol, periodicity and interval match.
 */
#include "data_file_actions.h"

#include <cstring>
#include <string>
#include <vector>

#include "file_library.h"
#include "library_state.h"
#include "msfl/msfl.h"

namespace quillon {

namespace {

constexpr char kCreateFailed[] = "Create Metastock File Failed";
// The longest name and symbol the info fields hold, one byte being left for the terminating zero.
constexpr std::size_t kMaxName = sizeof(SecurityInfo::name) - 1;
constexpr std::size_t kMaxSymbol = sizeof(SecurityInfo::symbol) - 1;
// First-bar date of a security without records.
constexpr std::uint32_t kNoDate = 19010101;

// Always returns 0, so a caller can return its result directly as the failure value.
int create_failed(const std::string& text) {
  show_error_box(kCreateFailed, text, true);
  set_last_error(text);
  return 0;
}

// Opens the folder for one call: kOk, with alreadyOpen when somebody else
// had it open (and keeps it). A folder that needs repairing is repaired when
// repair is set, and is closed again when that fails or is not asked for.
int open_for_call(file_library& library, const char* folder, msfl::FolderNumber& number, bool& alreadyOpen,
                  bool create) {
  alreadyOpen = false;
  int result = library.open_folder(folder, &number, 0);
  // Only creation may make a missing folder; for deletion kNoFolder is returned as the failure.
  if (result == msfl::kNoFolder && create) result = library.open_folder(folder, &number, msfl::kOpenCreate);
  // A folder that is already open is used as it is, and alreadyOpen stops the caller from closing
  // it.
  if (result == msfl::kFolderAlreadyOpen) {
    alreadyOpen = true;
    return msfl::kOk;
  }
  if (result == msfl::kRepairNeeded) {
    // Deletion never repairs, so kRepairNeeded passes through as its failure; in either failing
    // case the folder number from open_folder is closed before returning.
    result = create ? library.repair_folder(number) : result;
    if (result != msfl::kOk) library.close_folder(number);
  }
  return result;
}

bool field_equals(const char* field, std::size_t size, const char* text) {
  // strnlen bounds the field by its size, so a field with no terminating zero still compares.
  // "ABC" matches a field holding ABC and zeros, but not ABCD.
  const std::size_t length = ::strnlen(field, size);
  return length == std::strlen(text) && std::memcmp(field, text, length) == 0;
}

}  // namespace

int CreateDataFile(const char* folder, const char* name, const char* symbol, char periodicity, int interval) {
  if (!folder || !name || !symbol) return 0;
  const std::string symbolText = std::string(" Symbol=") + symbol;
  if (std::strlen(name) > kMaxName)
    return create_failed("The name is longer than " + std::to_string(kMaxName) + " characters." + symbolText);
  if (std::strlen(symbol) > kMaxSymbol)
    return create_failed("The symbol is longer than " + std::to_string(kMaxSymbol) + " characters." + symbolText);

  file_library& library = current_file_library();
  msfl::FolderNumber number = 0;
  bool alreadyOpen = false;
  const int opened = open_for_call(library, folder, number, alreadyOpen, true);
  if (opened != msfl::kOk) return create_failed(MsflResultText(opened));

  SecurityInfo info{};
  info.size = sizeof info;
  // The lengths were checked above and info was zero-filled, so name and symbol end in zeros
  // without one being copied.
  std::memcpy(info.name, name, std::strlen(name));
  std::memcpy(info.symbol, symbol, std::strlen(symbol));
  info.periodicity = periodicity;
  info.interval = static_cast<std::uint16_t>(interval);
  info.createMark = 1;
  info.firstDate = kNoDate;
  info.lastDate = kNoDate;
  info.collectionDate = kNoDate;
  info.fieldMask = periodicity == 'I' ? msfl::kIntradayFields : msfl::kDailyFields;

  const int added = library.add_security(number, &info, 0);
  // Success is read as an empty text from MsflResultText, which is what makes the result 1 below.
  const std::string text = added == msfl::kSecurityExists
                               ? std::string("Such security always exists. Symbol=") + symbol + " "
                               : MsflResultText(added);
  const int result = text.empty() ? 1 : create_failed(text);
  if (!alreadyOpen) library.close_folder(number);
  return result;
}

int DeleteDataFile(const char* folder, const char* symbol, char periodicity, int interval, char* errorText,
                   unsigned errorTextSize) {
  std::string text;
  int result = 0;
  file_library& library = current_file_library();
  msfl::FolderNumber number = 0;
  bool alreadyOpen = false;
  const int opened = folder && symbol ? open_for_call(library, folder, number, alreadyOpen, false)
                                      : static_cast<int>(msfl::kBadArgument);
  if (opened != msfl::kOk) {
    text = MsflResultText(opened);
  } else {
    std::uint32_t count = 0;
    int step = library.count_securities(number, &count);
    SecurityInfo first{};
    first.size = sizeof first;
    if (step == msfl::kOk && count != 0) {
      step = library.describe_first_security(number, &first);
      // Results 5 and 6 from describe_first_security are taken as success, so the listing still
      // runs.
      if (step == 5 || step == 6) step = msfl::kOk;
    }
    std::vector<msfl::SecurityHandle> handles;
    std::uint32_t listed = 0;
    if (step == msfl::kOk && count != 0) {
      handles.assign(count, 0);
      step = library.list_securities(number, first.handle, count, handles.data(), &listed);
    }
    if (step != msfl::kOk) text = MsflResultText(step);
    // i < count keeps the index inside handles even if listed comes back larger.
    for (std::uint32_t i = 0; step == msfl::kOk && i < listed && i < count; ++i) {
      SecurityInfo info{};
      info.size = sizeof info;
      if (library.describe_security(handles[i], &info) != msfl::kOk) continue;
      if (info.interval != interval || info.periodicity != periodicity ||
          !field_equals(info.symbol, sizeof info.symbol, symbol))
        continue;
      const int deleted = library.delete_security(handles[i], msfl::kDeleteWithFile);
      if (deleted == msfl::kOk)
        result = 1;
      else
        text = MsflResultText(deleted);
      // Only the first match is tried; a failed delete also stops the search.
      break;
    }
    if (!alreadyOpen) library.close_folder(number);
  }

  // When no security matched, text stays empty, so a miss returns 0 with the buffer left
  // untouched.
  if (!text.empty() && errorText && errorTextSize != 0) {
    std::memset(errorText, 0, errorTextSize);
    // Clearing first and copying at most errorTextSize - 1 bytes leaves a terminating zero; with a
    // size of 1 only the zero is written.
    std::memcpy(errorText, text.data(), text.size() < errorTextSize - 1 ? text.size() : errorTextSize - 1);
  }
  return result;
}

}  // namespace quillon
