// Inside the OS layer: the write-access rule every service that changes the
// file system applies, on system paths ("/" form, already resolved), and the
// flush to disk its writers share.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace os::internal {

// The item exists and may not be changed: its owner-write bit is clear (the
// original platform's read-only attribute, which binds every user, the
// superuser too) or the system's access check refuses. False for a missing
// item, whose failure the system call itself reports.
bool ReadOnly(const std::string& sys);
// The directory that holds `sys` exists and is read-only, so entries may be
// neither made in it nor taken out of it.
bool InReadOnlyDirectory(const std::string& sys);
// Why the last ReadOnly or InReadOnlyDirectory of this thread refused: EROFS
// for a file system mounted read-only, else EACCES. Refusals say it.
int ReadOnlyReason();
// Flushes an open file or directory to the disk: fsync, or its replacement
// (SetSync).
int SyncDescriptor(int fd);
// Whether an existing file may be replaced (a new file renamed over it) as
// its folder allows it: its owner-write bit is set (the read-only attribute)
// and a sticky folder does not keep it for its owner. Whether the process
// may write the file in place does not matter; the folder's own write
// access is InReadOnlyDirectory's question.
bool MayReplace(const std::string& sys, const struct stat& file);
// Gives a file this process has just created (open descriptor, system path)
// what its folder grants the group that shares it: in a set-group-id folder,
// or one whose group is not the process's own, the file takes the folder's
// group and the group read and write bits the folder has (as far as the
// owner has them), whatever the umask. Elsewhere nothing changes.
void ShareNewFile(int fd, const std::string& sys);
// The same for a file named by its system path, opening nothing (a file
// another library holds open with POSIX locks, which any close would drop).
void ShareNewPath(const std::string& sys);
// How a bounded wait for an advisory lock ended.
enum class LockWait { kLocked, kTimedOut, kRefused };
// The one wait of the layer for an advisory lock (flock) another process may
// hold: takes it (`operation` LOCK_EX or LOCK_SH) without blocking, trying
// again with growing pauses until `budget` milliseconds have passed since
// `start` (by the clock, or by the pauses asked for (*slept) when a test's
// clock stands still). kRefused when the system refuses the lock itself (a
// file system without locks), with errno telling why; kTimedOut with errno
// EWOULDBLOCK. Never blocks in the kernel, so a holder that is stopped
// (SIGSTOP) or hangs costs a waiter the budget, not its life.
LockWait LockWithin(int fd, int operation, int64_t start, int64_t budget, int64_t* slept);
// The same wait with the budget of RewriteWaitMillis() from now.
LockWait LockWithinWait(int fd, int operation);
// After this process made the file `sys` exclusively (open descriptor `fd`,
// the folder index told of it): whether it keeps it, so that a name made
// exclusively is unique without regard to case. It keeps it when a read that
// no other process's change can hide shows no other spelling of the name.
// A spelling before its own in byte order wins at once; one after it is
// waited for (its maker yields when it sees this one): while its maker
// holds its lock, within RewriteWaitMillis() in all, and a moment more once
// it is free. It wins when it stays (its maker saw none) or is written into.
// A maker holds its file's lock while it checks. Yielding, it removes its
// file, unless another process wrote into it meanwhile (took it over) or
// holds it locked past LockWithinWait (it may still write it), and sets
// EEXIST.
bool KeepAlone(const std::string& sys, int fd);

// Whether the engine path `path` resolved (as `sys`) onto another spelling of
// its last name: that spelling existed. An exclusive creation then fails as
// if the name existed, rather than make the file in a spelling not asked
// for, should that one go first (its maker would not find it by its name).
bool ResolvedOntoOtherSpelling(const char* path, const std::string& sys);

}  // namespace os::internal
