// The operating-system layer: the only code that calls the system directly.
// Paths handed to it use the engine's "\" grammar; it maps them to "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// ---- Environment ----
// Value of an environment variable, or null when unset. Stays valid until the
// variable is changed through SetEnv/UnsetEnv.
const char* GetEnv(const char* name);
bool SetEnv(const char* name, const char* value);
bool UnsetEnv(const char* name);

// ---- Time ----
// Seconds since 1970-01-01 UTC. Replaceable so that tests need not wait.
int64_t Now();
// Milliseconds since 1970-01-01 UTC (whole seconds of Now() while a clock set
// with SetClock replaces the system's).
int64_t NowMillis();
// Monotonic milliseconds, for elapsed times.
int64_t MonotonicMillis();
void SleepMillis(int64_t ms);

using NowFn = int64_t (*)();
using SleepFn = void (*)(int64_t ms);
// Replaces the wall clock / sleep (null restores the system's). For tests.
void SetClock(NowFn now, NowFn monotonic_millis, SleepFn sleep);

// Calendar fields of a time (seconds since 1970), in UTC or local time.
struct Calendar {
  int year;     // e.g. 2026
  int month;    // 0-11
  int day;      // 1-31
  int hour, minute, second;
  int weekday;  // 0 = Sunday
  int yearday;  // 0-365
};
Calendar UtcCalendar(int64_t t);
Calendar LocalCalendar(int64_t t);

// ---- Dynamic libraries ----
// A path in the engine's grammar ("\" separators). A bare name is looked for
// in the program's directory first, then as the system's loader does.
void* LibraryOpen(const char* path);          // null on failure
void* LibrarySymbol(void* lib, const char* name);  // the library's own entries only
bool LibraryClose(void* lib);                  // false when the system refuses
const char* LibraryError();                    // the loader's text of the last failure, or ""
// Error number of the last failed LibraryOpen or LibraryClose (an errno value:
// 2 for a missing file, 8 for a file that is not a loadable library).
int LibraryErrorCode();
// The folder of the file that holds the engine's code: the shared library, or
// the program it is linked into. System grammar ("/"); "" when unknown.
std::string CodeDir();

// ---- Memory ----
// Blocks for large tables: kLargeBlockSize bytes each, aligned to that size
// and zero-filled, that the system may back with huge pages, so that a table
// filling them costs a page fault per block rather than one per 4 KB. Null
// when the system gives no memory.
inline constexpr size_t kLargeBlockSize = size_t(2) << 20;
void* AllocateLargeBlock() noexcept;
void FreeLargeBlock(void* block) noexcept;

