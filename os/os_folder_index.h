// Inside the OS layer: the index of names per folder behind case-blind
// resolution (os_folder_index.cpp), and the counters it shares with the file
// services of os_fs.cpp.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace os::internal {

// The entry of folder `dir` (a system path, "" for the current directory)
// equal to `name` ignoring ASCII case, the first in byte order among case
// variants; false when there is none or the folder cannot be read. `dir_stat`:
// the folder's status (stat) when the caller has just taken it.
bool FindNoCase(const std::string& dir, const std::string& name, std::string& found,
                const struct stat* dir_stat = nullptr);

// After this process made `name` in folder `dir` exclusively: the other
// spellings of it there (ignoring ASCII case) in byte order, as a read that
// no change of another process can hide shows them (a watched index, else a
// fresh read); false when the folder cannot be read.
bool OtherSpellings(const std::string& dir, const std::string& name, std::vector<std::string>& others);

// What the index knows of a kind of file system (statfs magic): `local`
// (changed by this machine's kernel alone, so it can be watched), whether it
// stamps a change finely once the times it changes were read (on a kernel
// that does), and the step of its time stamps in ns, at least.
struct FsKind {
  bool local;
  bool fine_once_read;
  int64_t step_ns;
};
FsKind KnownKind(uint32_t magic);
// Whether a folder's change time `changed`, found by a read of a folder on a
// file system of `kind` with the kernel's coarse clock at `read_at` (ns)
// before it, vouches for the read while it stays: no later change can keep
// it. `fine`: the file system was seen stamping changes finely.
bool TimesVouch(uint32_t kind, const timespec& changed, int64_t read_at, bool fine);

// Counts system calls into FsCallCount, and one whole read of a folder with
// the bytes of directory entries it returned.
void CountFsCalls(uint64_t calls);
void CountFolderRead(uint64_t bytes);

// For tests: forgets every index; and whether folders may be watched (false:
// every index is kept current by the folder's times alone, as on a remote
// file system). Each forgets what was indexed.
void ResetFolderIndex();
void SetFolderWatching(bool on);
// For tests: how the folder's index is kept now (none: not indexed).
enum class FolderKept { kNone, kWatched, kByTimes };
FolderKept FolderKeeping(const std::string& dir);

}  // namespace os::internal
