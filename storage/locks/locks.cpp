// Lock files of the storage manager: reading with the orphan test, ownership
// tests, taking, verifying, rewriting and removing locks.
//
// Exclusion between processes rests on two rules. A lock file is only ever
// created in one step that fails when it exists (one winner among racing
// processes). Every change of an existing lock file (takeover, rewrite,
// removal) is decided and made while holding an exclusive advisory lock on an
// open of that very file, after checking that its path still names it; a new
// file is written under the same hold. Readers hold a shared one while they
// read, so they never see a half-written file of another process. Every
// such wait is bounded (os::RewriteWaitMillis): a lock file another process
// keeps locked past it (stopped or hung) is held, and is neither taken,
// changed nor removed.
//
// The current lock record is kept twice: as the fixed-size record callers see
// and as whole texts, which the ownership and orphan tests compare.
//
// Whether a lock's holder lives is asked of the kernel: every lock file this
// process writes names its liveness mark in the lock's folder (os::
// LivenessMark), which it holds locked while it lives. A lock that names a
// mark is this process's when the mark is one of its own, whatever its pid,
// and orphaned only when its mark is free; a mark that cannot be asked (one
// removed under its holder included) keeps the lock, and its holder is named
// with the way to free it (ozmiLockHolderText). A holder confirms its mark
// before every write under its lock (ozmiVerifyLock) and names a new one
// when it had to make one. Lock files of older writers name no mark: their
// holder is judged by its process id, as those writers judge.
#include "storage/locks/locks.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

#include "os/os.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/zvos.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/flag_words.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/identity.h"
#include "storage/core/record_lists.h"
#include "storage/core/versions.h"
#include "storage/locks/lock_hook.h"
#include "storage/locks/locks_internal.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/objects.h"

const LockRecord* (*ozmiSmLockRecord)(ozmiObject* obj) = nullptr;