// ---- Process ----
int ProcessorCount();
// This process's id, and whether the process with an id exists (os_process.cpp).
// A process the system refuses to signal still exists; only "no such process"
// is dead. Both are replaceable for tests (null restores the system's).
int ProcessId();
bool ProcessAlive(int pid);
using ProcessIdFn = int (*)();
using ProcessAliveFn = bool (*)(int pid);
void SetProcessHooks(ProcessIdFn process_id, ProcessAliveFn alive);
// Liveness of lock holders (os_liveness.cpp): a process that keeps locks in a
// folder holds an advisory lock on a file of its own there, its mark, which
// the kernel drops when the process ends however it ends; readers ask it
// without waiting, so a holder is known alive or dead whatever pid namespace
// either process runs in and whatever process has its pid now. One open
// descriptor per folder, however many locks the process keeps there. A mark
// is published under its name only once it is locked.
// The name of this process's mark in `folder` (an engine path), made and
// locked on first use, and confirmed at every call: one removed or replaced
// under the process is made anew under another name, which the caller names
// in its lock files. "" when none can be made (a file system without locks,
// a folder the process may not write). A process that makes its first mark in
// a folder removes the marks of dead processes that no file there names. A
// forked child gets marks of its own.
std::string LivenessMark(const std::string& folder);
// Whether `name` is a mark this process made (in any folder).
bool IsOwnLivenessMark(const std::string& name);
enum class Liveness { kAlive, kDead, kUnknown };
// Whether the holder of the mark `name` in `folder` lives: kAlive while its
// lock is held (this process's own marks included), kDead when it is not
// (the mark stays while a lock names it), kUnknown when the mark cannot be
// opened or asked, a mark that is gone included (the system's reason into
// *error: ENOENT for one that is gone).
Liveness HolderLiveness(const std::string& folder, const std::string& name, int* error);
// Removes this process's marks that no file of their folder names (a lock
// kept past the process's end names its own) and gives up their locks.
void RemoveLivenessMarks();
// For tests: lets this process's marks go as its end would, leaving them
// where they are; the next LivenessMark of a folder makes a new one.
void DropLivenessMarks();
// Starts the program with the arguments (arguments[0] names it: an engine path
// when it holds a separator, else it is looked for on PATH) as a new process
// that inherits the standard streams, without a command interpreter, and
// waits for it to end. Its exit status (128 + the signal when a signal ended
// it), or -1 when it could not be started.
int RunAndWait(const std::vector<std::string>& arguments);
// The login name of the process's user and the computer's name; false when
// the system cannot tell. Replaceable for tests (null restores the system's).
bool LoginName(std::string& name);
bool HostName(std::string& name);
using NameFn = bool (*)(std::string& name);
void SetIdentity(NameFn login_name, NameFn host_name);
// The process's effective user id; the user id that owns an open stream's
// file (false when the system cannot tell); the login name of a user id
// (false when it has none).
int64_t EffectiveUserId();
bool StreamOwner(std::FILE* stream, int64_t& uid);
bool UserName(int64_t uid, std::string& name);
// The user id that owns a file (not following a final link) and the one a
// process runs as; false when the system cannot tell.
bool PathOwner(const std::string& path, int64_t& uid);
bool ProcessOwner(int pid, int64_t& uid);
// Flushes the standard streams and ends the process at once with the code
// (no exit handlers, no static destructors).
[[noreturn]] void ExitProcess(int code);
// Whether standard output is a terminal ("the process has a console").
bool HasConsole();

// The system's answer to the version query. This platform answers as the NT
// family of the original one: platform identifier 2, version word top bit clear.
struct SystemVersion {
  bool available;       // the system offers the extended version query
  uint32_t version;     // version word: top bit set on the old consumer family
  int platform_id;      // 1: old consumer family, 2: NT family
  int major, minor;     // kernel release numbers
};
SystemVersion GetSystemVersion();

// ---- Files (os_files.cpp) ----
// Paths use the engine's grammar: "\" (or "/") separates components. Each
// component of an existing path is matched ignoring ASCII case when the exact
// spelling does not exist; new names are created as given. A path naming a
// drive ("C:...") is never found.

