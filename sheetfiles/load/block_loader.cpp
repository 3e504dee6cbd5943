// The block loaders over the file-id interface. A load first looks among the
// loaded blocks, then opens the file with the lock rules (a file locked by
// another user opens read-only, an orphaned lock of this user is taken
// over), and then reads it into a new block or answers by the load mode.
// Loaded files are left closed with their record linked.
#include "sheetfiles/load/block_loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbload/yg_database.h"
#include "dbload/sheet_queries.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/names/block_names.h"
#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/flat_strings.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/block_loader_internal.h"
#include "sheetfiles/load/current_block.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/locks/locks.h"
#include "storage/objects/object_files.h"
#include "storage/core/records.h"

namespace {

constexpr int kMsgLoading = 1235;        // long kind name, library:name.sheet
constexpr int kMsgMissingFile = 1236;    // library:name.sheet
constexpr int kMsgSheetLocked = 1238;    // name, lock owner
constexpr int kMsgPathTooLong = 1239;    // library:name.sheet, path, its length, the limit
constexpr int kMsgFileLocked = 1241;     // name, lock owner
constexpr int kMsgUnreadable = 2209;     // library:name

// Create and write, for a file that does not exist yet. Exclusive: the
// create also follows an open that failed for another reason than a missing
// file, and must never empty a file that is there.
constexpr uint32_t kModeCreate = ozmModeEXCL | ozmModeWRITE;

unsigned int g_readOnly = 0;

bool ValidKind(int kind) { return kind >= 0 && kind < 6; }

// The long name of the kind; the table is filled at library start, so the
// same names serve before it.
const char* KindName(int kind) {
  static constexpr const char* kNames[6] = {"SCHEMATIC", "SYMBOL", "DOCUMENTATION", "WIRELIST", "PIN",
                                            "OCCURRENCE ATTRIBUTE"};
  if (!ValidKind(kind)) return "";
  return q_dtypes[kind].name != nullptr ? q_dtypes[kind].name : kNames[kind];
}

const char* SheetText(int sheet, char (&buffer)[16]) {
  std::snprintf(buffer, sizeof buffer, "%d", sheet);
  return buffer;
}

// A catalogue message through the console print that q_quiet silences.
void QuietMsg(int number, ...) {
  va_list args;
  va_start(args, number);
  const char* text = kzMsgFormatVa(get_msg_file(), number, args);
  va_end(args);
  qjQuietPrint(text != nullptr ? text : "");
}

void AnnounceLoad(int kind, const char* library, const char* name, int sheet) {
  char number[16];
  QuietMsg(kMsgLoading, KindName(kind), qjBuildBlockName(library, name, SheetText(sheet, number)));
}

// Reads only while the switch is set; loads that may read (modes 0 to 2)
// open for reading, any other mode only links the file.
uint32_t OpenMode(int mode) { return g_readOnly != 0 || (mode >= 0 && mode <= 2) ? ozmModeREAD : ozmModeNONE; }

// The first open of a load also refuses a file with a lock (status 18): a
// plain read never looks at locks, and a block read from a file that another
// user holds must come back read-only, or its next save would overwrite
// their work. The lock rules below then take over orphaned locks of this
// user and open the others read-only.
uint32_t FirstOpenMode(int mode) {
  const uint32_t m = OpenMode(mode);
  return m == ozmModeREAD ? m | ozmModeUNLOCK : m;
}

// Open result of a file id got at once: writable when its directory is (or
// it has none) and the file may be replaced as a save replaces it (another
// member's file in a folder the group shares is; a file in a sticky folder
// that is not the user's is not, though he may write it in place).
int ResultOfOpened(ozmiObject* file) {
  ozmiObject* dir = qjpFileIDGetDirID(file);
  int result = dir == nullptr || qjpDirWritable(dir) != 0 ? Q_OPEN_WRITABLE : Q_OPEN_READONLY;
  const std::string path = qjpFileIDGetSpec(file);
  os::FileStat st{};
  if (!path.empty() && os::Stat(path, st) == os::FsError::kOk && st.is_file && !os::CanReplace(path))
    result = Q_OPEN_READONLY;
  return result;
}

// Steps after a failed first open, shared by both forms of the lock-aware
// open. `reclaim` takes over an orphaned lock, `reopen` opens read-only.
template <class Reclaim, class Reopen>
ozmiObject* AfterFailedOpen(int kind, const char* name, int status, int mode, int* result, Reclaim reclaim,
                            Reopen reopen) {
  if (status == ozmStNO_OBJECT) {
    *result = Q_OPEN_MISSING;
    return nullptr;
  }
  if (status == ozmStALREADY_OPEN) {
    *result = Q_OPEN_ALREADY;
    return nullptr;
  }
  if (status == ozmStNAME_TOO_LONG) {  // no other open can do better
    *result = Q_OPEN_FAILED + status;
    return nullptr;
  }
  int again = 0;
  if (status == ozmStLOCKED) {
    const char* owner = nullptr;
    if (ozmiObject* file = reclaim(OpenMode(mode), &owner)) {
      *result = Q_OPEN_WRITABLE;
      return file;
    }
    // Named by its holder's description: its user, process and host.
    qjPrintMsg(kind == 0 ? kMsgSheetLocked : kMsgFileLocked, name != nullptr ? name : "",
               owner != nullptr ? ozmiLockHolderText() : "");
    ozmiObject* file = reopen(&again);
    *result = file != nullptr && again == ozmStSUCCESS ? Q_OPEN_LOCKED : Q_OPEN_FAILED + again;
    return file;
  }
  ozmiObject* file = reopen(&again);
  *result = file != nullptr ? Q_OPEN_READONLY : Q_OPEN_FAILED + again;
  return file;
}

// The reading done with the storage object's own stream: a file linked
// without opening has none, so its read fails.
int ReadStream(block* b, ozmiObject* file) {
  FILE* stream = ozmObjGetStream(file);
  if (stream == nullptr) return 0;
  return qjBlockReadStream(b, stream);
}

// A file whose path is too long for the runtime: said with the path, counted
// as an error of the read that asked for it, and no block in any mode (an
// empty block in its place could never be saved).
block* RefuseLongPath(int kind, const char* library, const char* name, int sheet, int* status) {
  char* path = qjpFileLongPath(kind, library, name, sheet);
  const std::string whole = path != nullptr ? path : "";
  qStringFree(path);
  char number[16];
  qjPrintMsg(kMsgPathTooLong, qjBuildBlockName(library, name, SheetText(sheet, number)), os::ShownPath(whole).c_str(),
             static_cast<int>(whole.size()), ZV_PATH_LONGEST);
  qjReadAddError();
  *status = Q_LOAD_UNREADABLE;
  return nullptr;
}

// The core of qjBlockLoad: look-up, announcement, open and read.
block* LoadCore(int kind, const char* library, const char* name, int sheet, int mode, int* status,
                bool reportMissing) {
  if (block* found = find_block_in_memory(kind, library, name, sheet)) {
    *status = Q_LOAD_OK;
    return found;
  }
  AnnounceLoad(kind, library, name, sheet);
  int result = 0;
  ozmiObject* file = qjBlockOpenLocked(kind, name, library, sheet, mode, &result);
  if (result == Q_OPEN_ALREADY) return qjBlockFindByFile(kind, file);
  if (result == Q_OPEN_FAILED + ozmStNAME_TOO_LONG) return RefuseLongPath(kind, library, name, sheet, status);
  return qjMakeLoadedBlock(file, result, library, name, mode, sheet, kind, status, reportMissing);
}

}  // namespace