namespace {

using ozmi::LockValues;

constexpr int kTraceLock = 0x100;
constexpr int kTraceAll = 0xFFFE;
// Read attempts before a lock file that cannot be read counts as orphaned.
constexpr int kReadAttempts = 5;
// Rounds of create-or-take-over while other processes keep removing and
// making the lock file under our hands.
constexpr int kRounds = 64;

void Trace(int bits, const char* format, ...) {
  if ((ozmTraceMask & bits) != bits) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ozmTrace("%s", text);
}

bool IsObject(const ozmiObject* obj) { return ozmiIsType(obj, ozmiTypeOBJECT) != 0; }

// ---- The current lock record ----

LockRecord g_record = {0, 1, "", 0, 0, "", "", -1, "", "", "", 0};
LockValues g_values;  // the current record's texts, whole
// Why the holder of the current record's lock could not be asked whether it
// lives (the system's error number); 0 when it was asked or not needed.
int g_unknownLiveness = 0;
// Whether the current record's lock file stayed locked past the wait (a
// process stopped or hung while writing it): it is held, by whom unknown.
bool g_stayedLocked = false;

void CopyBounded(char* out, size_t size, const std::string& text) {
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void SetCurrent(const LockValues& values, int found, const std::string& path) {
  g_values = values;
  g_unknownLiveness = 0;
  g_stayedLocked = false;
  g_record.found = found;
  g_record.state = values.state;
  CopyBounded(g_record.owner, sizeof g_record.owner, values.owner);
  g_record.created = values.created;
  g_record.facId = values.facId;
  CopyBounded(g_record.facVer, sizeof g_record.facVer, values.facVer);
  CopyBounded(g_record.wqVer, sizeof g_record.wqVer, values.wqVer);
  g_record.procId = values.procId;
  CopyBounded(g_record.hostId, sizeof g_record.hostId, values.host);
  CopyBounded(g_record.path, sizeof g_record.path, path);
  CopyBounded(g_record.className, sizeof g_record.className, values.className);
  g_record.lockTest = values.lockTest;
}

void SetCurrentState(int state) { g_record.state = g_values.state = state; }

// The whole text behind a field of a record: the current record's whole text
// while its field still holds the cut copy of it, else the field itself.
std::string WholeText(const LockRecord* record, const char* field, const std::string& whole,
                      size_t size) {
  if (record == &g_record) {
    char cut[OZM_LOCK_OWNER_SIZE];
    CopyBounded(cut, size, whole);
    if (std::strcmp(cut, field) == 0) return whole;
  }
  return field;
}

// ---- The current user: the first user of the current master ----

struct Identity {
  std::string owner;
  int pid;
  std::string host;
  int facId;
  std::string facVer;
};

Identity Own() {
  MasterTable* master = ozmiGlobals.curMaster;
  const char* owner = ozmMasterGetUserId(master);
  const char* host = ozmMasterGetHost(master);
  const char* facVer = ozmMasterGetFacVer(master);
  // The process running now: one forked after the storage manager started
  // locks in its own name, so its death leaves an orphan and not a lock that
  // seems to be its parent's.
  const int pid = ozmMasterGetPid(master) != -1 ? os::ProcessId() : -1;
  return Identity{owner ? owner : "", pid, host ? host : "", ozmMasterGetFacId(master), facVer ? facVer : ""};
}

LockValues OwnValues() {
  const Identity own = Own();
  LockValues values;
  values.state = ozmStateNOTOPEN;
  values.owner = own.owner;
  values.created = 0;
  values.facId = own.facId;
  values.facVer = own.facVer;
  values.wqVer = ozmCurrentVersion();
  values.procId = own.pid;
  values.host = own.host;
  values.ownerName = ozmOwnerNameText();
  return values;
}

// The value of USERID, empty when it is unset.
std::string UserIdVariable() {
  const char* value = os::GetEnv("USERID");
  return value != nullptr ? value : "";
}

// Whether the lock's owner is the current user. A lock that names its owner
// (OwnerName) is the named user's: the name the current user goes by
// (USERID, else the login name) must be it. A lock of an older writer names
// none: its owner text is compared, and as that text is the sum of the
// login's characters, which other logins share, the user who owns the lock
// file must be the current one too. A lock whose owner text is the value of
// USERID is the user's who names himself so.
bool SameOwner(const LockRecord* record) {
  const bool current = record == &g_record;
  const std::string name = current ? g_values.ownerName : std::string();
  if (!name.empty()) return name == ozmOwnerNameText();
  const std::string owner = WholeText(record, record->owner, g_values.owner, sizeof record->owner);
  const std::string userId = UserIdVariable();
  if (!userId.empty() && owner == userId) return true;
  if (owner != Own().owner) return false;
  return !current || g_values.fileUid < 0 || g_values.fileUid == os::EffectiveUserId();
}

// Whether the lock was written by this process: by its liveness mark when the
// lock names one (another pid namespace may give another process this
// process's id), else by the process id.
bool SameProcess(const LockRecord* record) {
  if (record == &g_record && !g_values.alive.empty()) return os::IsOwnLivenessMark(g_values.alive);
  return record->procId == Own().pid;
}

// The folder of a lock file (engine path).
std::string FolderOf(const std::string& lockPath) {
  const size_t slash = lockPath.rfind('\\');
  return slash == std::string::npos ? std::string(".") : lockPath.substr(0, slash);
}

// Own values with this process's liveness mark in the folder of the lock.
LockValues OwnValuesFor(const std::string& lockPath) {
  LockValues values = OwnValues();
  values.alive = os::LivenessMark(FolderOf(lockPath));
  return values;
}

// Who holds a lock of this host that is OPEN: this process, a live one, a
// dead one, or one that cannot be asked (the system's reason into *error).
enum class Holder { kThis, kAlive, kDead, kUnknown };

Holder JudgeHolder(const std::string& lockPath, const LockValues& values, int* error) {
  *error = 0;
  if (!values.alive.empty()) {
    if (os::IsOwnLivenessMark(values.alive)) return Holder::kThis;
    switch (os::HolderLiveness(FolderOf(lockPath), values.alive, error)) {
      case os::Liveness::kAlive: return Holder::kAlive;
      case os::Liveness::kDead: return Holder::kDead;
      case os::Liveness::kUnknown: return Holder::kUnknown;
    }
  }
  if (values.procId == os::ProcessId()) return Holder::kThis;
  if (values.procId == -1 || zvProcessAlive(values.procId)) return Holder::kAlive;
  return Holder::kDead;
}

std::string ClassNameOf(const ozmiObject* obj) {
  return obj->cls != nullptr && obj->cls->name != nullptr ? obj->cls->name : "";
}

int32_t LocalNow() {
  int32_t now = 0;
  zvTimer(0, &now);
  return now;
}

// ---- Holding a lock file ----

// The system's error number of the last lock file that could not be made or
// written, or that stayed locked past the wait (ozmiLastLockError).
int g_lockError = 0;

// Lock files this process holds exclusively, with the depth of each. While
// it holds one, reads take no shared hold (that would wait for its own
// exclusive one), and a nested hold of the same file holds it already.
std::map<std::string, int> g_held;
int g_holds = 0;

// An exclusive hold on an existing lock file: the advisory lock on an open of
// it, taken once the path is seen to still name that open file.
class LockFileHold {
 public:
  explicit LockFileHold(const std::string& lockPath) : path_(lockPath) {
    auto nested = g_held.find(path_);
    if (nested != g_held.end()) {
      ++nested->second;
      Enter();
      return;
    }
    for (int round = 0; round < kRounds && !held_; ++round) {
      FILE* stream = zvFopen(path_.c_str(), "r");
      if (stream == nullptr) return;  // no lock file
      const bool locked = os::LockOpenFile(stream, true);
      if (!locked && os::ErrorNumber() == EWOULDBLOCK) {
        zvFclose(stream);  // held past the wait by a process stopped or hung
        timedOut_ = true;
        return;
      }
      if (locked && os::StreamIsPath(stream, path_.c_str(), nullptr)) {
        stream_ = stream;
        g_held[path_] = 1;
        Enter();
      } else {
        zvFclose(stream);  // removed or replaced meanwhile: look again
      }
    }
  }
  ~LockFileHold() {
    if (!held_) return;
    --g_holds;
    auto entry = g_held.find(path_);
    if (--entry->second == 0) g_held.erase(entry);
    if (stream_ != nullptr) zvFclose(stream_);
  }
  LockFileHold(const LockFileHold&) = delete;
  LockFileHold& operator=(const LockFileHold&) = delete;

  bool Held() const { return held_; }
  // Whether another process kept the file locked past the wait (not held).
  bool TimedOut() const { return timedOut_; }

 private:
  void Enter() {
    held_ = true;
    ++g_holds;
  }

  std::string path_;
  FILE* stream_ = nullptr;  // the open that holds the lock (none when nested)
  bool held_ = false;
  bool timedOut_ = false;
};

// Makes the current record a lock file that another process kept locked
// past the wait: held (state OPEN), by a holder nobody could read.
void HeldPastTheWait(const std::string& lockPath) {
  LockValues values;
  values.state = ozmStateOPEN;
  SetCurrent(values, 1, lockPath);
  g_stayedLocked = true;
}

// The same for a lock that could not be taken, changed or removed: not
// gained, and the system's reason (EWOULDBLOCK) says why.
int StayedLocked(const std::string& lockPath) {
  HeldPastTheWait(lockPath);
  g_lockError = EWOULDBLOCK;
  return ozmStLOCKED;
}

// Counts a hold on a new file for the reads made under it.
struct NewFileHold {
  NewFileHold() { ++g_holds; }
  ~NewFileHold() { --g_holds; }
};

bool WriteText(FILE* stream, const std::string& text) {
  return zvFwrite(text.data(), 1, text.size(), stream) == text.size() && zvFflush(stream) == 0;
}

enum class Created { kWritten, kExists, kCannot, kWriteFailed };


// Writes a new lock file in one step that fails when one exists. kExists also
// when another process took the new, still empty file over (or removed it)
// before this one held it; a file that cannot be written is removed again.
Created WriteNewLockFile(const std::string& lockPath, LockValues values, bool stampCreated) {
  FILE* stream = os::StreamCreateNew(lockPath.c_str());
  if (stream == nullptr) {
    if (os::ErrorNumber() == EEXIST) return Created::kExists;
    g_lockError = os::ErrorNumber();
    return Created::kCannot;
  }
  uint64_t size = 0;
  if (!os::LockOpenFile(stream, true) || !os::StreamIsPath(stream, lockPath.c_str(), &size) ||
      size != 0) {
    zvFclose(stream);
    return Created::kExists;
  }
  NewFileHold hold;
  if (stampCreated) values.created = zvFileTime(lockPath.c_str());
  const bool written = WriteText(stream, ozmi::LockFileText(values));
  if (!written) {
    g_lockError = os::ErrorNumber();
    zvFileRemove(lockPath.c_str(), ZV_KIND_FILE);
  }
  const bool closed = zvFclose(stream) == 0;
  if (written && !closed) g_lockError = os::ErrorNumber();
  return written && closed ? Created::kWritten : Created::kWriteFailed;
}

// Rewrites the whole lock file (truncated) with the values; made anew when it
// is not there. 0; 15 it cannot be opened; 12 the write or close failed.
int RewriteLockFile(const std::string& lockPath, const LockValues& values) {
  for (int round = 0; round < kRounds; ++round) {
    LockFileHold hold(lockPath);
    if (hold.TimedOut()) {
      StayedLocked(lockPath);
      return ozmStFILE_OPEN;
    }
    if (!hold.Held()) {
      switch (WriteNewLockFile(lockPath, values, false)) {
        case Created::kWritten: return ozmStSUCCESS;
        case Created::kExists: continue;
        case Created::kCannot: return ozmStFILE_OPEN;
        case Created::kWriteFailed: return ozmStFAILURE;
      }
    }
    FILE* stream = zvFopen(lockPath.c_str(), "w");
    if (stream == nullptr) return ozmStFILE_OPEN;
    const bool written = WriteText(stream, ozmi::LockFileText(values));
    const bool closed = zvFclose(stream) == 0;
    return written && closed ? ozmStSUCCESS : ozmStFAILURE;
  }
  return ozmStFILE_OPEN;
}

// One read of a lock file into values: 17 it cannot be opened, 18 another
// process kept it locked past the wait (writing it: it is held), else the
// reader's status.
int ReadOnce(const std::string& lockPath, LockValues& values) {
  FILE* stream = zvFopen(lockPath.c_str(), "r");
  if (stream == nullptr) return ozmStNOT_LOCKED;
  if (g_holds == 0 && !os::LockOpenFile(stream, false) && os::ErrorNumber() == EWOULDBLOCK) {
    zvFclose(stream);
    return ozmStLOCKED;
  }
  const int status = ozmi::ReadLockValues(stream, values);
  if (!os::StreamOwner(stream, values.fileUid)) values.fileUid = -1;
  zvFclose(stream);
  return status;
}

std::string LockPathOfFile(const char* path) {
  std::string dir, lockPath;
  ozmi::LockPathOf(path, dir, lockPath);
  return lockPath;
}

void FreeTemporary(ozmiObject* obj) {
  if (IsObject(obj) && (obj->flags & ozmiFlagFREE_ME) != 0) ozmiFreeObj(obj);
}

}  // namespace

// ---- Records ----

LockRecord* ozmiCurrentLockRecord(void) { return &g_record; }

void ozmiClearLockRecord(LockRecord* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  record->state = ozmStateNOTOPEN;
  record->procId = -1;
  if (record == &g_record) g_values = LockValues();
}

void ozmiOwnLockRecord(LockRecord* record) {
  if (record == nullptr) return;
  if (record == &g_record) {
    SetCurrent(OwnValues(), 0, "");
    return;
  }
  const LockRecord saved = g_record;
  const LockValues savedValues = g_values;
  SetCurrent(OwnValues(), 0, "");
  *record = g_record;
  g_record = saved;
  g_values = savedValues;
}

int ozmiIsLockOwner(const LockRecord* record) { return record != nullptr && SameOwner(record) ? 1 : 0; }

const char* ozmiLockHolderText(void) {
  static std::string text;
  if (g_stayedLocked) {
    text = "a process that kept its lock file " + os::ShownPath(g_record.path) + " locked for more than " +
           std::to_string(os::RewriteWaitMillis()) + " ms (stopped or hung)";
    return text.c_str();
  }
  text = g_values.ownerName;
  if (text.empty()) {
    text = g_values.owner;
    std::string login;
    if (g_values.fileUid >= 0 && os::UserName(g_values.fileUid, login)) text += " (user " + login + ")";
  }
  text += " (process " + std::to_string(g_values.procId) + " on host " + g_values.host;
  if (g_unknownLiveness != 0) {
    const std::string why = g_unknownLiveness == ENOENT
                                ? "its liveness mark " + g_values.alive + " was removed"
                                : std::string(std::strerror(g_unknownLiveness));
    text += ", which cannot be asked whether it still runs: " + why + "; once it has ended, remove " +
            os::ShownPath(g_record.path) + " to free the file";
  }
  text += ")";
  return text.c_str();
}

int ozmiTestLockOwner(const LockRecord* record) {
  if (record == nullptr) return 0;
  int mask = record->lockTest;
  if (mask == ozmLockTestDEFAULT) {
    mask = ozmLockTestGLOBAL_DEFAULT;
    const ClassTable* cls =
        record->className[0] ? ozmiFindMasterClass(ozmiGlobals.curMaster, record->className)
                             : nullptr;
    if (cls != nullptr && cls->lockTest != ozmLockTestDEFAULT) mask = cls->lockTest;
  }
  const Identity own = Own();
  Trace(kTraceLock, "\nTest lock ownership:");
  if ((mask & ozmLockTestUSERID) && !SameOwner(record)) {
    Trace(kTraceLock, "USERID failed.");
    return 0;
  }
  if ((mask & ozmLockTestPID) && !SameProcess(record)) {
    Trace(kTraceLock, "PID failed.");
    return 0;
  }
  if ((mask & ozmLockTestHOSTNAME) &&
      WholeText(record, record->hostId, g_values.host, sizeof record->hostId) != own.host) {
    Trace(kTraceLock, "HOSTNAME failed.");
    return 0;
  }
  if ((mask & ozmLockTestFACID) && record->facId != own.facId) {
    Trace(kTraceLock, "FACID failed.");
    return 0;
  }
  if ((mask & ozmLockTestFACVER) &&
      WholeText(record, record->facVer, g_values.facVer, sizeof record->facVer) != own.facVer) {
    return 0;
  }
  Trace(kTraceLock, "SUCCESS.");
  return 1;
}

int ozmiReadLockOrphan(const char* lockPath) {
  const std::string path = lockPath ? lockPath : "";
  const LockValues own = OwnValues();
  SetCurrent(own, 0, "");
  Trace(kTraceLock, "\nTesting for orphaned lock file: %s.", path.c_str());
  Trace(kTraceLock, "\n  Retry count1: %d, count2: %d delay %d.", 1, kReadAttempts, 1);
  LockValues values = own;
  int status = ozmStFAILURE;
  for (int attempt = 0; attempt < kReadAttempts && status != ozmStSUCCESS; ++attempt) {
    Trace(kTraceLock, "\n  Retry countdown: %4d %4d", 1, kReadAttempts - attempt);
    values = own;
    status = ReadOnce(path, values);
    if (status == ozmStNOT_LOCKED) return ozmStNOT_LOCKED;
    if (status == ozmStLOCKED) {
      HeldPastTheWait(path);
      Trace(kTraceLock, "\nLock file kept locked past the wait. Not orphaned.");
      return ozmStSUCCESS;
    }
    g_record.found = 1;
    if (status != ozmStSUCCESS) Trace(kTraceAll, "\n   Read failed. ");
  }
  if (status != ozmStSUCCESS) {
    zvSleep(1);
    // A writer may have been half-way: one more look after the wait.
    LockValues late = own;
    if (ReadOnce(path, late) == ozmStSUCCESS) {
      values = late;
      status = ozmStSUCCESS;
    }
  }
  if (status != ozmStSUCCESS) {
    values.state = ozmLockStateORPHANED;
    SetCurrent(values, 1, "");
    Trace(kTraceLock, "\nOrphaned lock encountered (max retry): %s. ", path.c_str());
    return ozmStFAILURE;
  }
  Trace(kTraceAll, "\n  Lock file read successfully.");
  SetCurrent(values, 1, path);
  if (values.state != ozmStateOPEN) {
    Trace(kTraceLock, "\nState NOTOPEN. Not orphaned.");
    return ozmStSUCCESS;
  }
  if (values.host != own.host) {
    Trace(kTraceLock, "\nRemote host. Assume not orphaned.");
    return ozmStSUCCESS;
  }
  int error = 0;
  switch (JudgeHolder(path, values, &error)) {
    case Holder::kThis:
      Trace(kTraceLock, "\nCurrent process owns lock. Not orphaned.");
      return ozmStSUCCESS;
    case Holder::kAlive:
      Trace(kTraceLock, "\nProcess alive. Not orphaned.");
      return ozmStSUCCESS;
    case Holder::kUnknown:
      // Kept: only a holder known dead gives its lock up.
      g_unknownLiveness = error != 0 ? error : EACCES;
      Trace(kTraceLock, "\nProcess cannot be asked. Not orphaned.");
      return ozmStSUCCESS;
    case Holder::kDead:
      break;
  }
  SetCurrentState(ozmLockStateORPHANED);
  Trace(kTraceLock, "\nOrphaned lock encountered (dead process): %s. Freeing...", path.c_str());
  return ozmStFAILURE;
}

int ozmiOrphanTestUpdate(const char* lockPath) {
  const std::string path = lockPath ? lockPath : "";
  const LockValues own = OwnValues();
  SetCurrent(own, 0, "");
  Trace(kTraceLock, "\nTesting for orphaned lock file: %s.", path.c_str());
  Trace(kTraceLock, "\n  Retry count1: %d, count2: %d delay %d.", 1, kReadAttempts, 1);
  LockValues values = own;
  bool read = false;
  os::FileStat last{};
  bool lastSeen = false;
  for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt) {
    Trace(kTraceLock, "\n  Retry countdown: %4d %4d", 1, kReadAttempts - attempt);
    values = own;
    FILE* stream = zvFopen(path.c_str(), "r+");
    // A lock file this user may read but not update (another user's) is
    // judged by reading it.
    if (stream == nullptr && os::ErrorNumber() == EACCES) stream = zvFopen(path.c_str(), "r");
    if (stream == nullptr && os::ErrorNumber() == ENOENT) return 0;  // no lock: nothing orphaned
    if (stream != nullptr) {
      g_record.found = 1;
      if (g_holds == 0 && !os::LockOpenFile(stream, false) && os::ErrorNumber() == EWOULDBLOCK) {
        zvFclose(stream);
        HeldPastTheWait(path);
        Trace(kTraceLock, "\nLock file kept locked past the wait. Not orphaned.");
        return 0;
      }
      read = ozmi::ReadLockValues(stream, values) == ozmStSUCCESS;
      zvFclose(stream);
      if (read) break;
    }
    Trace(kTraceAll, "\n   Read failed. ");
    // A writer at work changes the file between the attempts: not orphaned.
    os::FileStat now{};
    const bool seen = os::Stat(path, now) == os::FsError::kOk;
    if (attempt > 0 && (seen != lastSeen || now.mtime != last.mtime || now.size != last.size)) {
      SetCurrent(values, g_record.found, "");
      return 0;
    }
    last = now;
    lastSeen = seen;
  }
  if (!read) {
    zvSleep(1);
    values.state = ozmLockStateORPHANED;
    SetCurrent(values, 1, "");
    Trace(kTraceLock, "\nOrphaned lock encountered (max retry): %s. ", path.c_str());
    return 1;
  }
  Trace(kTraceAll, "\n  Lock file read successfully.");
  SetCurrent(values, 1, path);
  if (values.host != own.host) {
    Trace(kTraceLock, "\nRemote host. Assume not orphaned.");
    return 0;
  }
  int error = 0;
  const Holder holder = values.state == ozmStateNOTOPEN ? Holder::kAlive : JudgeHolder(path, values, &error);
  if (holder == Holder::kThis) {
    Trace(kTraceLock, "\nCurrent process owns lock. Not orphaned.");
    return 0;
  }
  if (values.state == ozmStateNOTOPEN) {
    Trace(kTraceLock, "\nState NOTOPEN. Not orphaned.");
    return 0;
  }
  if (holder != Holder::kDead) {
    if (holder == Holder::kUnknown) g_unknownLiveness = error != 0 ? error : EACCES;
    Trace(kTraceLock, "\nProcess alive. Not orphaned.");
    return 0;
  }
  SetCurrentState(ozmLockStateORPHANED);
  Trace(kTraceLock, "\nOrphaned lock encountered (dead process): %s. Freeing...", path.c_str());
  return 1;
}