// Whole contents of a regular file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& contents);
// Creates or truncates the file and writes the contents, flushed to disk;
// false on any failure (a partly written file may remain).
bool WriteFile(const std::string& path, const std::string& contents);
// Renames a file, replacing `to` in one step when it exists.
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Replaces a file as a whole (os_replace.cpp): `write` fills a new temporary
// file "<name>.<pid>.<random>.tmp" in the target's own directory, which is
// flushed to disk, given the target's mode and group (a new file: the usual
// mode under the umask, with the group and group bits of a folder a group
// shares, ShareNewFile in os_internal.h) and renamed over the target in one
// step; then the directory is flushed. A target that is a symbolic link is
// followed: the file it names is replaced (with that file's mode, group and
// lock) and the link stays. A file with further hard links is replaced
// under this one name: the other names keep the old contents (a rename,
// which lets a crash leave only the old file or the new one whole, cannot
// change a file that several names share). On any failure (no temporary file, `write` answers false, a
// stream error, flush, sync or rename failing) the temporary file is removed
// and the target stays as it was (a failed flush of the directory after the
// rename is reported as kWriteFailed with the new file in place).
// Rewrites of one target are serialised between processes and threads by a
// lock on the target, so each writer that reads the target inside `write`
// starts from the previous writer's whole file. The lock is waited for at
// most RewriteWaitMillis(); then the rewrite fails with kBusy, never going on
// without it. Each writer holds a lock on its temporary file while it lives;
// temporary files of the target that nobody holds (their writer died) are
// removed by the next rewrite, which looks for them only when the dead
// writer's mark "<name>.rewriting" is still there. Only a regular file the
// process may replace is replaced: its owner-write bit is set and its folder
// lets the process change its entries (CanReplace), whoever may write the
// file in place.
enum class ReplaceResult {
  kOk = 0,
  kNoTemporary,   // no temporary file could be made beside the target
  kWriteFailed,   // writing, flushing or syncing failed (a full disk)
  kRenameFailed,  // the temporary file could not take the target's place
  kBusy,          // another writer held the target's rewrite lock past the wait
};
ReplaceResult ReplaceFile(const std::string& target, const std::function<bool(std::FILE*)>& write);
ReplaceResult ReplaceFile(const std::string& target, std::string_view contents);
// The same rewrite in steps, for writers that produce the contents over a
// longer run: Begin takes the target's rewrite lock and opens the temporary
// file, Commit puts it in place (flushed, renamed, directory flushed) and
// gives the lock up; Abandon, or destroying it uncommitted, removes the
// temporary file and leaves the target as it was.
// How long a rewrite waits for the target's rewrite lock, and every wait of
// the layer for a lock another process may hold (LockOpenFile, the makers of
// lock files), in milliseconds:
// the value set with SetRewriteWait, else LINTARA_REWRITE_WAIT_MS, else 5000
// (at most 600000). A value of the variable that is not a whole number of
// milliseconds is refused (5000 is used), one above 600000 gives 600000;
// either is said once on the error stream. SetRewriteWait with a negative
// value gives the choice back to the environment (for tests).
int64_t RewriteWaitMillis();
void SetRewriteWait(int64_t ms);
// A sentence that says why a rewrite of the target failed, naming it; empty
// for kOk.
std::string ReplaceFailureText(ReplaceResult result, const std::string& target);
class FileReplacement {
 public:
  FileReplacement();
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  ReplaceResult Begin(const std::string& target);
  // The temporary file's stream; null before Begin and after Prepare.
  std::FILE* Stream() const noexcept;
  // Ends the writing: the temporary file flushed to disk and closed, ready
  // to take the target's place (Commit does it when it was not done).
  ReplaceResult Prepare();
  ReplaceResult Commit();
  // Commit that keeps the old file (a second name of it beside the target)
  // until the replacement is ended: Revert puts it back in place (a target
  // that was not there goes again); Abandon, or the destructor, then removes
  // it and the new file stays. A file system without second names commits
  // for good: Revert then answers false.
  ReplaceResult CommitRevocably();
  bool Revert();
  void Abandon();
  // Why the last Begin or Commit failed, as the system's error number
  // (ENOSPC for a full disk, EACCES for a folder or file the process may
  // not change, EWOULDBLOCK for kBusy); 0 after a success.
  int Error() const noexcept;

 private:
  struct State;
  ReplaceResult Put(bool revocably);
  std::unique_ptr<State> state_;
  int error_ = 0;
};
bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
// An engine path as the system writes it, for messages a user reads: "\"
// becomes "/" (the engine keeps "\" inside; nothing else changes).
std::string ShownPath(std::string_view path);
// The current directory with "\" separators; empty when it cannot be read.
std::string GetCwd();
bool SetCwd(const std::string& path);
// The stream prompts read from: the process's standard input unless
// replaced (tests); null restores it.
std::FILE* StandardInput();
void SetStandardInput(std::FILE* stream);