// ---- Opening ----

ozmiObject* qjBlockOpenLocked(int kind, const char* name, const char* library, int sheet, int mode, int* result) {
  int status = 0;
  ozmiObject* file = qjpFileOpen(kind, library, name, sheet, FirstOpenMode(mode), &status);
  if (file != nullptr) {
    *result = status == ozmStALREADY_OPEN ? Q_OPEN_ALREADY : ResultOfOpened(file);
    return file;
  }
  return AfterFailedOpen(
      kind, name, status, mode, result,
      [&](uint32_t m, const char** owner) {
        return qjpFileReclaimOrphanLock(kind, library, name, sheet, m, 0, owner);
      },
      [&](int* st) { return qjpFileOpen(kind, library, name, sheet, ozmModeREAD, st); });
}

ozmiObject* qjBlockOpenLockedD(int kind, const char* name, ozmiObject* dir, int sheet, int mode, int* result) {
  int status = 0;
  ozmiObject* file = qjpFileOpenD(kind, dir, name, sheet, FirstOpenMode(mode), &status);
  if (file != nullptr) {
    *result = Q_OPEN_WRITABLE;
    return file;
  }
  return AfterFailedOpen(
      kind, name, status, mode, result,
      [&](uint32_t m, const char** owner) {
        return qjpFileReclaimOrphanLockD(kind, dir, name, sheet, m, 0, owner);
      },
      [&](int* st) { return qjpFileOpenD(kind, dir, name, sheet, ozmModeREAD, st); });
}