// ---- By path ----

const char* ozmiLockFilePath(const char* path) {
  static std::string text;
  std::string dir;
  if (!ozmi::LockPathOf(path, dir, text)) return nullptr;
  return text.c_str();
}

int ozmiLockFileExists(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  return os::IsFile(LockPathOfFile(path)) ? 1 : 0;
}

LockRecord* ozmiGetLockRecord(const char* path) {
  ozmiClearLockRecord(&g_record);
  if (path != nullptr && path[0] != '\0') ozmiReadLockOrphan(LockPathOfFile(path).c_str());
  return &g_record;
}

int ozmiLockIsMine(const char* path) {
  const LockRecord* record = ozmiGetLockRecord(path);
  if (!record->found) return 0;
  switch (record->state) {
    case ozmLockStateORPHANED: return 1;
    case ozmStateLOCKXFER: return SameProcess(record) ? 1 : 0;
    case ozmStateNOTOPEN: return ozmiTestLockOwner(record);
    default: return 0;
  }
}

int ozmiRemoveLockFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return ozmStFAILURE;
  const std::string lockPath = LockPathOfFile(path);
  LockFileHold hold(lockPath);
  if (hold.TimedOut()) return StayedLocked(lockPath);
  if (!ozmiGlobals.force && !ozmiLockIsMine(path)) return ozmStNO_ACCESS;
  return zvFileRemove(lockPath.c_str(), ZV_KIND_FILE) == ZV_OK ? ozmStSUCCESS : ozmStFAILURE;
}