// ---- User interface (os_ui.cpp) ----
// There is no windowing system: a process has a console while its error
// stream is open; a new console and message boxes write to the controlling
// terminal (else the error stream); no window of another process exists.
bool HasErrorConsole();
// Writes the text to a newly allocated console.
void NewConsoleWrite(const char* text);
// Sends the data (with the id) to the window with the title; false when there
// is no such window.
bool SendToWindow(const char* title, uint32_t id, const void* data, size_t size);
// A task-modal message box with the error icon; a null or empty caption shows
// none; `foreground` brings it to the front.
void MessageBox(const char* text, const char* caption, bool foreground);
// Replacements of the routines above, for tests (null members keep the
// system's; a null record restores all).
struct UiHooks {
  bool (*has_console)();
  void (*new_console_write)(const char* text);
  bool (*send_to_window)(const char* title, uint32_t id, const void* data, size_t size);
  void (*message_box)(const char* text, const char* caption, bool foreground);
};
void SetUiHooks(const UiHooks* hooks);
// Runs the command through the system's command interpreter and waits; its
// status, or -1 when it could not be run.
int RunCommand(const char* command);

// ---- Streams (os_stream.cpp) ----
// Thin wrappers of the C library's stdio, for the stream layer. StreamOpen
// takes an engine path (resolved as the file services above do) and a stdio
// mode; null on failure with the system error number kept. A mode that writes
// needs CanWrite of an existing file, or of the directory for a new one
// (EACCES otherwise); a directory is never opened (EISDIR).
std::FILE* StreamOpen(const char* path, const char* mode);
// Opens a low-level descriptor on an engine path (resolved as StreamOpen
// does, with the same write-access rule): the caller's intent, mapped here
// onto the system's flags. A created file gets read permission, and write
// permission when owner_write is set. The descriptor (0 is a valid one), or
// -1 with the system error number kept.
struct DescriptorFlags {
  bool read;
  bool write;
  bool append;      // every write goes to the end
  bool create;      // create a missing file
  bool exclusive;   // with create: fail when the file exists, in any letter case (as StreamCreateNew)
  bool truncate;    // empty an existing file
  bool owner_write; // permission of a created file
};
int DescriptorOpen(const char* path, const DescriptorFlags& flags);
int DescriptorClose(int fd);
// Low-level read, write and seek on such a descriptor: the system's results
// (-1 on failure, also for a negative descriptor).
long DescriptorRead(int fd, void* buffer, size_t size);
long DescriptorWrite(int fd, const void* data, size_t size);
long DescriptorSeek(int fd, long offset, int origin);
// Replaces the C library's open under StreamOpen (null restores it), so that
// tests can hand out streams that fail; it gets the system path and the mode.
using StreamOpenFn = std::FILE* (*)(const char* system_path, const char* mode);
void SetStreamOpen(StreamOpenFn open);
// A caller's growable line buffer: `grow` makes room for `need` bytes,
// updating data and capacity and keeping the contents; it may give less (a
// line longer than the buffer can become), and the line then ends there, its
// rest coming with the next read.
struct LineBuffer {
  char* data;
  size_t capacity;
  void (*grow)(LineBuffer* buffer, size_t need);
};
// Reads the next line of a platform stream into the buffer, its line feed
// included (the last line may lack one), and terminates it. Returns its
// length: 0 at the end of the stream or on a read error (StreamError tells
// which); a read error after some bytes ends the line there.
size_t StreamReadLine(std::FILE* stream, LineBuffer* buffer);
int StreamClose(std::FILE* stream);
size_t StreamRead(void* buffer, size_t size, size_t count, std::FILE* stream);
size_t StreamWrite(const void* data, size_t size, size_t count, std::FILE* stream);
char* StreamGets(char* buffer, int size, std::FILE* stream);
int StreamGetc(std::FILE* stream);
int StreamUngetc(int c, std::FILE* stream);
int StreamSeek(std::FILE* stream, long offset, int whence);
long StreamTell(std::FILE* stream);
int StreamFlush(std::FILE* stream);
// Flushes the stream and its file to the disk; 0, or -1 on failure.
int StreamSync(std::FILE* stream);
// Replaces the system's flush of a file or directory to the disk (fsync)
// under StreamSync and ReplaceFile (null restores it), so that tests can
// make it fail as a failing disk does; it gets the descriptor and answers
// as fsync.
using SyncFn = int (*)(int fd);
void SetSync(SyncFn sync);
int StreamError(std::FILE* stream);
// The system error number (errno) and its replacement.
int ErrorNumber();
void SetErrorNumber(int code);