// ---- Reading ----

int qjReadOpenFile(block* b, ozmiObject* file) {
  q_rcancelled = 0;
  q_canc = 0;
  const int read = ReadStream(b, file);
  qjpFileSuspend(file, ozmModeNONE);
  return read != 0 ? 1 : 0;
}

block* qjMakeLoadedBlock(ozmiObject* file, int openResult, const char* library, const char* name, int mode,
                         int sheet, int kind, int* status, bool reportMissing) {
  if (file != nullptr) {
    block* b = new_block(file, kind, library, name, sheet);
    if (b == nullptr) {
      qjpFileClose(file, 0);
      *status = Q_LOAD_UNREADABLE;
      return nullptr;
    }
    if (openResult != Q_OPEN_WRITABLE) b->SetFlag(Q_BLOCK_READONLY, true);
    if (openResult == Q_OPEN_LOCKED) b->SetFlag(Q_BLOCK_LOCKED_BY_OTHER, true);
    if (qjReadOpenFile(b, file) != 0) {
      *status = Q_LOAD_OK;
      return b;
    }
    qjPrintMsg(kMsgUnreadable, q_libcomp_name(b));
    *status = Q_LOAD_UNREADABLE;
    if (mode == Q_LOAD_EXISTING && q_free_block(b) == 2) return nullptr;
    return b;
  }
  if (mode == Q_LOAD_EXISTING) {
    *status = Q_LOAD_OK;
    return nullptr;
  }
  if (mode == Q_LOAD_CREATE) {
    int created = 0;
    ozmiObject* newFile = qjpFileOpen(kind, library, name, sheet, kModeCreate, &created);
    if (newFile != nullptr) {
      qjpFileSuspend(newFile, ozmModeUNLOCK);
    } else if (created == ozmStNO_ACCESS) {
      *status = Q_LOAD_NOT_CREATED;
      return nullptr;
    }
    block* b = new_block(newFile, kind, library, name, sheet);
    if (b != nullptr) {
      if (newFile == nullptr) b->SetFlag(Q_BLOCK_READONLY, true);
      b->SetFlag(Q_BLOCK_CREATED, true);
    }
    *status = Q_LOAD_OK;
    return b;
  }
  block* b = new_block(nullptr, kind, library, name, sheet);
  if (b != nullptr) b->SetFlags(b->GetFlags() | Q_BLOCK_NEW_EMPTY);
  if (reportMissing && library != nullptr && *library != '\0') {
    char number[16];
    qjPrintMsg(kMsgMissingFile, qjBuildBlockName(library, name, SheetText(sheet, number)));
    // An error of the read that asked for it (a sheet's missing symbol), so
    // that the sheet's counts do not say it read whole.
    qjReadAddError();
  }
  *status = Q_LOAD_OK;
  return b;
}