// ---- Handles ----

LockObj* ozmiLockObjOf(const ozmiObject* obj) {
  if (!IsObject(obj) || obj->fileId == nullptr) return nullptr;
  return static_cast<LockObj*>(obj->fileId->lock);
}

int ozmiNewLockObj(ozmiObject* obj) {
  if (!IsObject(obj) || obj->fileId == nullptr) return ozmStFAILURE;
  const ClassTable* cls = obj->cls;
  const uint32_t classFlags = cls != nullptr ? cls->flags : 0;
  if ((classFlags & ozmFlagNOLOCK) || (obj->flags & ozmFlagNOLOCK)) return ozmStNOT_LOCKED;
  // An object outside any database is locked as under the mode ALL.
  const int mode = obj->database != nullptr ? obj->database->lockMode : ozmLockModeALL;
  if (mode == ozmLockModeNONE || (mode == ozmLockModeFILE && obj->physType != ozmPhysTypeFILE) ||
      (mode == ozmLockModeDIR && obj->physType != ozmPhysTypeDIR)) {
    return ozmStNOT_LOCKED;
  }
  if (classFlags & ozmiFlagPROTECTED) return ozmStNO_ACCESS;
  if (obj->fileId->lock != nullptr) return ozmStFAILURE;
  auto* handle = static_cast<LockObj*>(kzMemCalloc(1, static_cast<int>(sizeof(LockObj)), "LockObj"));
  if (handle == nullptr) return ozmStNO_MEMORY;
  handle->lockTest = cls != nullptr ? cls->lockTest : ozmLockTestGLOBAL_DEFAULT;
  obj->fileId->lock = handle;
  return ozmStSUCCESS;
}

