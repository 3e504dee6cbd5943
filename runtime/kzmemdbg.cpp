// Debug allocator: guarded blocks, the block and tag tables, watch lines and
// the reports (statistics, unfreed strings, guard check of every block).
//
// Layout of a guarded block of n requested bytes (n8 = n raised to a multiple
// of 8): [head guard 8][caller's n bytes][tail guard 8] inside n8 + 16 raw
// bytes; the caller gets raw + 8. Invariants:
// - every live block has one record in the block table (bucket: raw address
//   mod 10001) naming its tag record; its guards are intact until the caller
//   writes outside its bytes;
// - a tag record's live bytes are the sum of the sizes of its live blocks, and
//   the current total is the sum over all tags; tag records are never removed;
// - the tables and their records come from the raw layer, so they never count
//   in their own statistics;
// - a failed raw request runs the purge routines, which may allocate and free
//   tagged blocks, so no table position is held across a raw request.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzfatal.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kzmem_internal.h"
#include "runtime/kznoop.h"
#include "runtime/kzstr.h"

struct kzMemTagRec {
  const char* tag;  // the caller's text, by pointer
  int64_t live;     // requested bytes of its live blocks
  kzMemTagRec* next;
};

struct kzMemBlockRec {
  unsigned char* raw;  // raw block address; the caller holds raw + 8
  int32_t size;        // requested bytes
  kzMemTagRec* tag;
  int32_t number;      // running number of the watched tag, else 0
  kzMemBlockRec* next;
};

