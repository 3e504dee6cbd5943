// File ids over the storage objects of the file classes: each operation only
// chooses the class, name and modifier of a file and hands them, with the
// open mode, to the object-context interface; references are built with an
// empty project (the current one) and no version.
#include "storage/library/fileid.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/names/block_names.h"
#include "os/os.h"
#include "runtime/flat_strings.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/texts.h"
#include "storage/core/versions.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_files.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/ref_texts.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"

namespace {

// An owned reference text, released at the end of its scope.
class RefText {
 public:
  explicit RefText(char* text) noexcept : text_(text) {}
  ~RefText() { qStringFree(text_); }
  RefText(const RefText&) = delete;
  RefText& operator=(const RefText&) = delete;
  const char* get() const noexcept { return text_; }
  explicit operator bool() const noexcept { return text_ != nullptr; }

 private:
  char* text_;
};

bool IsObject(const ozmiObject* obj) {
  return obj != nullptr && ozmiCheckHandle(obj, ozmiTypeOBJECT) == ozmStSUCCESS;
}

int* StatusOut(int* status, int* local) { return status != nullptr ? status : local; }

// The modifier of a file of the type: the number for sheets, symbols and
// wirelists, "pin" and "oat" for the others; false for any other type.
bool FileModifier(int type, int number, std::string* modifier) {
  switch (type) {
    case Q_FILE_SCHEMATIC:
    case Q_FILE_SYMBOL:
    case Q_FILE_WIRELIST:
      *modifier = std::to_string(number);
      return true;
    case Q_FILE_PIN:
      *modifier = "pin";
      return true;
    case Q_FILE_OAT:
      *modifier = "oat";
      return true;
    default:
      return false;
  }
}

// The class row of a type and modifier: sheets and symbols reach their
// backup and saved-copy classes through "bac" and "sav".
const q_file_class* ClassRow(int type, const char* modifier) {
  if (type == Q_FILE_SCHEMATIC || type == Q_FILE_SYMBOL) {
    const bool sheet = type == Q_FILE_SCHEMATIC;
    if (modifier == nullptr || *modifier == '\0' || std::isdigit(static_cast<unsigned char>(*modifier)))
      return q_file_class_of_type(type);
    if (ozmiSameTextNoCase(modifier, "bac")) return q_file_class_of_type(sheet ? -4 : -6);
    if (ozmiSameTextNoCase(modifier, "sav")) return q_file_class_of_type(sheet ? -3 : -5);
    return nullptr;
  }
  if (type == Q_FILE_WIRELIST || type == Q_FILE_PIN || type == Q_FILE_OAT ||
      type == Q_FILE_DESCRIPTION)
    return q_file_class_of_type(type);
  return nullptr;
}

const char* ClassName(int type, const char* modifier) {
  const q_file_class* row = ClassRow(type, modifier);
  return row != nullptr ? row->className : nullptr;
}

// These files are never written in place: every writer of a sheet, symbol,
// wirelist, pin-order or occurrence file puts a new file in its place
// (os::ReplaceFile). A write open that the file itself refuses (another
// member's file in a folder the group shares) is made for reading under the
// same lock when the folder lets the process replace the file, as the
// rewrite will; and when the file may not even be read, it takes the lock
// alone (no stream): the rewrite needs neither. The modes of those opens.
bool WritesInPlace(uint32_t mode) { return (mode & ozmModeWRITE) != 0 && (mode & ozmModeCREATE) == 0; }
uint32_t ReplaceMode(uint32_t mode) {
  return (mode & ~(ozmModeAPPEND | ozmModeEXCL)) | ozmModeREAD | ozmModeLOCK;
}
uint32_t LockOnlyMode(uint32_t mode) {
  return (mode & ~(ozmModeAPPEND | ozmModeEXCL | ozmModeREAD_WRITE | ozmModeLEVEL1)) | ozmModeLOCK;
}

// The open's answer, or, after a write open refused by the file, the open
// for replacing it. A refused one keeps the first open's status and the
// system's reason it failed with.
template <class Open>
ozmiObject* OpenForReplacing(uint32_t mode, int* status, Open open) {
  ozmiObject* file = open(mode, status);
  if (file != nullptr || *status != ozmStFILE_OPEN || !WritesInPlace(mode)) return file;
  const int why = os::ErrorNumber();
  for (const uint32_t replacing : {ReplaceMode(mode), LockOnlyMode(mode)}) {
    int again = 0;
    file = open(replacing, &again);
    if (file == nullptr) {
      if (again == ozmStFILE_OPEN) continue;  // not readable either: the lock alone
      break;
    }
    if (file->physPath == nullptr || os::CanWrite(file->physPath) || !os::CanReplace(file->physPath)) {
      ozmCloseObj(file, ozmModeUNLOCK | ozmModeFORCE);  // refused for another reason: the first answer stands
      break;
    }
    *status = again;
    return file;
  }
  os::SetErrorNumber(why);
  return nullptr;
}

// Opens a child of the directory: the class of the type and kind, the name
// and the modifier, no version.
ozmiObject* OpenInDir(ozmiObject* dir, const char* className, const char* name,
                      const char* modifier, uint32_t mode, int* status) {
  if (className == nullptr) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  return OpenForReplacing(mode, status, [&](uint32_t m, int* st) {
    return ozmOpenChild(dir, className, name, modifier, 0, m, st);
  });
}

// Exists by opening for reading: a file opened for the question is closed
// again at once; one that was open stays open.
int ExistsByOpening(ozmiObject* file, int status) {
  if (file == nullptr) return 0;
  if (status != ozmStALREADY_OPEN) ozmCloseObj(file, ozmModeUNLOCK | ozmModeFORCE);
  return 1;
}

const char* BackupModifier(int kind) {
  return kind == Q_BACKUP_BAC ? "bac" : kind == Q_BACKUP_SAV ? "sav" : nullptr;
}

ozmiObject* FileOf(block* b) { return b != nullptr ? b->GetFileObject() : nullptr; }

// Copies the text into the buffer, cut to fit.
const char* Keep(char* buffer, size_t size, const char* text) {
  const size_t n = text != nullptr ? std::min(std::strlen(text), size - 1) : 0;
  if (n > 0) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

// Whether the lock may be taken over: one left by a dead process of this
// user, named as the lock names its owner (the user id text, and USERID or
// the login name where the lock records it). A lock whose holder lives, or
// may live (another host's), is never taken.
bool MayReclaim(const LockRecord& lock) {
  return lock.state == ozmLockStateORPHANED && ozmiIsLockOwner(&lock) != 0;
}

}  // namespace

// ---- References ----

char* q_build_reference(int type, const char* library, const char* name, int number) {
  std::string modifier;
  if (!FileModifier(type, number, &modifier)) return nullptr;
  const q_file_class* row = q_file_class_of_type(type);
  if (row == nullptr || row->cls == nullptr) return nullptr;
  return ozmBuildRef("", library, row->cls, name, modifier.c_str(), 0);
}

char* q_build_reference2(const char* text, int type) {
  char library[33] = "";
  char name[ZV_PATH_MAX] = "";
  char number[ZV_PATH_MAX] = "";
  const int parsed = type == Q_FILE_SYMBOL ? q_lib_sym_parse(text, library, name, number, nullptr)
                                           : q_lib_sch_parse(text, library, name, number);
  if (parsed == 0) return nullptr;
  return q_build_reference(type, library, name, std::atoi(number));
}

// ---- Opening ----

ozmiObject* qjpFileOpen(int type, const char* library, const char* name, int number,
                        uint32_t mode, int* status) {
  int local = 0;
  status = StatusOut(status, &local);
  RefText ref(q_build_reference(type, library, name, number));
  if (!ref) {
    *status = -1;
    return nullptr;
  }
  return OpenForReplacing(mode, status, [&](uint32_t m, int* st) { return ozmOpenByRef(ref.get(), m, st); });
}

char* qjpFileLongPath(int type, const char* library, const char* name, int number) {
  RefText ref(q_build_reference(type, library, name, number));
  return ref ? ozmiRefTooLongPath(ref.get()) : nullptr;
}

ozmiObject* qjpFileOpenD(int type, ozmiObject* dir, const char* name, int number, uint32_t mode,
                         int* status) {
  const std::string modifier = std::to_string(number);
  return qjpFileOpenQr(type, dir, name, modifier.c_str(), mode, status);
}

ozmiObject* qjpFileOpenQr(int type, ozmiObject* dir, const char* name, const char* modifier,
                          uint32_t mode, int* status) {
  int local = 0;
  status = StatusOut(status, &local);
  return OpenInDir(dir, ClassName(type, modifier), name, modifier, mode, status);
}

ozmiObject* qjpFileOpenR(const char* reference, uint32_t mode, int* status) {
  int local = 0;
  return OpenForReplacing(mode, StatusOut(status, &local),
                          [&](uint32_t m, int* st) { return ozmOpenByRef(reference, m, st); });
}

ozmiObject* qjpFileBackupOpen(ozmiObject* file, int type, int kind, const char* name, int number,
                              uint32_t mode, int* status) {
  int local = 0;
  status = StatusOut(status, &local);
  const char* kindText = BackupModifier(kind);
  if (kindText == nullptr || !IsObject(file)) return nullptr;
  const std::string modifier = std::to_string(number);
  return OpenInDir(file->parent, ClassName(type, kindText), name, modifier.c_str(), mode, status);
}

ozmiObject* qjpFileAuxOpen(ozmiObject* file, int type, const char* name, int number,
                           uint32_t mode, int* status) {
  int local = 0;
  status = StatusOut(status, &local);
  std::string modifier;
  if (!FileModifier(type, number, &modifier) || !IsObject(file)) return nullptr;
  const q_file_class* row = q_file_class_of_type(type);
  return OpenInDir(file->parent, row->className, name, modifier.c_str(), mode, status);
}

// ---- Existence ----

int qjpFileExists(int type, const char* library, const char* name, int number) {
  RefText ref(q_build_reference(type, library, name, number));
  return ref ? qjpFileExistsR(ref.get()) : 0;
}

int qjpFileExistsR(const char* reference) {
  return reference != nullptr && ozmRefExists(reference) ? 1 : 0;
}

int qjpFileExistsD(int type, ozmiObject* dir, const char* name, int number) {
  int st = 0;
  ozmiObject* file = qjpFileOpenD(type, dir, name, number, ozmModeREAD, &st);
  return ExistsByOpening(file, st);
}

int qjpFileBackupExists(ozmiObject* file, int type, int kind, const char* name, int number) {
  int st = 0;
  ozmiObject* backup = qjpFileBackupOpen(file, type, kind, name, number, ozmModeREAD, &st);
  return ExistsByOpening(backup, st);
}

int qjpFileAuxExists(ozmiObject* file, int type, const char* name, int number) {
  int st = 0;
  ozmiObject* aux = qjpFileAuxOpen(file, type, name, number, ozmModeREAD, &st);
  return ExistsByOpening(aux, st);
}

ozmiObject* qjpFileGetID(int type, const char* library, const char* name, int number) {
  RefText ref(q_build_reference(type, library, name, number));
  return ref ? ozmiOpenTempRef(ref.get(), 0) : nullptr;
}

// ---- Closing, reopening, deleting, copying ----

int qjpFileClose(ozmiObject* file, int keepLock) {
  const uint32_t flags = ozmModeFORCE | (keepLock ? ozmCloseKEEP_LOCK : ozmModeUNLOCK);
  return ozmCloseObj(file, flags) == ozmStSUCCESS ? 1 : 0;
}

int qjpFileReopen(ozmiObject* file, uint32_t mode) {
  if (!IsObject(file)) return 0;
  ozmReopenObj(file, 0);
  const int status = ozmReopenObj(file, mode);
  if (status == ozmStSUCCESS) return 1;
  // A file this process may replace but not write in place (see ReplaceMode).
  if (status != ozmStFILE_OPEN || !WritesInPlace(mode) || file->physPath == nullptr ||
      os::CanWrite(file->physPath) || !os::CanReplace(file->physPath))
    return 0;
  const int why = os::ErrorNumber();
  for (const uint32_t replacing : {ReplaceMode(mode), LockOnlyMode(mode)}) {
    ozmReopenObj(file, 0);
    const int again = ozmReopenObj(file, replacing);
    if (again == ozmStSUCCESS) return 1;
    if (again != ozmStFILE_OPEN) break;
  }
  os::SetErrorNumber(why);
  return 0;
}

int qjpFileSuspend(ozmiObject* file, uint32_t mode) { return qjpFileReopen(file, mode); }

int qjpFileDelete(ozmiObject* file) {
  if (!IsObject(file)) return 0;
  if (ozmDeleteObj(file) == ozmStSUCCESS) return IsObject(file) ? 0 : 1;
  // Refused (another user's lock): the file id is released all the same, the
  // file and that lock stay, and the caller learns that nothing was deleted.
  if (IsObject(file)) ozmCloseObj(file, ozmModeFORCE | ozmModeUNLOCK);
  return 0;
}

int qjpFileCreateBackup(ozmiObject* file, int type, int, int) {
  if (type != Q_FILE_SCHEMATIC && type != Q_FILE_SYMBOL) return 0;
  if (!IsObject(file)) return 1;
  ozmReopenObj(file, 0);
  if (ozmReopenObj(file, ozmModeREAD) != ozmStSUCCESS) return 1;
  int st = 0;
  const char* backupClass = q_file_class_of_type(type == Q_FILE_SCHEMATIC ? -4 : -6)->className;
  return ozmCopyObjects(file, file->parent, backupClass, file->name, file->modifier, 1, &st) ==
                 ozmStSUCCESS
             ? 1
             : 0;
}

int qjpFileCopy(ozmiObject* file, ozmiObject* dir, const char* name, const char* modifier) {
  if (!IsObject(file)) return 0;
  const q_file_class* row = q_file_class_of_record(file->cls);
  const char* className = row != nullptr ? row->className : file->cls->name;
  int st = 0;
  return ozmCopyObjects(file, dir, className, name != nullptr ? name : file->name,
                        modifier != nullptr ? modifier : file->modifier, 1, &st) == ozmStSUCCESS
             ? 1
             : 0;
}

int qjpFileLoopD(int type, ozmiObject* dir, qjpFileLoopFn fn, void* data) {
  const q_file_class* row = ClassRow(type, nullptr);
  if (!IsObject(dir) || dir->cls == nullptr || dir->cls != ozmiApp.classLibrary)
    return ozmStBAD_LIBRARY_ID;
  if (row == nullptr || row->cls == nullptr || !ozmiClassAllowsChild(dir->cls, row->cls))
    return ozmStBAD_CLASS;
  if (fn == nullptr || dir->physPath == nullptr) return ozmStSUCCESS;
  std::string mode;
  if (q_dir_info(dir, nullptr, nullptr, &mode) && mode.find('m') != std::string::npos) {
    int st = 0;
    for (ozmiObject* member = ozmFindFirstOfClass(dir, row->cls, "*", "*", -1, &st);
         member != nullptr; member = ozmFindNextOfClass(member, row->cls, "*", "*", -1, &st)) {
      if (member->physPath != nullptr) fn(member->physPath, data);
    }
    return ozmStSUCCESS;
  }
  std::string pattern = dir->physPath;
  if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
  if (row->cls->defSubdir != nullptr && *row->cls->defSubdir != '\0')
    pattern += std::string(row->cls->defSubdir) + "\\";
  pattern += "*";
  zvPathScan(pattern.c_str(), ZV_KIND_FILE, fn, data);
  return ozmStSUCCESS;
}

// ---- Locks ----

int qjpFileLock(int type, const char* library, const char* name, int number) {
  RefText ref(q_build_reference(type, library, name, number));
  return ref && ozmLockByRef(ref.get(), ozmLockTestALL) == ozmStSUCCESS ? 1 : 0;
}

int qjpFileLockFd(ozmiObject* file) { return ozmLockObj(file, ozmLockTestALL); }

int qjpFileUnlock(int type, const char* library, const char* name, int number) {
  RefText ref(q_build_reference(type, library, name, number));
  return ref && ozmUnlockByRef(ref.get()) == ozmStSUCCESS ? 1 : 0;
}

int qjpFileUnlockFd(ozmiObject* file) {
  const int st = ozmUnlockObj(file);
  return st == ozmStSUCCESS ? ozmiDropLockObj(file) : st;
}

ozmiObject* qjpFileReclaimOrphanLock(int type, const char* library, const char* name, int number,
                                     uint32_t mode, int, const char** owner) {
  RefText ref(q_build_reference(type, library, name, number));
  if (!ref) return nullptr;
  LockRecord* lock = ozmGetLockInfoByRef(ref.get());
  if (lock == nullptr) return nullptr;
  // A lock left OPEN reads as orphaned once its process is known dead. The
  // lock's owner text is handed out, which callers compare with USERID; the
  // holder's description stays to be had (ozmiLockHolderText).
  if (!MayReclaim(*lock)) {
    if (owner != nullptr) *owner = lock->owner;
    return nullptr;
  }
  ozmUnlockByRef(ref.get());
  int st = 0;
  return ozmOpenByRef(ref.get(), mode, &st);
}

ozmiObject* qjpFileReclaimOrphanLockD(int type, ozmiObject* dir, const char* name, int number,
                                      uint32_t mode, int unused, const char** owner) {
  std::string library;
  q_dir_info(dir, nullptr, &library, nullptr);
  return qjpFileReclaimOrphanLock(type, library.c_str(), name, number, mode, unused, owner);
}

// ---- Blocks and their files ----

int qjpIsFileLocked(block* b) {
  ozmiObject* file = FileOf(b);
  if (ozmiApp.database == nullptr) return 0;
  const int lockMode = ozmiApp.database->lockMode;
  if (lockMode != ozmLockModeFILE && lockMode != ozmLockModeALL) return 0;
  if (!IsObject(file)) return 0;
  const LockRecord* lock = ozmGetLockInfo(file);
  return lock != nullptr && lock->found ? 1 : 0;
}

int qjpIsFileModified(block* b) {
  ozmiObject* file = FileOf(b);
  return IsObject(file) ? ozmiObjOutOfDate(file) : 0;
}

int qjpIsMyLock(block* b) {
  ozmiObject* file = FileOf(b);
  if (file == nullptr) return 0;
  if (b->isReadOnly()) return 1;
  return ozmIsMyLock(file) == ozmStSUCCESS ? 1 : 0;
}

const char* qjpGetLockOwner(block*) { return "PC"; }

const char* qjpGetLockHost(block* b) {
  static char buffer[OZM_LOCK_HOST_SIZE];
  ozmiObject* file = FileOf(b);
  const LockRecord* lock = IsObject(file) ? ozmGetLockInfo(file) : nullptr;
  return lock != nullptr && lock->found ? Keep(buffer, sizeof buffer, lock->hostId) : "Unknown";
}

int qjpGetLockPID(block* b) {
  ozmiObject* file = FileOf(b);
  const LockRecord* lock = IsObject(file) ? ozmGetLockInfo(file) : nullptr;
  return lock != nullptr && lock->found ? lock->procId : -1;
}

const char* qjpGetLockDate(block* b) {
  ozmiObject* file = FileOf(b);
  const LockRecord* lock = IsObject(file) ? ozmGetLockInfo(file) : nullptr;
  return lock != nullptr && lock->found ? ozmTimeText(lock->created) : "?";
}

void qjpSetReadonly(block* b) {
  ozmiObject* file = FileOf(b);
  if (!IsObject(file)) return;
  ozmiObject* dir = file->parent;
  const bool writableDir = !IsObject(dir) || qjpDirWritable(dir);
  // The file is saved by putting a new one in its place: whether that may be
  // done is the folder's question (a sticky folder keeps a file for its
  // owner), not whether the file may be written in place.
  const bool readOnly = !writableDir || file->physPath == nullptr || !os::CanReplace(file->physPath);
  b->SetFlag(block::kReadOnly, readOnly);
}

// ---- Facts of a file id ----

const char* qjpFileIDGetSpec(ozmiObject* file) {
  static char buffer[256];
  return Keep(buffer, sizeof buffer, IsObject(file) ? file->physPath : nullptr);
}

const char* qjpFileIDGetPath(ozmiObject* file) {
  static char buffer[256];
  const ozmiObject* dir = IsObject(file) ? file->parent : nullptr;
  return Keep(buffer, sizeof buffer, IsObject(dir) ? dir->physPath : nullptr);
}

ozmiObject* qjpFileIDGetDirID(ozmiObject* file) { return IsObject(file) ? file->parent : nullptr; }

const char* qjpFileIDGetLibrary(ozmiObject* file) {
  return qjpDirIDGetLibrary(qjpFileIDGetDirID(file));
}

const char* qjpFileFindAsFile(int type, const char* library, const char* fileName) {
  static char buffer[ZV_PATH_MAX];
  if (fileName == nullptr) return nullptr;
  std::string name = fileName;
  std::string extension;
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
    extension = name.substr(dot + 1);
    name.erase(dot);
  }
  if (extension.empty()) extension.push_back('1');
  const char* subdir = type == Q_FILE_SYMBOL ? "sym" : "sch";
  RefText ref(ozmLibSubdirFileRef(library != nullptr ? library : "", subdir, name.c_str(),
                                  extension.c_str()));
  if (ref) {
    ozmiObject* obj = ozmiOpenTempRef(ref.get(), 0);
    if (obj != nullptr) {
      const bool known = (obj->flags & ozmFlagEXISTS) != 0 && obj->physPath != nullptr;
      std::string path;
      if (known && ozmObjIsMegaMember(obj) && IsObject(obj->parent) &&
          obj->parent->physPath != nullptr) {
        // A megafile member: the megafile taken as a directory.
        char drive[ZV_PATH_MAX] = "", dir[ZV_PATH_MAX] = "", base[ZV_PATH_MAX] = "";
        char ext[ZV_PATH_MAX] = "";
        zvPathSplit(obj->parent->physPath, drive, dir, base, ext);
        std::string megaDir = std::string(dir) + base + (ext[0] != '\0' ? "." : "") + ext;
        char composed[ZV_PATH_MAX];
        if (zvPathCompose(composed, drive, megaDir.c_str(), obj->name, obj->modifier) == 0)
          path = composed;
      } else if (known) {
        path = obj->physPath;
      }
      if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
      if (!path.empty()) return Keep(buffer, sizeof buffer, path.c_str());
    }
  }
  std::string libraryDir = library != nullptr ? library : "";
  (libraryDir += '\\') += subdir;
  char composed[ZV_PATH_MAX];
  if (zvPathCompose(composed, nullptr, libraryDir.c_str(), name.c_str(), extension.c_str()) != 0)
    return nullptr;
  return zvFileExists(composed) ? Keep(buffer, sizeof buffer, composed) : nullptr;
}

int qjFexists(int type, const char* text) {
  char library[33] = "";
  char name[ZV_PATH_MAX] = "";
  char extension[ZV_PATH_MAX] = "";
  if (qjValidFileName(text, type, library, name, extension) == 0) return -1;
  const int number =
      (type == Q_FILE_PIN || extension[0] == '\0') ? 1 : std::atoi(extension);
  const int batch = zvFileInfoBatch(1);
  const int exists = qjpFileExists(type, library, name, number);
  if (batch) zvFileInfoBatch(0);
  return exists;
}