int ozmiDropLockObj(ozmiObject* obj) {
  if (!IsObject(obj)) return ozmStFAILURE;
  LockObj* handle = ozmiLockObjOf(obj);
  if (handle == nullptr) return ozmStSUCCESS;
  if (handle->stream != nullptr) return ozmStFAILURE;
  qStringFree(handle->path);
  kzMemFree(handle);
  obj->fileId->lock = nullptr;
  return ozmStSUCCESS;
}

// ---- Taking, verifying and changing a lock ----

int ozmiLastLockError(void) { return g_lockError; }
void ozmiClearLockError(void) { g_lockError = 0; }

int ozmiCreateLockFile(ozmiObject* obj) {
  g_lockError = 0;
  LockObj* handle = ozmiLockObjOf(obj);
  std::string lockDir, lockPath;
  if (handle == nullptr || !ozmi::LockPathOf(obj->physPath, lockDir, lockPath))
    return ozmStFAILURE;
  Trace(kTraceLock, "\nLocking: %s", lockPath.c_str());
  // Every user who may write the file's folder must be able to lock in it.
  if (!os::IsDirectory(lockDir)) {
    os::MakeSharedDirectory(lockDir);
    std::string dir = lockDir;
    zvMakeDir(dir.data());  // the file layer learns of it; a failure fails the creation below
  }
  LockValues values = OwnValuesFor(lockPath);
  values.state = ozmStateOPEN;
  values.className = ClassNameOf(obj);
  values.lockTest = handle->lockTest;

  for (int round = 0; round < kRounds; ++round) {
    const Created created = WriteNewLockFile(lockPath, values, true);
    if (created == Created::kWritten) {
      Trace(kTraceLock, "\nLock created.");
      ozmi::SetText(&handle->path, lockPath.c_str());
      return ozmStSUCCESS;
    }
    if (created == Created::kWriteFailed) return ozmStFAILURE;
    if (created == Created::kCannot) {
      // No stream: the lock is not gained.
      Trace(kTraceLock, "\nCould not create lock file: %s", ozmStatusMessage(ozmStLOCKED));
      return ozmStLOCKED;
    }
    Trace(kTraceLock, "\nFile locked; attempting to acquire.");
    LockFileHold hold(lockPath);
    if (hold.TimedOut()) return StayedLocked(lockPath);
    if (!hold.Held()) continue;  // removed meanwhile: try to create it again
    // Beside another spelling of it (being made or held): not taken over.
    if (!os::OnlySpelling(lockPath)) continue;
    bool orphaned = false;
    if (!ozmiGlobals.force) {
      const int status = ozmiReadLockOrphan(lockPath.c_str());
      if (status == ozmStSUCCESS && !ozmiTestLockOwner(&g_record)) {
        Trace(kTraceLock, "\nLock not gained");
        return ozmStLOCKED;
      }
      orphaned = g_record.state == ozmLockStateORPHANED;
    }
    FILE* stream = zvFopen(lockPath.c_str(), "r+");
    if (stream == nullptr) {
      g_lockError = os::ErrorNumber();
      return ozmStFILE_OPEN;
    }
    values.created = orphaned ? LocalNow() : 0;
    const bool written = WriteText(stream, ozmi::LockFileText(values));
    if (!written) g_lockError = os::ErrorNumber();
    if (zvFclose(stream) != 0 || !written) {
      if (g_lockError == 0) g_lockError = os::ErrorNumber();
      return ozmStFAILURE;
    }
    Trace(kTraceLock, "\nLock gained.");
    ozmi::SetText(&handle->path, lockPath.c_str());
    return ozmStSUCCESS;
  }
  return ozmStLOCKED;
}

