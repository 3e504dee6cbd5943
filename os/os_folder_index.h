// Inside the OS layer: the index of names per folder behind case-blind
// resolution (os_folder_index.cpp), and the counters it shares with the file
// services of os_fs.cpp.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace os::internal {

// The entry of folder `dir` (a system path, "" for the current directory)
// equal to `name` ignoring ASCII case, the first in byte order among case
// variants; false when there is none or the folder cannot be read. `dir_stat`:
// the folder's status (stat) when the caller has just taken it.
bool FindNoCase(const std::string& dir, const std::string& name, std::string& found,
                const struct stat* dir_stat = nullptr);

// Counts system calls into FsCallCount, and one whole read of a folder with
// the bytes of directory entries it returned.
void CountFsCalls(uint64_t calls);
void CountFolderRead(uint64_t bytes);

// For tests: forgets every index; and whether folders may be watched (false:
// every index is kept current by the folder's times alone, as on a remote
// file system). Each forgets what was indexed.
void ResetFolderIndex();
void SetFolderWatching(bool on);

}  // namespace os::internal
