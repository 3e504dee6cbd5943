// Byte locks (os_byte_locks.cpp): exclusive locks on single bytes of a file
// (system path), owned by one open of the file: every other open conflicts, in
// this process as in others, and the system drops them when the holder's
// process dies. Offsets are taken modulo 2^63.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Opens (creating) the file; -1 on failure.
int ByteLockOpen(const std::string& path);
void ByteLockClose(int fd);
// 1 taken (or held already by this open), 0 held by another open, -1 error.
int ByteLockTry(int fd, uint64_t offset);
bool ByteUnlock(int fd, uint64_t offset);
// Whether another open holds the byte; false when the system cannot tell.
bool ByteLockHeld(int fd, uint64_t offset, bool& held);
// Positioned writes and reads of the open file; ReadAt answers the bytes read.
bool WriteAt(int fd, uint64_t offset, const void* data, size_t size);
size_t ReadAt(int fd, uint64_t offset, void* data, size_t size);

}  // namespace os
