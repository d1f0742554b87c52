// The MetaStock file library: reads and writes classic MetaStock data folders
// (MASTER, EMASTER, XMASTER and the F<n>.DAT / F<n>.MWD price files).
//
// Every operation returns a Result code (msfl/result.h). A folder is named by the
// number OpenFolder returns, a security by the 32-bit handle in its SecurityInfo.
// Handles and folder numbers that are no longer valid give an error code.
//
// Reading records needs a lock on the security (read or write); changing them
// needs a write lock. Records written under a write lock reach the files at
// FlushWrites, UnlockSecurity or CloseFolder, all at once: a crash leaves every
// security with either its old or its new records, and at every moment the files
// are a folder that readers knowing nothing of this library can read: each price
// file whole, old or new (a new copy takes its name), and the index giving it the
// days it gave before or days its file holds. Changes are on the disk when the call returns, except records
// added after a security's last ones (its last one rewritten with them or not, as
// a history update's answer begins with the stored last bar): the copy holding them
// takes the price file's name a moment later, so a power failure just then may lose
// the change, never tear it; and the index gets the days that cover them once the
// folder's names are on the disk, at CloseFolder or before the folder's next change
// of another kind (until then it gives the days before, which those records hold,
// to other processes, and this one's calls give the new ones). Locks are seen by
// other processes; a conflict gives kSecurityInUse, whose text contains "Security
// in use".
//
// Names and symbols are bytes in the ANSI code page, stored as given; folder
// paths are in the file system's encoding (UTF-8). The calls are serialised by
// one library-wide lock.
#pragma once

#include <cstdint>

#include "msfl/records.h"
#include "msfl/result.h"

namespace msfl {

using FolderNumber = std::uint8_t;
using SecurityHandle = std::uint32_t;

inline constexpr std::uint32_t kApiVersion = 1;

// OpenFolder flags.
inline constexpr int kOpenCreate = 1;  // create the index files where there are none; other bits are ignored

// LockSecurity kinds.
inline constexpr int kLockRead = 32;
inline constexpr int kLockWrite = 128;

// ReadRecords / RemoveRecords mode: start at the RecordKey (see records.h).
inline constexpr int kFromKey = 3;
// WriteRecord mode: replace the record with the same date (and time, intraday), else insert in order.
inline constexpr int kReplaceOrInsert = 1;
// DeleteSecurity mode: remove the security and its price file.
inline constexpr int kDeleteWithFile = 1;

// Most records a price file holds.
inline constexpr unsigned kMaxRecords = 65534;

// Starts the library; apiVersion must be kApiVersion. Calls nest.
int Initialise(std::uint32_t apiVersion);
// Closes every open folder (flushing pending writes) when the last Initialise is matched.
int ShutDown();

// Opens the data folder at path. kOk: *folder is its number. kFolderAlreadyOpen:
// this process has it open already, *folder is that number and the caller must
// not close it. kNoFolder: there is no MetaStock folder there (with kOpenCreate
// an empty one is made, and the folder itself when its parent exists).
// kRepairNeeded: the folder is open and readable, but its index files disagree or
// are damaged; changes are refused until RepairFolder. It lists every security an
// index file still shows (EMASTER's too when MASTER lost them).
int OpenFolder(const char* path, FolderNumber* folder, int flags);
// Rewrites the index files of a folder that opened with kRepairNeeded so that
// they agree; kOk when there was nothing to repair. Every security the folder
// listed is kept, and each price file that no index lists becomes a security of
// its own whose name and symbol are the file's name ("F7.DAT").
int RepairFolder(FolderNumber folder);
// Closes the folder: flushes pending writes, releases its locks, invalidates its handles.
// It waits up to 10 seconds for a folder lock another process holds (kFolderBusy after
// that), and writes the days the index owes appended records; days it could not write
// are written by this process's next OpenFolder of the folder (or its next change or close).
int CloseFolder(FolderNumber folder);

int CountSecurities(FolderNumber folder, std::uint32_t* count);
// Securities are listed in file-number order.
int DescribeFirstSecurity(FolderNumber folder, SecurityInfo* info);
// Writes up to maximum handles, starting with `first`, and their number into *count.
int ListSecurities(FolderNumber folder, SecurityHandle first, std::uint32_t maximum, SecurityHandle* handles,
                   std::uint32_t* count);
int DescribeSecurity(SecurityHandle security, SecurityInfo* info);
// Writes the name of the security's price file in its folder, as it is named on
// disk ("F12.DAT", "F300.MWD"), and a terminating zero into buffer; kBadArgument
// for a null buffer or one too small for the whole name.
int SecurityFileName(SecurityHandle security, char* buffer, unsigned size);

// Adds an empty security described by name, symbol, periodicity, interval and
// fieldMask (0 picks the daily or intraday default) of *info; flags must be 0.
// The interval is stored as 0 for any periodicity other than 'I'. Fills in the
// handle. kSecurityExists when one with the same symbol, periodicity and interval
// is there already.
int AddSecurity(FolderNumber folder, SecurityInfo* info, int flags);
// Removes an unlocked security and its price file, as one change: after a
// crash the next open finds both or neither. kIndexNotReplaceable, with nothing
// changed, when records of an index file would move but a new copy cannot take its
// place (a link, or another user's file): only its last security can go.
int DeleteSecurity(SecurityHandle security, int mode);

int LockSecurity(SecurityHandle security, int kind);
// Releases one lock; releasing a write lock flushes pending writes first.
int UnlockSecurity(SecurityHandle security);
// The number of records of a locked security (a writer sees its own writes).
// kPriceFileDamaged or kPriceFileMissing come with the number that can be read.
// kUndoneInPart comes once, with the number, after a change to the security that a
// crash cut short (or that failed) was undone only where another program had not
// changed its files since (those stay as that program left them, and so do the
// security's price file and index records with them).
int CountRecords(SecurityHandle security, std::uint16_t* count);
// Brings the caller's view of a locked security up to date after a lock or a
// count. Nothing is cached between calls here, so it only checks the handle.
int SyncSecurity(SecurityHandle security);
// Reads up to *count records starting at *from into buffer; *count becomes the number read.
int ReadRecords(SecurityHandle security, PriceRec* buffer, const RecordKey* from, std::uint16_t* count, int mode);
// Removes up to *count records starting at *from; *count becomes the number removed.
int RemoveRecords(SecurityHandle security, const RecordKey* from, std::uint16_t* count, int mode);
// Writes one record (mode kReplaceOrInsert); kTooManyRecords when it would be record 65,535,
// kBadDate when its date is not a day of the calendar (2023-02-29, 2023-04-31).
int WriteRecord(SecurityHandle security, const PriceRec* record, int mode);
// Stores the records written so far under the write lock; summary->size must be 148.
int FlushWrites(SecurityHandle security, const WriteSummary* summary);

}  // namespace msfl