namespace kzmem {
namespace {

constexpr uint32_t kGuardWord0 = 0x0F5AA5F0;
constexpr uint32_t kGuardWord1 = 0x6C3B5283;
// The two guard words, little-endian.
constexpr unsigned char kGuard[8] = {0xf0, 0xa5, 0x5a, 0x0f, 0x83, 0x52, 0x3b, 0x6c};
constexpr size_t kGuardSize = 8;
constexpr size_t kBlockBuckets = 10001;
constexpr size_t kTagBuckets = 101;
constexpr int32_t kLastWatchNumber = 2147483646;
const char kUnknownTag[] = "(unknown)";
const char kStringTag[] = "kzString";

struct DbgState {
  char* watch = nullptr;  // copy of KZ_MEMWATCH, or null
  int32_t watch_number = 0;
  int64_t total = 0;
  int64_t max = 0;
  kzMemBlockRec** blocks = nullptr;  // kBlockBuckets chains
  kzMemTagRec** tags = nullptr;      // kTagBuckets chains
};
DbgState g;

const char* TagOf(const char* tag) { return tag ? tag : kUnknownTag; }

bool Watched(const char* tag) { return g.watch && qjLINTARA_kzStrEqu(g.watch, tag); }

int32_t kzMemWatchNext() {
  g.watch_number = g.watch_number >= kLastWatchNumber ? 1 : g.watch_number + 1;
  return g.watch_number;
}

// Raw bytes of a guarded block of n requested bytes; a negative n can never be
// satisfied.
size_t RawSize(int64_t n) {
  if (n < 0) return SIZE_MAX;
  return static_cast<size_t>(((n + 7) & ~int64_t{7}) + 16);
}

void FillPattern(unsigned char* p, size_t len) {
  for (size_t i = 0; i + kGuardSize <= len; i += kGuardSize) memcpy(p + i, kGuard, kGuardSize);
}

unsigned char* TailOf(const kzMemBlockRec* rec) { return rec->raw + kGuardSize + rec->size; }

bool GuardsIntact(const kzMemBlockRec* rec) {
  return memcmp(rec->raw, kGuard, kGuardSize) == 0 && memcmp(TailOf(rec), kGuard, kGuardSize) == 0;
}

unsigned long Word(const unsigned char* p) {
  return static_cast<unsigned long>(p[0]) | static_cast<unsigned long>(p[1]) << 8 |
         static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}

size_t BlockBucket(uintptr_t raw) { return raw % kBlockBuckets; }

void Print(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
}

// The violation dump; ends the process.
[[noreturn]] void kzMemDbgViolation(const kzMemBlockRec* rec) {
  kzFatalHookRun();
  fflush(stdout);
  const unsigned char* tail = TailOf(rec);
  Print(stderr, "\nError:  memory violation for type %s, size=%ld:\n", rec->tag->tag,
        static_cast<long>(rec->size));
  Print(stderr, "    First 2 longs: %lx %lx should be %lx %lx\n", Word(rec->raw), Word(rec->raw + 4),
        static_cast<unsigned long>(kGuardWord0), static_cast<unsigned long>(kGuardWord1));
  Print(stderr, "     Last 2 longs: %lx %lx should be %lx %lx\n", Word(tail), Word(tail + 4),
        static_cast<unsigned long>(kGuardWord0), static_cast<unsigned long>(kGuardWord1));
  fputs("    Ascii dump of first 75 bytes:\n    ", stderr);
  int32_t shown = rec->size < 75 ? rec->size : 75;
  for (int32_t i = 0; i < shown; ++i) {
    unsigned char c = rec->raw[kGuardSize + i];
    fputc(c >= 0x20 && c < 0x7f ? c : '.', stderr);
  }
  fflush(stderr);
  kzFatal(1);
}

// A free or realloc of an address the table does not hold; ends the process.
[[noreturn]] void ReportUnallocated(const void* block) {
  char text[64];
  snprintf(text, sizeof text, "Attempt to free unallocated space - %lX",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
  fflush(stdout);
  kzErrReportDefaultText("kzMem", kzSevInternal, text);
  kzFatal(1);  // the default reporter ends the process for Internal Errors
}

kzMemTagRec* FindTag(const char* tag, size_t bucket) {
  for (kzMemTagRec* t = g.tags[bucket]; t; t = t->next)
    if (qjLINTARA_kzStrEqu(t->tag, tag)) return t;
  return nullptr;
}

kzMemTagRec* FindOrAddTag(const char* tag) {
  size_t bucket = kzSymStHash(tag) % kTagBuckets;
  if (kzMemTagRec* t = FindTag(tag, bucket)) return t;
  auto* fresh = static_cast<kzMemTagRec*>(kzMemRawAlloc(sizeof(kzMemTagRec)));
  if (kzMemTagRec* t = FindTag(tag, bucket)) {  // added by a purge routine meanwhile
    kzMemRawFree(fresh);
    return t;
  }
  *fresh = kzMemTagRec{tag, 0, g.tags[bucket]};
  g.tags[bucket] = fresh;
  return fresh;
}

// Enters a raw block of n requested bytes and writes its guards.
void kzMemDbgRegister(unsigned char* raw, int32_t n, const char* tag, int32_t number) {
  auto* rec = static_cast<kzMemBlockRec*>(kzMemRawAlloc(sizeof(kzMemBlockRec)));
  kzMemTagRec* t = FindOrAddTag(tag);
  t->live += n;
  size_t bucket = BlockBucket(reinterpret_cast<uintptr_t>(raw));
  *rec = kzMemBlockRec{raw, n, t, number, g.blocks[bucket]};
  g.blocks[bucket] = rec;
  g.total += n;
  if (g.total >= g.max) g.max = g.total;
  memcpy(raw, kGuard, kGuardSize);
  memcpy(TailOf(rec), kGuard, kGuardSize);
}

struct Unregistered {
  unsigned char* raw;
  int32_t size;
  const char* tag;
  int32_t number;
};

// Takes the block of the caller's address out of the
// tables after checking its guards.
Unregistered kzMemDbgUnregister(void* block) {
  uintptr_t raw = reinterpret_cast<uintptr_t>(block) - kGuardSize;
  kzMemBlockRec** link = &g.blocks[BlockBucket(raw)];
  while (*link && reinterpret_cast<uintptr_t>((*link)->raw) != raw) link = &(*link)->next;
  kzMemBlockRec* rec = *link;
  if (rec == nullptr) ReportUnallocated(block);
  if (!GuardsIntact(rec)) kzMemDbgViolation(rec);
  rec->tag->live -= rec->size;
  g.total -= rec->size;
  *link = rec->next;
  Unregistered out{rec->raw, rec->size, rec->tag->tag, rec->number};
  kzMemRawFree(rec);
  return out;
}

const kzMemBlockRec* FindBlock(const unsigned char* raw) {
  for (const kzMemBlockRec* r = g.blocks[BlockBucket(reinterpret_cast<uintptr_t>(raw))]; r; r = r->next)
    if (r->raw == raw) return r;
  return nullptr;
}

void StdoutLine(const char* line) {
  fputs(line, stdout);
  fputc('\n', stdout);
}

// Calls visit(record) for every live block, in table order.
template <typename Visit>
void ForEachBlock(Visit visit) {
  for (size_t b = 0; b < kBlockBuckets; ++b)
    for (const kzMemBlockRec* r = g.blocks[b]; r; r = r->next) visit(r);
}

}  // namespace

// Debug mode is on when KZ_MEMDBG is set and KZ_PURIFY is not;
// decided for the life of the process.
int kzMemDbgInit() {
  if (g_mode != kUndecided) return g_mode;
  bool on = os::GetEnv("KZ_MEMDBG") != nullptr && os::GetEnv("KZ_PURIFY") == nullptr;
  if (on) {
    if (const char* watch = os::GetEnv("KZ_MEMWATCH")) {
      size_t len = strlen(watch) + 1;
      g.watch = static_cast<char*>(kzMemRawAlloc(len));
      memcpy(g.watch, watch, len);
    }
    g.tags = static_cast<kzMemTagRec**>(kzMemRawCalloc(kTagBuckets, sizeof(kzMemTagRec*)));
    g.blocks = static_cast<kzMemBlockRec**>(kzMemRawCalloc(kBlockBuckets, sizeof(kzMemBlockRec*)));
  }
  g_mode = on ? kDebug : kPlain;
  return g_mode;
}

void* kzMemDbgAlloc(int n, const char* tag) {
  tag = TagOf(tag);
  size_t raw_size = RawSize(n);
  auto* raw = static_cast<unsigned char*>(kzMemRawAlloc(raw_size));
  FillPattern(raw, raw_size);
  int32_t number = 0;
  if (Watched(tag)) {
    number = kzMemWatchNext();
    Print(stdout, "kzMemWATCH: %s, %d [%ld] bytes\n", "malloc", n, static_cast<long>(number));
  }
  kzMemDbgRegister(raw, n, tag, number);
  return raw + kGuardSize;
}

void* kzMemDbgCalloc(int count, int size, const char* tag) {
  tag = TagOf(tag);
  int64_t n = int64_t{count} * size;
  if (count < 0 || size < 0 || n > INT32_MAX) n = -1;  // cannot be satisfied
  auto* raw = static_cast<unsigned char*>(kzMemRawCalloc(1, RawSize(n)));
  int32_t number = 0;
  if (Watched(tag)) {
    number = kzMemWatchNext();
    Print(stdout, "kzMemWATCH: %s, %d [%ld] bytes\n", "calloc", static_cast<int>(n),
          static_cast<long>(number));
  }
  kzMemDbgRegister(raw, static_cast<int32_t>(n), tag, number);
  return raw + kGuardSize;
}

void* kzMemDbgRealloc(void* block, int n, const char* tag) {
  if (block == nullptr) return kzMemDbgAlloc(n, tag);
  tag = TagOf(tag);
  Unregistered old = kzMemDbgUnregister(block);
  auto* raw = static_cast<unsigned char*>(kzMemRawRealloc(old.raw, RawSize(n)));
  int32_t number = 0;
  bool watched = Watched(tag);
  if (watched) number = kzMemWatchNext();
  if (watched || (!qjLINTARA_kzStrEqu(old.tag, tag) && Watched(old.tag))) {
    Print(stdout, "kzMemWATCH: %s, %d [%ld] to %d [%ld] bytes\n", "realloc",
          static_cast<int>(old.size), static_cast<long>(old.number), n, static_cast<long>(number));
  }
  kzMemDbgRegister(raw, n, tag, number);
  return raw + kGuardSize;
}

// The freed block is overwritten with the pattern (head guard and requested
// bytes, in whole copies) so that stale pointers read the pattern.
void kzMemDbgFree(void* block) {
  if (block == nullptr) return;  // callers rely on free(null) doing nothing
  Unregistered old = kzMemDbgUnregister(block);
  if (Watched(old.tag)) {
    Print(stdout, "kzMemWATCH: %s, %d [%ld] bytes\n", "free", static_cast<int>(old.size),
          static_cast<long>(old.number));
  }
  FillPattern(old.raw, RawSize(old.size) - kGuardSize);
  kzMemRawFree(old.raw);
}

}  // namespace kzmem

using namespace kzmem;

// ---- Reports ----

void kzMemDbgStats(kzMemLineFn out) {
  if (g_mode != kDebug) return;
  if (out == nullptr || out == reinterpret_cast<kzMemLineFn>(kzNoOp)) out = StdoutLine;
  // Room for the tag (cut at 900 characters), the figures and a bar of 100.
  char line[1200];
  if (g.max >= 1 || g.total >= 1) {
    snprintf(line, sizeof line, "Maximum memory usage=%ld, current memory usage=%ld",
             static_cast<long>(g.max), static_cast<long>(g.total));
    out(line);
    for (size_t b = 0; b < kTagBuckets; ++b) {
      for (const kzMemTagRec* t = g.tags[b]; t; t = t->next) {
        if (t->live < 1) continue;
        int percent = g.total > 0 ? static_cast<int>(t->live * 100 / g.total) : 0;
        int len = snprintf(line, sizeof line - 101, "%20.900s:%7ld (%2d%%) ", t->tag,
                           static_cast<long>(t->live), percent);
        int64_t stars = g.total > 100 ? percent : t->live;
        if (stars > 100) stars = 100;
        memset(line + len, '*', static_cast<size_t>(stars));
        line[len + stars] = '\0';
        out(line);
      }
    }
  }
  if (g.watch) {
    out("kzMemWATCH: unfreed");
    ForEachBlock([&](const kzMemBlockRec* r) {
      if (!qjLINTARA_kzStrEqu(r->tag->tag, g.watch)) return;
      snprintf(line, sizeof line, "[%ld]", static_cast<long>(r->number));
      out(line);
    });
  }
  fflush(stdout);
}

void kzMemDbgStatsPrint(void) { kzMemDbgStats(nullptr); }

void kzMemDbgUnfreedStrings(void) {
  if (g_mode != kDebug) return;
  bool heading = false;
  size_t column = 0;
  ForEachBlock([&](const kzMemBlockRec* r) {
    if (!qjLINTARA_kzStrEqu(r->tag->tag, kStringTag)) return;
    if (!heading) {
      fputs("\n\nUnfreed strings:\n", stdout);
      heading = true;
    }
    // A string block need not hold its terminator: never read past its bytes.
    const char* text = reinterpret_cast<const char*>(r->raw + kGuardSize);
    size_t len = strnlen(text, static_cast<size_t>(r->size));
    if (column > 0 && column + len + 1 >= 80) {
      fputc('\n', stdout);
      column = 0;
    }
    fwrite(text, 1, len, stdout);
    fputc(' ', stdout);
    column += len + 1;
  });
  fputc('\n', stdout);
  fflush(stdout);
}

void kzMemDbgCheckAll(void) {
  if (g_mode != kDebug) return;
  ForEachBlock([](const kzMemBlockRec* r) {
    if (!GuardsIntact(r)) kzMemDbgViolation(r);
  });
}

// The live blocks are taken first; a block that the routine has freed (or
// freed and replaced under another tag) by the time its turn comes is skipped.
void kzMemDbgForEachTag(const char* tag, kzMemBlockFn routine, void* user) {
  if (g_mode != kDebug || routine == nullptr) return;
  tag = TagOf(tag);
  std::vector<unsigned char*> live;
  ForEachBlock([&](const kzMemBlockRec* r) {
    if (qjLINTARA_kzStrEqu(r->tag->tag, tag)) live.push_back(r->raw);
  });
  for (unsigned char* raw : live) {
    const kzMemBlockRec* r = FindBlock(raw);
    if (r && qjLINTARA_kzStrEqu(r->tag->tag, tag)) routine(user, raw + kGuardSize);
  }
}