// ---- File system (os_fs.cpp) ----
// The services of the file layer. Paths are engine paths, resolved as the file
// services above resolve them (ResolvePath); results name the system's error
// in the kinds the file layer reports.
enum class FsError {
  kOk = 0,
  kNotFound,  // no such item (also: a drive path, a missing directory on the way)
  kAccess,    // permission denied
  kExists,    // the item exists already
  kOther,     // any other failure
};
// The system's spelling of an engine path: "\" becomes "/", and when the exact
// spelling does not exist each component is matched against its directory
// ignoring ASCII case (exact spelling first; among several case variants the
// first in byte order). Components that match nothing are kept as given, so
// new names get the caller's spelling. False for an empty path, a path naming a
// drive ("C:..."), or one holding a NUL.
bool ResolvePath(const std::string& path, std::string& system_path);
// The one system spelling of an engine path: resolved as ResolvePath does,
// then made absolute with symbolic links, "." and ".." resolved. A missing
// file is named in its existing directory. False when the path cannot be
// resolved or its directory does not exist.
bool CanonicalPath(const std::string& path, std::string& canonical);

struct FileStat {
  int64_t mtime;   // modification time, seconds since 1970 UTC
  int64_t atime;   // last access time, seconds since 1970 UTC
  uint64_t size;   // bytes
  bool is_dir;
  bool is_file;    // a regular file (not a device, pipe or socket)
  bool read_only;  // the owner may not write (the original's read-only attribute)
};
FsError Stat(const std::string& path, FileStat& st);

// The entries of a directory, "." and ".." included, in case-blind ASCII order
// (byte order between case variants), as the original's file system lists them.
struct DirEntry {
  std::string name;
  bool is_dir;  // symbolic links are followed
};
FsError ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries);

// True when the path names a symbolic link (not followed), so that tree walks
// that change files never step through one.
bool IsSymbolicLink(const std::string& path);

FsError MakeDirectory(const std::string& path);
// Makes a directory that everyone who may write in its parent may write in
// too, whatever the umask: it takes the parent's permission bits (the set-
// group and sticky bits included) and group. For folders several users
// share, such as the lock folders of a library.
FsError MakeSharedDirectory(const std::string& path);
// Makes the directory and every missing one above it, each made one shared as
// MakeSharedDirectory makes it; kOk when the directory exists at the end.
FsError MakeSharedDirectories(const std::string& path);
FsError RemoveDirectory(const std::string& path);  // empty directories only
FsError DeleteFile(const std::string& path);       // files only
// Renames in one step, replacing an existing target; a failure leaves both
// names as they were. A target that names the source in another letter case
// changes the spelling of the name.
FsError Rename(const std::string& from, const std::string& to);
// True when both paths name one existing item.
bool SameFile(const std::string& a, const std::string& b);
// Gives `to` the access and modification times of `from`.
bool CopyFileTimes(const std::string& from, const std::string& to);
// Gives `to` the access bits and group of `from` (the group only where the
// process may give it), so that a copy serves the same users.
bool CopyFileAccess(const std::string& from, const std::string& to);
// Creates a new empty file from a template ending in "XXXXXX" (the X's become a
// unique suffix, the file is created atomically and never replaces another,
// nor shares its name with another in another letter case);
// the template receives the created path. False when no file could be created.
bool CreateUniqueFile(std::string& path_template);

// Seconds west of UTC of the local standard time (the C runtime's timezone).
int32_t TimezoneWest();
// There are no drives: no current drive (0), no drive has a current directory,
// and no drive can be made current.
char CurrentDrive();
bool DriveCurrentDir(char drive, std::string& dir);
bool SetCurrentDrive(char drive);
// The directories of the system's program search path (PATH), in engine form,
// and the extension of a program file ("" here).
std::vector<std::string> ProgramSearchPath();
const char* ProgramExtension();

