// Saving a block into its file, and the small host functions around it.
//
// A save checks before it changes anything: it takes the file's lock (in a
// project) and makes sure the file may be replaced (a sticky folder keeps a
// file for its owner) before the old file goes to its backup, so a refused
// save changes nothing, its backup included, and leaves nothing in the way
// of the file's owner. A save never leaves a mix of two files: the old file
// is copied into a temporary file beside its backup and the records go to a
// temporary file in the file's own directory, both flushed to disk before
// either takes a place. Then the backup is renamed into place, keeping the
// previous one under a second name, and the file is renamed over the old
// one; when that fails the previous backup is put back. So a save that
// fails at any step leaves the file and its backup as they were, and a
// later save backs up the good file again; the file's lock is given back on
// every way out, so a failed save never holds the file for good. Every
// failure says why, with the path (message 1215).
#include <cerrno>
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/library_services.h"
#include "model/names/block_names.h"
#include "os/os.h"
#include "platform/locmap/location_map.h"
#include "runtime/jx.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "settings/app_configuration.h"
#include "sheetfiles/io/read_state_internal.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/io/sheet_writer_internal.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/occurrence/apply.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/locks/locks.h"

namespace Qrl::SheetFiles {

namespace {

constexpr int kMsgWritten = 1030;
constexpr int kMsgNotUnderstood = 1111;
constexpr int kMsgBadData = 1130;
constexpr int kMsgBadDataSaved = 1174;
constexpr int kMsgSaveAnyway = 1175;
constexpr int kMsgWriteFailed = 1212;
constexpr int kMsgWriteBusy = 1214;
constexpr int kMsgWhy = 1215;  // path, reason

IWriteServices& BuiltIn() {
  static IWriteServices* services = new IWriteServices();  // never destroyed
  return *services;
}

IWriteServices* g_services = nullptr;
// Whether the built-in backup of the save under way is pending, and the
// backup it makes anew, when it makes one.
bool g_backupPending = false;
std::string g_freshBackup;

// The built-in backup of the save under way: written and flushed, but put in
// place only just before the sheet is replaced, and put back when that
// fails, so that a save failing at any step leaves the previous backup.
os::FileReplacement& PendingBackup() {
  static os::FileReplacement* pending = new os::FileReplacement();  // never destroyed
  return *pending;
}

// The file reopened for writing is closed and its lock given up.
void GiveBackFile(block* b) {
  if (q_cur_project == nullptr || b->GetFileObject() == nullptr) return;
  qjpFileSuspend(b->GetFileObject(), 0);
  qjpFileUnlockFd(b->GetFileObject());
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string SystemReason(int code) { return std::strerror(code != 0 ? code : EIO); }

// The refusal of a save: message 1212, then its reason with the path.
void Refused(const std::string& path, const std::string& why) {
  qErrReport(kMsgWriteFailed);
  qErrReport(kMsgWhy, os::ShownPath(path).c_str(), why.c_str());
}

// Why the file could not be reopened for writing: the holder of its lock, or
// the system's reason.
std::string ReopenFailure(block* b, int error) {
  ozmiObject* file = b->GetFileObject();
  if (ozmIsMyLock(file) == ozmStLOCKED) {
    ozmGetLockInfo(file);
    return std::string("it is locked by ") + ozmiLockHolderText();
  }
  return SystemReason(error);
}

}  // namespace

IWriteServices::~IWriteServices() = default;

std::string IWriteServices::TargetPath(block* b) {
  if (b == nullptr || b->GetFileObject() == nullptr) return std::string();
  return Qrl::Model::GetLibraryServices().FileSpec(b->GetFileObject());
}

bool IWriteServices::Backup(block*, const std::string& path) {
  if (!os::IsFile(path)) return true;  // nothing to keep yet
  std::string contents;
  if (!os::ReadFile(path, contents)) return false;
  const std::string backup = BackupPath(path);
  const std::string folder = backup.substr(0, LastSeparator(backup));
  // Any member of a shared library must be able to keep backups there too.
  if (!os::IsDirectory(folder) && os::MakeSharedDirectory(folder) != os::FsError::kOk) {
    if (os::ErrorNumber() == 0) os::SetErrorNumber(EACCES);
    return false;
  }
  const bool fresh = !os::IsFile(backup);
  os::FileReplacement& replacement = PendingBackup();
  const bool ready = replacement.Begin(backup) == os::ReplaceResult::kOk &&
                     (contents.empty() ||
                      os::StreamWrite(contents.data(), 1, contents.size(), replacement.Stream()) == contents.size()) &&
                     replacement.Prepare() == os::ReplaceResult::kOk;
  if (!ready) {
    const int why = replacement.Error() != 0 ? replacement.Error() : os::ErrorNumber();
    replacement.Abandon();
    os::SetErrorNumber(why);
    return false;
  }
  g_freshBackup = fresh ? backup : std::string();
  g_backupPending = true;
  return true;
}

void IWriteServices::Written(block* b) { GiveBackFile(b); }

void IWriteServices::CollectOccurrences(block* b) {
  qjHatCollectAttrs(b);
  qjHatCollectHops(b);
}

void SetWriteServices(IWriteServices* services) { g_services = services; }
IWriteServices& GetWriteServices() { return g_services != nullptr ? *g_services : BuiltIn(); }

std::string LetterCaseTwin(block* b) {
  const std::string path = GetWriteServices().TargetPath(b);
  if (path.empty() || !os::IsFile(path) || os::OnlySpelling(path)) return std::string();
  return std::string("another ") + (b->GetKind() == KIND_SYMBOL ? "symbol" : "sheet") +
         " of this library differs from it only in letter case";
}

std::string BackupPath(const std::string& path) {
  const size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return "bac\\" + path;
  return path.substr(0, slash + 1) + "bac\\" + path.substr(slash + 1);
}

}  // namespace Qrl::SheetFiles

using namespace Qrl::SheetFiles;

int q_write_data(block* b) {
  if (b == nullptr) return 0;
  // Data dropped, cut or zeroed while reading would be lost in the file for
  // good.
  if (q_bad_data != 0 || b->GetFlag(kBlockTextsCut) || b->GetFlag(kBlockZeroBytes)) {
    qErrReport(kMsgBadData, q_libcomp_name(b));
    qErrReport(kMsgBadDataSaved);
    if (q_yes(jxMsgBuild(kMsgSaveAnyway)) == 0) return 0;
  }
  IWriteServices& services = GetWriteServices();
  if (b->isReadOnly()) {
    // Nothing is written, no lock is touched and nothing is reported as
    // written; the occurrence values are still collected.
    qjWriteBlockRecords(b, nullptr);
    return 0;
  }
  const std::string path = services.TargetPath(b);
  if (path.empty()) return 0;
  // Two files the library names alike would share one backup.
  if (const std::string twin = LetterCaseTwin(b); !twin.empty()) {
    Refused(path, twin);
    return 0;
  }
  // First what may refuse the save, before anything is changed. In a project
  // the file is reopened for writing, which takes its lock: a file that
  // another user holds now is not overwritten, and its backup stays.
  const bool project = q_cur_project != nullptr && b->GetFileObject() != nullptr;
  os::SetErrorNumber(0);
  if (project && qjBlockReopen(b, 3) != 1) {
    Refused(path, ReopenFailure(b, os::ErrorNumber()));
    return 0;
  }
  // The save puts a new file in the old one's place: the folder must allow
  // it (a sticky folder keeps a file for its owner).
  if (os::IsFile(path) && !os::CanReplace(path)) {
    Refused(path, "this user may not replace it (" + SystemReason(EACCES) + ")");
    if (project) GiveBackFile(b);
    return 0;
  }
  // The new file is written whole and flushed first, under the file's
  // rewrite lock, so that the backup is taken of the very file this save
  // replaces; then the backup takes its place, and then the file. A failed
  // replace puts the previous backup back.
  os::FileReplacement replacement;
  os::ReplaceResult replaced = replacement.Begin(path);
  if (replaced == os::ReplaceResult::kOk) {
    replaced = qjWriteBlockRecords(b, replacement.Stream()) == 0 ? replacement.Prepare()
                                                                  : os::ReplaceResult::kWriteFailed;
  }
  os::FileReplacement& backup = PendingBackup();
  backup.Abandon();
  g_backupPending = false;
  g_freshBackup.clear();
  if (replaced == os::ReplaceResult::kOk) {
    os::SetErrorNumber(0);
    int backupError = 0;
    if (!b->GetFlag(block::kDeleteOnClose) && !services.Backup(b, path))
      backupError = os::ErrorNumber() != 0 ? os::ErrorNumber() : EIO;  // a full disk refuses it
    if (backupError == 0 && g_backupPending && backup.CommitRevocably() != os::ReplaceResult::kOk)
      backupError = backup.Error() != 0 ? backup.Error() : EIO;
    if (backupError != 0) {
      backup.Abandon();
      g_backupPending = false;
      replacement.Abandon();
      Refused(path, "its backup " + os::ShownPath(BackupPath(path)) + " could not be written: " +
                        SystemReason(backupError));
      GiveBackFile(b);
      return 0;
    }
    replaced = replacement.Commit();
    // Put back unless the file was replaced all the same (only the flush of
    // its folder failed): then the new backup holds its previous version.
    if (replaced != os::ReplaceResult::kOk && replaced != os::ReplaceResult::kWriteFailed) backup.Revert();
  }
  backup.Abandon();  // the previous backup goes once the file is replaced
  g_backupPending = false;
  if (replaced != os::ReplaceResult::kOk) {
    // The old file stays; its lock is given back all the same, or the next
    // load would find the file held.
    const int why = replacement.Error() != 0 ? replacement.Error() : os::ErrorNumber();
    replacement.Abandon();
    if (replaced == os::ReplaceResult::kBusy)
      qErrReport(kMsgWriteBusy, os::ShownPath(path).c_str(), static_cast<int>(os::RewriteWaitMillis()));
    else
      Refused(path, SystemReason(why));
    GiveBackFile(b);
    return 0;
  }
  // A new backup serves the users the sheet serves; a kept one keeps its own.
  if (!g_freshBackup.empty()) os::CopyFileAccess(path, g_freshBackup);
  g_freshBackup.clear();
  qjPrintMsg(kMsgWritten, q_lib_block_name(b));
  b->SetFlags(b->GetFlags() & ~(kBlockTextsCut | kBlockZeroBytes));  // the file now holds what the block holds
  services.Written(b);
  return 1;
}

// ---- Host functions ----

int q_writ_init(void) {
  char directory[ZV_PATH_MAX] = "";
  zvGetCwd(directory);
  InitLocationMap(directory, 0);
  Qrl::iAppConfiguration::Instance().Save();
  return 1;
}

int q_yes(const char* question) {
  std::string asked = question != nullptr ? question : "";
  if (asked.size() > 79) asked.resize(79);
  for (;;) {
    const char* reply = qjAsk(asked.c_str());
    std::string answer = reply != nullptr ? reply : "no";
    for (char& c : answer) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!answer.empty() && std::string("yes").compare(0, answer.size(), answer) == 0) return 1;
    if (!answer.empty() && std::string("no").compare(0, answer.size(), answer) == 0) return 0;
    qErrReport(kMsgNotUnderstood, answer.c_str());
  }
}

int qjBlockMatch(const char* library, const char* name, const char* sheet) {
  const block* b = q_get_block();
  if (b == nullptr || library == nullptr || name == nullptr || sheet == nullptr) return 0;
  const char* ownLibrary = b->GetLibrary() != nullptr ? b->GetLibrary() : "";
  const char* ownName = b->GetName() != nullptr ? b->GetName() : "";
  return std::string(ownLibrary) == library && std::string(ownName) == name && b->GetSheetId() == ParseInt(sheet)
             ? 1
             : 0;
}
