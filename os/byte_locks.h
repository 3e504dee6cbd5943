// Byte locks (os_byte_locks.cpp): locks on single bytes of a file (system
// path), owned by one open of the file: every other open conflicts, in this
// process as in others, and the system drops them when the holder's process
// dies. Exclusive, or shared among readers. Offsets are taken modulo 2^63.
// Also shared mappings of such a file, for tables that several processes
// change under a byte lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Opens the side file `path` of the file `like`: for reading and writing when
// this user may, else for reading only (`writable` tells which). A missing
// file is made when `create`, or when this user may make it `like`'s own (the
// superuser, or `like`'s owner); it takes `like`'s access bits and group (and
// its owner, for the superuser), as SQLite gives its -wal and -shm files, so
// that everyone who may write `like` may write it. An existing file of this
// user that lacks some of `like`'s access bits gets them. -1 on failure
// (errno set): ENOENT when it is missing and not made.
int ByteLockOpen(const std::string& path, const std::string& like, bool create, bool& writable);
// The same, told how far it may go: kExisting never makes the file, kOwner
// makes it only for the superuser or `like`'s owner, kAlways makes it, and
// kReadOnly opens an existing file for reading only. `made` tells whether
// this call made it.
enum class SideOpen { kExisting, kOwner, kAlways, kReadOnly };
int ByteLockOpenSide(const std::string& path, const std::string& like, SideOpen how, bool& writable, bool& made);
// Opens an existing file for reading, for shared byte locks on it; -1 on
// failure. Closing any open of a file drops the process's own POSIX locks on
// it (SQLite's): close it only after them.
int ByteLockOpenExisting(const std::string& path);
// Closes the open; while the file is held (HoldFile), the open is kept
// until the last hold goes, so that its close drops no lock of the holder.
void ByteLockClose(int fd);
// Removes the file of a system path (no case matching): false when it could
// not be removed.
bool ByteLockRemove(const std::string& path);
// 1 taken (or held already by this open), 0 held by another open, -1 error.
// `shared`: a read lock, which other shared ones do not conflict with (an
// open for reading only can take only those). `length`: the bytes from
// `offset` locked at once.
int ByteLockTry(int fd, uint64_t offset, bool shared = false, uint64_t length = 1);
// Waits at most `timeoutMs` milliseconds for the bytes: 1 taken, 0 the time
// ran out (another open held one all along), -1 error.
int ByteLockWait(int fd, uint64_t offset, int64_t timeoutMs, bool shared = false, uint64_t length = 1);
bool ByteUnlock(int fd, uint64_t offset, uint64_t length = 1);
// Whether another open holds a byte of [offset, offset + length), and the
// first such byte in `at` when asked; false when the system cannot tell.
bool ByteLockHeld(int fd, uint64_t offset, bool& held, uint64_t length = 1, uint64_t* at = nullptr);
// Whether another open holds the byte, and where the lock that holds it
// begins (a holder can say who it is by where it starts a lock that spans
// the byte); false when the system cannot tell.
bool ByteLockStart(int fd, uint64_t offset, bool& held, uint64_t& start);
// Positioned writes and reads of the open file; ReadAt answers the bytes read.
bool WriteAt(int fd, uint64_t offset, const void* data, size_t size);
size_t ReadAt(int fd, uint64_t offset, void* data, size_t size);

// Which file an open or a path names (device and inode); false when the
// system cannot tell (a path that names nothing).
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
bool OpenFileId(int fd, FileId& id);
bool PathFileId(const std::string& path, FileId& id);
// Whether this process may act as the file's owner (it owns it, or is the
// superuser).
bool OwnsFile(const std::string& path);

// A file this process has open through a library that locks it with POSIX
// locks (a SQLite connection): closing any other open of that file would
// drop them all. While a file is held, ByteLockClose of an open of it keeps
// the open; the last ReleaseFile closes what was kept. Holds count; a forked
// child starts with none.
void HoldFile(const FileId& id);
void ReleaseFile(const FileId& id);
// Opens kept for held files (for tests).
size_t KeptOpens();
// Another process's POSIX lock (SQLite's kind) on a byte of [offset, offset
// + length) of a held file that a write lock of this process would meet:
// its process id (0 when it lies in another pid namespace or on another
// machine) and whether it is a write lock. False when there is none, the
// file is not held or the system cannot tell. Asks through an open kept for
// the hold (made on the first ask), so that no close drops a lock.
bool PosixLockHolder(const FileId& id, const std::string& path, uint64_t offset, uint64_t length, int& pid,
                     bool& writes);

// A file just made in a folder a group shares takes what every new file of
// the library takes there (os_internal.h, ShareNewFile): the folder's group
// and the group read and write bits the folder grants, when the folder is
// set-group-id or its group is not the process's own; elsewhere it is left
// as it is. Changes the file by its path (opens nothing).
void ServeFolderGroup(const std::string& path);

// The open file's size, and a new size (grown with zero bytes or cut).
bool OpenFileSize(int fd, uint64_t& size);
// The bytes of the open file that have real blocks (a sparse file has
// fewer than its size).
bool OpenFileAllocated(int fd, uint64_t& bytes);
bool SetOpenFileSize(int fd, uint64_t size);
// Gives the first `size` bytes of the open file real blocks (growing it when
// shorter), so that stores through a mapping of them cannot fail: 0, or the
// system's error number (ENOSPC for a full disk, EFBIG past the size limit).
int ReserveOpenFile(int fd, uint64_t size);
// The first `size` bytes of the open file mapped shared (every process's
// stores seen by the others; for reading only unless `writable`), not
// inherited by forked children; null on failure.
void* MapShared(int fd, uint64_t size, bool writable = true);
void Unmap(void* address, uint64_t size);

// Opens whose locks must die with this process: a child made by fork closes
// them at once (so that a parent's death frees its locks whatever it
// forked), and ForkGeneration grows in every child made by fork from the
// first call of either on, so that the owner of a registered open (or of
// anything made in a parent) can tell it no longer has it.
void CloseInForkedChild(int fd, bool close);
uint64_t ForkGeneration();

}  // namespace os
