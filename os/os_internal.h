// Inside the OS layer: the write-access rule every service that changes the
// file system applies, on system paths ("/" form, already resolved), and the
// flush to disk its writers share.
#pragma once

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
// Flushes an open file or directory to the disk: fsync, or its replacement
// (SetSync).
int SyncDescriptor(int fd);

}  // namespace os::internal
