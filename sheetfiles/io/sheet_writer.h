// The sheet-file writer: a block back into its sheet file, the continuation
// writer that keeps physical lines within 80 columns, the automatic
// attributes and date texts, and the small host functions of saving.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/export.h"

class block;
class component;
class object;

LINTARA_C_BEGIN

// ---- Continuation writer ----
// Characters already written on the current physical line by the
// continuation writer; shared with the wirelist and occurrence line writers,
// each of which sets it to 0 before its first line.
LINTARA_API extern int outputColumn;
LINTARA_API void q_set_cur_pos(int column);
// Writes the text, breaking it with "\n+ " before any character that would
// pass column 80; a text that fits is written whole. The column follows
// what was written (0 after a line feed). The result of the last write:
// not negative on success, negative when a write failed; -1 for nothing.
LINTARA_API int qjWriteCont(FILE* stream, const char* text);
// The same for a formatted text (the engine's printf, locale-independent).
LINTARA_API int qjPrintfCont(FILE* stream, const char* format, ...);
// 1 when a write result says the write failed, else 0.
LINTARA_API int q_dfull(int result);

// ---- Writing a block ----
// Saves the block into its file (the path the write services give): a
// backup of the old file first, then the records into a temporary file in
// the same directory, flushed to disk and renamed over the file, so that a
// failure at any point leaves the old file and its backup whole. The lock
// that reopening the file for writing takes is given back whether the write
// succeeds or fails. 1 when the block was written, 0 when it was not
// (read-only block, no path, refused bad data, failed backup or write).
LINTARA_API int q_write_data(block* b);
// Refreshes the derived data and writes the block's records to the stream.
// 0 when written; -1 when a write failed. A read-only block is not written
// (its occurrence values are still collected) and answers 0; any other
// block answers -1 without a stream.
LINTARA_API int qjWriteBlockRecords(block* b, FILE* stream);

// ---- Automatic attributes and derived data ----
// Brings an automatic attribute ("@DATETIME", "@NAME", "@XYCOORD",
// "@SHEET") of the block up to date: 1 for an attribute whose text begins
// with "@" (changed or already right), else 0.
LINTARA_API int qjBlockUpdAttr(block* b, object* o);
// The same with the current block.
LINTARA_API int q_upd_attr(object* o);
// The pin labels of every functional-block symbol placed on the schematic
// follow the names of the nets at its pins; 1 when a label changed.
LINTARA_API int qjUpdateFubPinLabels(block* b);
// The same for one instance of the symbol; *changed becomes 1 on a change.
LINTARA_API void qjUpdateFubPins(block* symbol, component* c, int* changed);
// Array instances whose "$ARRAY" count grew take new consecutive
// identifiers of the block, one per element.
LINTARA_API void update_size_comps(block* b);

// ---- Date texts (new strings, released with qStringFree) ----
// Local time "month-day-year_hour:minute" (minute in two digits).
LINTARA_API char* time_date(void);
// The same with day and month exchanged.
LINTARA_API char* euro_time_date(void);
// As time_date with a blank in place of "_".
LINTARA_API char* qjDateTimeText(void);
// Universal time "hour:minute_month-day-yy" and a line feed.
LINTARA_API char* qjSymbolDateStamp(void);

// ---- Host functions ----
// Starts the location map in the current directory and saves the
// settings; 1.
LINTARA_API int q_writ_init(void);
// Asks the question until the answer begins "yes" (1) or "no" (0); end of
// input answers no.
LINTARA_API int q_yes(const char* question);
// 1 when the current block has that library and name and its sheet number
// is the text read as a number.
LINTARA_API int qjBlockMatch(const char* library, const char* name, const char* sheet);

LINTARA_C_END

namespace Qrl::SheetFiles {

// What a save asks of the file layer. The built-in answers work on the file
// path alone; the file-id layer installs answers that also keep the file's
// lock.
class LINTARA_API IWriteServices {
 public:
  virtual ~IWriteServices();
  // The path of the block's file ("\" grammar), or empty when it has none.
  // Built in: the library services' path of the block's file object.
  virtual std::string TargetPath(block* b);
  // Copies the existing file into the backup folder "bac" of its directory
  // before it is replaced (true when there is nothing to copy). Built in:
  // written into a temporary file beside the backup, which takes the
  // backup's place only just before the file is replaced, and gives it back
  // when that fails: a save that fails at any step leaves the previous
  // backup.
  virtual bool Backup(block* b, const std::string& path);
  // The block was written: its file can be closed and its lock released.
  // Called only after a successful save of a block that could be written.
  // Built in: in a project, the file reopened for writing is closed and its
  // lock released; else nothing.
  virtual void Written(block* b);
  // The occurrence values of a schematic in HATS mode are collected after
  // its records were written (also for a read-only block). Built in: into
  // the sheet records of their contexts.
  virtual void CollectOccurrences(block* b);
};

// Installs the services (null restores the built-in ones); the caller keeps
// ownership.
LINTARA_API void SetWriteServices(IWriteServices* services);
LINTARA_API IWriteServices& GetWriteServices();

// The path of a file's backup: "bac" inserted before its name.
LINTARA_API std::string BackupPath(const std::string& path);

}  // namespace Qrl::SheetFiles