namespace {

// Before a write under a held lock: the liveness mark its lock file names is
// still this process's and in place, or a new one is made and named in the
// lock file (a mark removed under the holder would tell others it died).
// False when the lock file cannot be rewritten.
bool ConfirmMark(const std::string& lockPath, const LockValues& held) {
  const std::string mark = os::LivenessMark(FolderOf(lockPath));
  if (mark.empty() || mark == held.alive) return true;
  LockValues values = held;
  values.alive = mark;
  return RewriteLockFile(lockPath, values) == ozmStSUCCESS;
}

}  // namespace

int ozmiVerifyLock(ozmiObject* obj) {
  LockObj* handle = ozmiLockObjOf(obj);
  if (handle == nullptr) return ozmStFAILURE;
  if (handle->stream != nullptr) {
    zvFclose(handle->stream);
    handle->stream = nullptr;
  }
  const std::string lockPath = LockPathOfFile(obj->physPath);
  if (ozmiReadLockOrphan(lockPath.c_str()) == ozmStSUCCESS) {
    const LockValues held = g_values;
    g_record.lockTest = g_values.lockTest = ozmLockTestALL;
    if (ozmiTestLockOwner(&g_record)) return ConfirmMark(lockPath, held) ? ozmStSUCCESS : ozmStFAILURE;
  }
  ozmiDropLockObj(obj);
  return ozmStFAILURE;
}

