// Result codes of the MetaStock file library and their texts.
#pragma once

namespace msfl {

// 0 is success; a positive code is a message beside success (1: the folder opened
// but needs repairing; 2: the records were counted, but a change to them that was
// cut short could be undone only where another program had not changed the files
// since); every negative code is a failure.
enum Result : int {
  kOk = 0,
  kRepairNeeded = 1,
  kUndoneInPart = 2,

  kSecurityExists = -198,
  kFolderAlreadyOpen = -371,
  kNoFolder = -373,

  kNotInitialised = -100,
  kBadArgument = -101,
  kBadFolder = -102,         // folder number not open
  kBadHandle = -103,         // security handle unknown, closed or deleted
  kTooManyFolders = -104,
  kSecurityInUse = -105,
  kNotLocked = -106,         // the call needs a (write) lock on the security
  kFolderNeedsRepair = -107,  // changes are refused until the folder is repaired
  kFolderDamaged = -108,
  kPriceFileDamaged = -109,
  kPriceFileMissing = -110,
  kTooManyRecords = -111,
  kTooManySecurities = -112,
  kNameTooLong = -113,
  kSymbolTooLong = -114,
  kBadDate = -115,
  kBadTime = -116,
  kBadPrice = -117,
  kBadPeriodicity = -118,
  kBadInterval = -119,
  kBadFieldMask = -120,
  kNoSecurities = -121,
  kFileError = -122,
  kFolderBusy = -123,
  kOutOfMemory = -124,
  kIndexNotReplaceable = -125,  // an index file whose records would move is a link or another user's file
};

// Writes the text of `code` into buffer (at most size - 1 bytes and a
// terminating zero): empty for kOk, non-empty for every other code, never longer
// than 99 bytes. Returns kOk, or kBadArgument for a null buffer or a size of 0.
int ResultText(int code, char* buffer, unsigned size);

}  // namespace msfl