// ---- Loaders ----

block* qjBlockLoad(int kind, const char* library, const char* name, int sheet, int mode, int* status) {
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  // The host allocates the blocks itself: its block list answers.
  if (ygOwnBlockAllocation()) {
    block* b = ygBlockLoad(kind, library, name, sheet, mode, status);
    *status = b != nullptr ? Q_LOAD_OK : Q_LOAD_UNREADABLE;
    return b;
  }
  if (!ValidKind(kind) || name == nullptr) {
    *status = Q_LOAD_UNREADABLE;
    return nullptr;
  }
  if (library == nullptr) library = "";
  lock_get_lab();
  block* b = LoadCore(kind, library, name, sheet, mode, status, true);
  unlock_get_lab();
  return q_copy_block(b);
}

block* qjBlockLoad2(int kind, const char* library, char* name, int sheet, int mode, int* status) {
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  if (!ValidKind(kind) || name == nullptr) {
    *status = Q_LOAD_UNREADABLE;
    return nullptr;
  }
  for (char* c = name; *c != '\0'; ++c) *c = ascii::ToLower(*c);
  if (library == nullptr) library = "";
  return q_copy_block(LoadCore(kind, library, name, sheet, mode, status, false));
}

block* qjBlockLoadFromDir(int kind, ozmiObject* dir, const char* name, int sheet, int mode, int* status) {
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  if (!ValidKind(kind) || name == nullptr) {
    *status = Q_LOAD_UNREADABLE;
    return nullptr;
  }
  AnnounceLoad(kind, qjpDirIDGetLibrary(dir), name, sheet);
  *status = Q_LOAD_OK;
  for (block* b : q_dtypes[kind].blocks) {
    if (b->GetName() != nullptr && kzStrCaseCmp(b->GetName(), name) == 0 && b->GetSheetId() == sheet &&
        b->GetFileObject() != nullptr && qjpFileIDGetDirID(b->GetFileObject()) == dir) {
      return q_copy_block(b);
    }
  }
  int result = 0;
  ozmiObject* file = qjBlockOpenLockedD(kind, name, dir, sheet, mode, &result);
  return q_copy_block(qjMakeLoadedBlock(file, result, "", name, mode, sheet, kind, status, false));
}

block* qjBlockLoadDirect(int kind, const char* library, const char* path, int mode, int* status) {
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  if (!ValidKind(kind) || path == nullptr) {
    *status = Q_LOAD_UNREADABLE;
    return nullptr;
  }
  if (library == nullptr) library = "";
  std::string text = path;
  // No drives here: a leading "X:" is dropped.
  if (text.size() >= 2 && ascii::IsAlpha(static_cast<unsigned char>(text[0])) && text[1] == ':') text.erase(0, 2);
  const size_t slash = text.find_last_of("\\/");
  const std::string dir = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  std::string sheet;
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) {
    sheet = name.substr(dot + 1);
    name.erase(dot);
  }
  lock_get_lab();
  QuietMsg(kMsgLoading, KindName(kind), qjBuildBlockName(library, name.c_str(), sheet.c_str()));
  block* b = q_alloc_block(kind);
  b->SetNameOwned(kzStringDup(name.c_str()));
  b->SetLibraryOwned(kzStringDup(library));
  b->SetSheetName(Qrl::SheetName(sheet.c_str()));
  q_copy_block(b);
  q_dtypes[kind].blocks.push_back(b);
  q_rcancelled = 0;
  q_canc = 0;
  // Without a directory part the file is looked for in the current directory.
  std::string file = dir;
  if (!file.empty() && file.back() != '\\' && file.back() != '/') file += '/';
  file += name + "." + sheet;
  FILE* stream = zvFopen(file.c_str(), "rt");
  const int read = stream != nullptr ? qjBlockReadStream(b, stream) : 0;
  if (stream != nullptr) zvFclose(stream);
  if (read != 0) {
    *status = Q_LOAD_OK;
  } else {
    qjPrintMsg(kMsgUnreadable, q_libcomp_name(b));
    *status = Q_LOAD_UNREADABLE;
    if (mode == Q_LOAD_EXISTING && q_free_block(b) == 2) b = nullptr;
  }
  unlock_get_lab();
  return q_copy_block(b);
}

