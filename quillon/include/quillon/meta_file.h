#pragma once
// One security of a data folder, opened for reading and adding price records.
// Made by IMetaStockPortfolio::OpenFile; the host destroys it only through Release.

#include "msfl/records.h"
#include "quillon/security_rec.h"

class IMetaFile {
 public:
  // Reads every record of the security. 0 when the security cannot be locked
  // or read; GetLastError then tells why (it holds "Security in use" while
  // another program has the security locked) and names the security.
  virtual int Load() = 0;
  // Writes the records added since Load: the changed last record and those
  // after it, or, when records were added before the first one, every record
  // in date order. Returns the processor-clock ticks the save took (0 or
  // more), or -1 when nothing or not everything was saved (GetLastError
  // tells why). A save that would remove stored records it never loaded is
  // refused, and so is one that would replace stored records another writer
  // changed after Load.
  virtual int Save() = 0;
  // Forgets every loaded and added record; after a Load, records then added
  // before the first added one make Save replace every stored record. Returns 1.
  virtual int Clear() = 0;
  // Loaded and added records.
  virtual int GetCount() = 0;
  // 1 and a copy of loaded record index; 0 outside the loaded records or for a null out.
  virtual int GetRecord(int index, PriceRec* out) = 0;
  // Takes a copy of the record; dates of the forms YYMMDD and CYYMMDD are
  // stored as YYYYMMDD. A record with the last record's date (and time, for
  // intraday securities) replaces it; a later one is appended, one before the
  // first is prepended; one in between is refused with 0.
  virtual int AddRecord(const PriceRec* record) = 0;
  // Writes everything but the index byte; 0 for a null out.
  virtual int GetInfo(SecurityRec* out) = 0;
  // Always 1.
  virtual int IsValid() = 0;
  // The library's last error text, null when there is none. Valid until the
  // next call into the library.
  virtual const char* GetLastError() = 0;
  virtual void Release() = 0;

 protected:
  virtual ~IMetaFile() = default;
};
