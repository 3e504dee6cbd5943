// Internals shared by the memory modules (raw, debug, size classes), and the
// seams that let tests replace the system allocator.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kzmem {

// ---- System allocator under the raw layer ----
struct SystemAllocator {
  void* (*alloc)(size_t size);
  void* (*calloc)(size_t count, size_t size);
  void* (*realloc)(void* block, size_t size);
  void (*free)(void* block);
};
// Replaces the allocator the raw layer asks (null restores the C library's).
// For tests: lets them fail requests without exhausting memory.
void SetSystemAllocator(const SystemAllocator* allocator);

// ---- Tagged mode ----
enum Mode : int { kUndecided = 0, kPlain = 1, kDebug = 2 };
extern int g_mode;
// Decides plain or debug mode once and returns it.
int kzMemDbgInit();

// Debug allocator behind kzMemAlloc & co. (debug mode only).
void* kzMemDbgAlloc(int size, const char* tag);
void* kzMemDbgCalloc(int count, int size, const char* tag);
void* kzMemDbgRealloc(void* block, int size, const char* tag);
void kzMemDbgFree(void* block);

// Request size of an int size: negative sizes can never be satisfied.
inline size_t RequestSize(int64_t n) { return n < 0 ? SIZE_MAX : static_cast<size_t>(n); }

// ---- Size classes ----
// Turns the size classes off, as at exit. Pieces carved before are still
// recognised and never handed to kzMemFree.
void kzMemFlShutdown();
// Whether the size classes are on (decided at the first call); off with
// memory debugging, where every record is allocated and guarded on its own.
bool kzMemFlEnabled();

// ---- Purges ----
// Frees every purge record and empties the list (run at exit).
void kzMemPurgeShutdown();

}  // namespace kzmem