int ozmiSetLockFileTest(const char* lockPath, int lockTest) {
  if (lockPath == nullptr || lockPath[0] == '\0') return ozmStFAILURE;
  const std::string path = lockPath;
  LockFileHold hold(path);
  LockValues values = OwnValuesFor(path);
  if (hold.Held() && ReadOnce(path, values) != ozmStSUCCESS) return ozmStFAILURE;
  if (!hold.Held() && os::IsFile(path)) return ozmStFAILURE;
  values.lockTest = lockTest;
  return RewriteLockFile(path, values) == ozmStSUCCESS ? ozmStSUCCESS : ozmStFAILURE;
}

// ---- Opening and closing ----

int ozmiLockOnOpen(ozmiObject* obj) {
  // A lock kept over a reopen (closed with ozmCloseKEEP_LOCK) is still ours:
  // it serves the new open as it is.
  if (ozmiLockObjOf(obj) != nullptr && ozmiVerifyLock(obj) == ozmStSUCCESS) return ozmStSUCCESS;
  Trace(kTraceLock, "\nCreating lock object...");
  const int status = ozmiNewLockObj(obj);
  if (status == ozmStNOT_LOCKED) {
    Trace(kTraceLock, "Locking disabled for this database, class or object.");
    if (!ozmiLockFileExists(obj->physPath)) return ozmStSUCCESS;
    return ozmiLockIsMine(obj->physPath) ? ozmiRemoveLockFile(obj->physPath) : ozmStLOCKED;
  }
  if (status != ozmStSUCCESS) {
    Trace(kTraceLock, "\nCould not create lock object: %s", ozmStatusMessage(status));
    return status;
  }
  Trace(kTraceLock, "Lock object created.");
  const int created = ozmiCreateLockFile(obj);
  if (created != ozmStSUCCESS) {
    Trace(kTraceLock, "\nLock not gained");
    ozmiDropLockObj(obj);
  }
  return created;
}

int ozmiReleaseLock(ozmiObject* obj, uint32_t closeFlags, int state) {
  LockObj* handle = ozmiLockObjOf(obj);
  if (handle == nullptr) return ozmStSUCCESS;
  const std::string lockPath = LockPathOfFile(obj->physPath);
  if (closeFlags & ozmCloseKEEP_LOCK) {
    LockValues values = OwnValuesFor(lockPath);
    values.state = state;
    values.created = obj->timeStamp;
    values.className = ClassNameOf(obj);
    values.lockTest = ozmLockTestDEFAULT;
    const int status = RewriteLockFile(lockPath, values);
    if (status == ozmStFILE_OPEN) {
      ozmiDropLockObj(obj);
      return ozmStLOCK_ERROR;
    }
    return status;
  }
  if (handle->stream != nullptr) {
    const bool closed = zvFclose(handle->stream) == 0;
    handle->stream = nullptr;
    if (!closed) {
      ozmiDropLockObj(obj);
      return ozmStFAILURE;
    }
  }
  bool removed;
  {
    LockFileHold hold(lockPath);
    if (hold.TimedOut()) StayedLocked(lockPath);  // kept: it names this process, and dies with it
    removed = hold.Held() && zvFileRemove(lockPath.c_str(), ZV_KIND_FILE) == ZV_OK;
  }
  ozmiDropLockObj(obj);
  return removed ? ozmStSUCCESS : ozmStLOCK_ERROR;
}

// ---- Objects ----

