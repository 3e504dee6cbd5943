// Byte locks (os_byte_locks.cpp): exclusive locks on single bytes of a file
// (system path), owned by one open of the file: every other open conflicts, in
// this process as in others, and the system drops them when the holder's
// process dies. Offsets are taken modulo 2^63. Also shared mappings of such
// a file, for tables that several processes change under a byte lock.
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
// Waits until the byte is taken; false on an error.
bool ByteLockWait(int fd, uint64_t offset);
bool ByteUnlock(int fd, uint64_t offset);
// Whether another open holds the byte; false when the system cannot tell.
bool ByteLockHeld(int fd, uint64_t offset, bool& held);
// Positioned writes and reads of the open file; ReadAt answers the bytes read.
bool WriteAt(int fd, uint64_t offset, const void* data, size_t size);
size_t ReadAt(int fd, uint64_t offset, void* data, size_t size);

// The open file's size, and a new size (grown with zero bytes or cut).
bool OpenFileSize(int fd, uint64_t& size);
bool SetOpenFileSize(int fd, uint64_t size);
// The first `size` bytes of the open file mapped shared (every process's
// stores seen by the others), not inherited by forked children; null on
// failure.
void* MapShared(int fd, uint64_t size);
void Unmap(void* address, uint64_t size);

// Opens whose locks must die with this process: a child made by fork closes
// them at once (so that a parent's death frees its locks whatever it
// forked), and ForkGeneration grows in every such child, so that the
// owner of a registered open can tell it no longer has it.
void CloseInForkedChild(int fd, bool close);
uint64_t ForkGeneration();

}  // namespace os