block* qjBlockLoadSymbolVersion(const char* text) {
  if (text == nullptr) return nullptr;
  std::string name = text;
  int version = 1;
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) {
    version = std::atoi(name.c_str() + dot + 1);
    if (version <= 0) version = 1;
    name.erase(dot);
  }
  int status = 0;
  lock_get_lab();
  block* b = LoadCore(KIND_SYMBOL, "", name.c_str(), version, Q_LOAD_EXISTING, &status, true);
  unlock_get_lab();
  return q_copy_block(b);
}

int q_load_block(int kind, const char* text) {
  if (text == nullptr || (kind != KIND_SCHEMATIC && kind != KIND_SYMBOL)) return 1;
  char work[672];
  kzStrNCpy(work, text, sizeof work);
  char library[64] = "";
  char* rest = q_input_get_library(work, "", library);
  if (rest == nullptr) return 1;
  char name[ZV_PATH_MAX] = "";
  char sheet[ZV_PATH_MAX] = "";
  const int parsed = kind == KIND_SCHEMATIC ? q_lib_sch_parse(rest, library, name, sheet)
                                            : q_lib_sym_parse(rest, library, name, sheet, nullptr);
  if (parsed == 0) return 1;
  int status = 0;
  return LoadCore(kind, library, name, std::atoi(sheet), Q_LOAD_EXISTING, &status, true) != nullptr ? 0 : 1;
}

int q_reload_block(block* b) {
  if (b == nullptr || !b->IsEmpty()) return 0;
  int result = 0;
  ozmiObject* file =
      qjBlockOpenLocked(b->GetKind(), b->GetName(), b->GetLibrary(), b->GetSheetId(), Q_LOAD_CREATE, &result);
  if (file == nullptr) return 0;
  if (qjReadOpenFile(b, file) != 0) {
    if (b->GetFileObject() != file) {
      if (b->GetFileObject() != nullptr) qjpFileClose(b->GetFileObject(), 0);
      b->SetFileObject(file);
    }
    // The block now stands for its file: the read-only rules of a load apply.
    b->SetFlags(b->GetFlags() & ~(Q_BLOCK_NEW_EMPTY | Q_BLOCK_LOCKED_BY_OTHER));
    if (result != Q_OPEN_WRITABLE) b->SetFlag(Q_BLOCK_READONLY, true);
    if (result == Q_OPEN_LOCKED) b->SetFlag(Q_BLOCK_LOCKED_BY_OTHER, true);
  } else {
    qjPrintMsg(kMsgUnreadable, q_libcomp_name(b));
    if (b->GetFileObject() != file) qjpFileClose(file, 0);
  }
  return 1;
}

// ---- The block's file ----

int qjBlockReopen(block* b, int mode) {
  if (b == nullptr || b->GetFileObject() == nullptr) return 0;
  if (mode == 2 && b->isReadOnly()) return -1;
  const bool write = (mode == 2 || mode == 3) && !b->isReadOnly();
  return qjpFileReopen(b->GetFileObject(), write ? ozmModeREAD_WRITE : ozmModeREAD);
}

void qjBlockSuspend(block* b) {
  if (b == nullptr || b->GetFileObject() == nullptr) return;
  qjpFileSuspend(b->GetFileObject(), b->isReadOnly() ? ozmModeNONE : ozmModeREAD);
}

void qjSetBlockReadOnly(unsigned int on) { g_readOnly = on; }
unsigned int qjGetBlockReadOnly(void) { return g_readOnly; }

int q_restore_block(void) { return 0; }

void qjBlockReportError(int, int, int, int, int, int) {}
