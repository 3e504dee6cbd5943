// Raw and tagged allocation.
//
// Invariants:
// - No allocation returns null: a failed system request is retried after each
//   call of kzMemOutOfMemory(attempt); attempt 2, or a failure while the purge
//   routines run, ends the process with "Out of memory.\n".
// - A request above PTRDIFF_MAX (a negative int size among them) is never
//   handed to the system; it fails like an exhausted heap.
// - The tagged mode (plain or debug) is decided once, at the first tagged call;
//   plain mode costs one test per call and ignores the tag.
#include "runtime/kzmem.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime/kzexit.h"
#include "runtime/kzfatal.h"
#include "runtime/kzmem_internal.h"

#define KZ_LIKELY(x) __builtin_expect(!!(x), 1)

namespace kzmem {

int g_mode = kUndecided;

namespace {

constexpr SystemAllocator kLibcAllocator = {malloc, calloc, realloc, free};
SystemAllocator g_sys = kLibcAllocator;

constexpr size_t kMaxRequest = PTRDIFF_MAX;

// Purge list (records tagged "Purge Routine", newest first).
struct PurgeRec {
  PurgeRec* next;
  kzMemPurgeFn routine;
};
PurgeRec* g_purges = nullptr;
bool g_purging = false;
bool g_purge_exit_registered = false;

void* AskAlloc(size_t n) { return n <= kMaxRequest ? g_sys.alloc(n) : nullptr; }

void* AskCalloc(size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total) || total > kMaxRequest) return nullptr;
  return g_sys.calloc(count, size);
}

void* AskRealloc(void* block, size_t n) {
  return n <= kMaxRequest ? g_sys.realloc(block, n) : nullptr;
}

__attribute__((noinline)) void* RetryAlloc(size_t n) {
  for (int attempt = 0;; ++attempt) {
    kzMemOutOfMemory(attempt);
    if (void* p = AskAlloc(n)) return p;
  }
}

// The raw operations, inlined into the tagged ones (the exported names could
// be interposed, so calls to them are not inlined).
inline void* RawAlloc(size_t size) {
  if (size == 0) size = 1;
  void* p = AskAlloc(size);
  return KZ_LIKELY(p != nullptr) ? p : RetryAlloc(size);
}

inline void RawFree(void* block) {
  if (block) g_sys.free(block);
}

}  // namespace

void SetSystemAllocator(const SystemAllocator* allocator) {
  g_sys = allocator ? *allocator : kLibcAllocator;
}

void kzMemPurgeShutdown() {
  PurgeRec* rec = g_purges;
  g_purges = nullptr;
  g_purge_exit_registered = false;
  while (rec) {
    PurgeRec* next = rec->next;
    kzMemFree(rec);
    rec = next;
  }
}

}  // namespace kzmem

using namespace kzmem;

// ---- Raw layer ----

void* kzMemRawAlloc(size_t size) { return RawAlloc(size); }

void* kzMemRawCalloc(size_t count, size_t size) {
  if (count == 0) count = 1;
  if (size == 0) size = 1;
  for (int attempt = 0;; ++attempt) {
    if (void* p = AskCalloc(count, size)) return p;
    kzMemOutOfMemory(attempt);
  }
}

void* kzMemRawRealloc(void* block, size_t size) {
  if (block == nullptr) return kzMemRawAlloc(size);
  if (size == 0) size = 1;
  for (int attempt = 0;; ++attempt) {
    if (void* p = AskRealloc(block, size)) return p;
    kzMemOutOfMemory(attempt);
  }
}

void kzMemRawFree(void* block) { RawFree(block); }

void kzMemOutOfMemory(int attempt) {
  if (attempt >= 2 || g_purging) {
    kzFatalHookRun();
    kzMemDbgStatsPrint();
    fflush(stdout);
    fputs("Out of memory.\n", stderr);
    fflush(stderr);
    kzFatal(0);
  }
  kzMemRunPurges();
}

// ---- Purge routines ----

void kzMemAddPurge(kzMemPurgeFn routine) {
  if (routine == nullptr) return;
  auto* rec = static_cast<PurgeRec*>(kzMemAlloc(sizeof(PurgeRec), "Purge Routine"));
  rec->routine = routine;
  rec->next = g_purges;
  g_purges = rec;
  if (!g_purge_exit_registered) {
    g_purge_exit_registered = true;
    kzOnExitNoArg(kzMemPurgeShutdown);
  }
}

// Runs with the purging flag set, so that a routine that cannot allocate ends
// the process instead of purging again from inside itself.
void kzMemRunPurges(void) {
  bool was_purging = g_purging;
  g_purging = true;
  for (PurgeRec* rec = g_purges; rec;) {
    PurgeRec* next = rec->next;
    rec->routine();
    rec = next;
  }
  g_purging = was_purging;
}

// ---- Tagged allocation ----

void* kzMemAlloc(int size, const char* tag) {
  if (KZ_LIKELY(g_mode == kPlain)) return RawAlloc(RequestSize(size));
  if (kzMemDbgInit() == kDebug) return kzMemDbgAlloc(size, tag);
  return RawAlloc(RequestSize(size));
}

void* kzMemCalloc(int count, int size, const char* tag) {
  if (g_mode != kPlain && kzMemDbgInit() == kDebug) return kzMemDbgCalloc(count, size, tag);
  return kzMemRawCalloc(RequestSize(count), RequestSize(size));
}

void* kzMemRealloc(void* block, int size, const char* tag) {
  if (g_mode != kPlain && kzMemDbgInit() == kDebug) return kzMemDbgRealloc(block, size, tag);
  return kzMemRawRealloc(block, RequestSize(size));
}

void kzMemFree(void* block) {
  if (KZ_LIKELY(g_mode == kPlain)) return RawFree(block);
  if (kzMemDbgInit() == kDebug) return kzMemDbgFree(block);
  RawFree(block);
}