int ozmLockObj(ozmiObject* obj, int lockTest) {
  if (!IsObject(obj)) return ozmStNOT_OPEN;
  LockObj* handle = ozmiLockObjOf(obj);
  if (handle != nullptr && ozmiVerifyLock(obj) == ozmStSUCCESS) {
    if (handle->lockTest == lockTest) return ozmStSUCCESS;
    handle->lockTest = lockTest;
    return ozmiSetLockFileTest(LockPathOfFile(obj->physPath).c_str(), lockTest);
  }
  if (ozmiLockObjOf(obj) == nullptr) {
    const int status = ozmiNewLockObj(obj);
    if (status != ozmStSUCCESS) return status;
  }
  ozmiLockObjOf(obj)->lockTest = lockTest;
  const int status = ozmiCreateLockFile(obj);
  if (status != ozmStSUCCESS) ozmiDropLockObj(obj);
  return status;
}

int ozmUnlockObj(ozmiObject* obj) {
  if (!IsObject(obj)) return ozmStNOT_OPEN;
  ozmiGetLockRecord(obj->physPath);
  if (!SameOwner(&g_record)) return ozmStLOCK_ERROR;
  ozmiForceScope force;
  const int status = ozmiRemoveLockFile(obj->physPath);
  ozmiDropLockObj(obj);
  return status;
}

namespace {

// ozmIsMyLock without releasing a temporary record.
int IsMyLock(ozmiObject* obj) {
  if (!IsObject(obj)) return ozmStBAD_HANDLE;
  const LockRecord* record = ozmiGetLockRecord(obj->physPath);
  if (!record->found || record->state == ozmLockStateORPHANED) return ozmStNOT_LOCKED;
  if (record->state == ozmStateOPEN) {
    return ozmiLockObjOf(obj) != nullptr && ozmiVerifyLock(obj) == ozmStSUCCESS ? ozmStSUCCESS
                                                                                 : ozmStLOCKED;
  }
  if (record->state == ozmStateLOCKXFER && SameProcess(record)) return ozmStSUCCESS;
  return ozmiTestLockOwner(record) ? ozmStSUCCESS : ozmStLOCKED;
}

// The objects' removal: nothing to remove is no failure.
int RemoveLockIfAny(const char* path) {
  return ozmiLockFileExists(path) ? ozmiRemoveLockFile(path) : ozmStSUCCESS;
}

int LockIsOrphaned(const char* path) {
  const LockRecord* record = ozmiGetLockRecord(path);
  return record->found && record->state == ozmLockStateORPHANED ? 1 : 0;
}

}  // namespace

int ozmIsMyLock(ozmiObject* obj) {
  const int status = IsMyLock(obj);
  FreeTemporary(obj);
  return status;
}

void ozmiInstallLockHooks(void) {
  ozmiLocks.lockOnOpen = ozmiLockOnOpen;
  ozmiLocks.releaseLock = ozmiReleaseLock;
  ozmiLocks.isMyLock = IsMyLock;
  ozmiLocks.lockFileExists = ozmiLockFileExists;
  ozmiLocks.removeLockFile = RemoveLockIfAny;
  ozmiLocks.lockIsOrphaned = LockIsOrphaned;
}

void ozmiFreeLockHandle(void* lock) {
  auto* handle = static_cast<LockObj*>(lock);
  if (handle == nullptr) return;
  if (handle->stream != nullptr) zvFclose(handle->stream);
  qStringFree(handle->path);
  kzMemFree(handle);
}

LockRecord* ozmGetLockInfo(ozmiObject* obj) {
  if (!IsObject(obj)) return nullptr;
  LockRecord* record = ozmiGetLockRecord(obj->physPath);
  FreeTemporary(obj);
  return record;
}

LockFullInfo* ozmNewLockFullInfo(void) {
  auto* info = static_cast<LockFullInfo*>(kzMemCalloc(1, static_cast<int>(sizeof(LockFullInfo)), "LockFullInfo"));
  if (info != nullptr) info->state = ozmStateNOTOPEN;
  return info;
}

void ozmFreeLockFullInfo(LockFullInfo* info) {
  if (info == nullptr) return;
  for (char* text : {info->owner, info->facVer, info->wqVer, info->hostId, info->path,
                     info->smOwner}) {
    qStringFree(text);
  }
  kzMemFree(info);
}

LockFullInfo* ozmGetLockFullInfo(ozmiObject* obj) {
  if (!IsObject(obj)) return nullptr;
  LockFullInfo* info = ozmNewLockFullInfo();
  if (info == nullptr) return nullptr;
  const LockRecord* record = ozmiGetLockRecord(obj->physPath);
  info->found = record->found;
  info->owner = kzStringDup(record->owner);
  info->created = record->created;
  info->facId = record->facId;
  info->facVer = kzStringDup(record->facVer);
  info->wqVer = kzStringDup(record->wqVer);
  info->procId = record->procId;
  info->hostId = kzStringDup(record->hostId);
  info->path = kzStringDup(record->path);
  info->state = record->state;
  if (ozmiSmLockRecord != nullptr) {
    if (const LockRecord* sm = ozmiSmLockRecord(obj)) {
      info->smFound = sm->found;
      info->smOwner = kzStringDup(sm->owner);
      info->smCreated = sm->created;
    }
  }
  FreeTemporary(obj);
  return info;
}