// ---- Lock files (os_lockfile.cpp) ----
// Files that several processes create, read and rewrite to exclude each other.
// Creates the file and opens it for writing in one step that fails when the
// file exists (O_CREAT|O_EXCL), so that of several processes creating one file
// exactly one succeeds. The name is unique without regard to case: of
// processes making it in several spellings at once at most one keeps its
// file (internal::KeepAlone), the others fail as if it existed. The file
// comes with the exclusive lock of LockOpenFile held, so that other processes
// read it once it is written. Null on failure; ErrorNumber() is EEXIST when
// it existed, EWOULDBLOCK when another process took the new, empty file
// over and kept it locked past the wait of LockOpenFile (stopped or hung):
// the file is left to it.
std::FILE* StreamCreateNew(const char* path);
// Whether no other spelling of the path's last name (ignoring ASCII case) is
// in its folder, as a read that no other process's change can hide shows it;
// true too when the folder cannot be read. A lock file is taken over only
// when it is the one spelling.
bool OnlySpelling(const std::string& path);
// Waits for and takes an advisory lock on the stream's open file, exclusive or
// shared; held until UnlockOpenFile or the stream's close. Locks of other opens of
// the file (in any process) conflict. The wait is bounded by
// RewriteWaitMillis(): false with ErrorNumber() EWOULDBLOCK when another
// holder kept the lock past it (a process stopped or hung while it holds
// it). False with the system's reason when the system refuses the lock.
bool LockOpenFile(std::FILE* stream, bool exclusive);
bool UnlockOpenFile(std::FILE* stream);
// Whether the path still names the stream's open file (neither removed nor
// replaced since the open); its size into *size when it does.
bool StreamIsPath(std::FILE* stream, const char* path, uint64_t* size);
// The one engine spelling of a path that every process agrees on: CanonicalPath
// with "\" separators. False when CanonicalPath fails.
bool CanonicalEnginePath(const std::string& path, std::string& engine_path);

// ---- Access (os_access.cpp) ----
// True when the item exists and the process may change it: its owner-write
// bit is set (a clear bit is the original platform's read-only attribute and
// binds every user, the superuser too) and the system's access check agrees;
// false for a missing item or a path that cannot be resolved. Every service
// that changes the file system decides by this rule: writing a file needs it
// for the file, making or removing an entry needs it for the directory too
// (kAccess / EACCES otherwise, EROFS on a file system mounted read-only).
// An existing item refused leaves that reason as the error number.
bool CanWrite(const std::string& path);
// True when the item exists and the process may read it (a directory: list
// it and reach the items in it).
bool CanRead(const std::string& path);
// True when the regular file exists and a rewrite (ReplaceFile) may put a
// new file in its place: its owner-write bit is set, its folder may be
// changed (CanWrite of the folder) and, in a sticky folder, the file or the
// folder is the process's. Whether the process may write the file in place
// (CanWrite) does not matter: a member of a group that shares the folder
// replaces another member's file.
bool CanReplace(const std::string& path);

// Number of system calls the file-system services above have made (stat,
// directory reads, creation, removal, ...), for measurements.
uint64_t FsCallCount();

// ---- Folder index (os_folder_index.cpp) ----
// A name that resolution matches without case is looked up in an index of
// its folder's names: a folder is read once while it does not change, and a
// probe for a missing file costs one stat of its folder and a look-up. An
// index answers only when it is known exact: on a local file system it
// follows every change of the folder through the system's change
// notification (inotify); on any other kind, or when no notification can be
// had, it answers while the folder's times are unchanged and older than its
// read by the file system's time step, else the folder is read again. Names
// the index offers are confirmed by one status call before they are
// answered. ZRB_NO_BATCH turns the index off: every look-up reads the folder.
// Tells the index that this process may have made, removed or renamed (both
// names) the entry at a system path ("/" form, as the services of this layer
// resolved it): its presence is read again. A watched folder needs no read
// of its own for it; one kept by its times is read again at its next look-up
// (another process's change may share the change's times). The layer's own
// services call it.
void NoteChanged(const std::string& system_path);
// Whole reads of folders (listings and indexes) and the bytes of directory
// entries they returned, for measurements.
uint64_t DirectoryReads();
uint64_t DirectoryBytesRead();

}  // namespace os
