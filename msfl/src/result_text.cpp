/*
 * Turns a library result code into English text copied into a caller's buffer. TextOf maps each
 * known code to a fixed message. ResultText formats unknown codes with their number, then copies
 * as much as fits, always leaving a terminated string.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "msfl/result.h"

namespace msfl {
namespace {

const char* TextOf(int code) {
  switch (code) {
    // Success has an empty message, not nullptr, so it is never reported as unknown.
    case kOk: return "";
    case kRepairNeeded: return "The data folder needs repairing";
    case kUndoneInPart: return "A change cut short was not undone in files another program changed since";
    case kSecurityExists: return "Security already exists";
    case kFolderAlreadyOpen: return "Data folder is already open";
    case kNoFolder: return "No MetaStock data folder found";
    case kNotInitialised: return "The file library is not initialised";
    case kBadArgument: return "Invalid argument";
    case kBadFolder: return "Invalid data folder number";
    case kBadHandle: return "Invalid security handle";
    case kTooManyFolders: return "Too many data folders open";
    case kSecurityInUse: return "Security in use by another user or program";
    case kNotLocked: return "Security is not locked for this operation";
    case kFolderNeedsRepair: return "The data folder must be repaired before it can be changed";
    case kFolderDamaged: return "The data folder is damaged";
    case kPriceFileDamaged: return "The price file is damaged";
    case kPriceFileMissing: return "The price file is missing";
    case kTooManyRecords: return "The security is full: 65534 records at most";
    case kTooManySecurities: return "The data folder is full";
    case kNameTooLong: return "Security name too long";
    case kSymbolTooLong: return "Security symbol too long";
    case kBadDate: return "Invalid date";
    case kBadTime: return "Invalid time";
    case kBadPrice: return "Invalid price or volume value";
    case kBadPeriodicity: return "Invalid periodicity";
    case kBadInterval: return "Invalid intraday interval";
    case kBadFieldMask: return "Invalid field combination";
    case kNoSecurities: return "The data folder holds no securities";
    case kFileError: return "File read or write error";
    case kFolderBusy: return "The data folder is busy";
    case kOutOfMemory: return "Out of memory";
    case kIndexNotReplaceable: return "An index file is a link or another user's: only its last security can be deleted";
    // nullptr marks a code with no message; ResultText then prints the number instead.
    default: return nullptr;
  }
}

}  // namespace

int ResultText(int code, char* buffer, unsigned size) {
  // Even an empty message needs room for its terminator, so size 0 is refused.
  if (!buffer || size == 0) return kBadArgument;
  // "Unknown file library error " is 27 characters, and the longest int (-2147483648) adds 11, so
  // 39 bytes with the terminator fit.
  char unknown[40];
  const char* text = TextOf(code);
  if (!text) {
    std::snprintf(unknown, sizeof unknown, "Unknown file library error %d", code);
    text = unknown;
  }
  // Text is cut to size - 1 bytes: with size 8, "Invalid argument" becomes "Invalid". A cut
  // message still returns kOk.
  const std::size_t n = std::min<std::size_t>(std::strlen(text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return kOk;
}

}  // namespace msfl
