// Size classes (8, 16, ..., 160 bytes) carved from large blocks, and the
// fixed-size free lists built on them.
//
// Invariants:
// - a freed piece of a class waits on the class's stack of pointers, or, once
//   that stack holds kStackLimit pointers, on the class list, where a free
//   piece holds the next one in its first word; both hold only pieces of
//   exactly the class's size. The stack lets pieces be freed and taken again
//   without touching them (or the cache lines around them), whatever order
//   they are freed in;
// - every carved piece lies inside its block: pieces are multiples of 8 (at
//   least 8), the block size is a multiple of 8 of at least 160, and the
//   leftover of a block (a multiple of 8 below 160) goes to its own class;
// - blocks are never given back; each begins with a link to the block carved
//   before it, so that pieces can be recognised after the classes shut down;
// - the mode is decided once, at the first allocating call; after the shutdown
//   at exit, carved pieces are dropped when freed (never handed to kzMemFree)
//   and new requests go to kzMemAlloc.
#include <stdint.h>

#include "os/os.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "runtime/kzmem_internal.h"
#include "runtime/kzstr.h"

namespace kzmem {
namespace {

enum FlState { kFlUndecided, kFlOn, kFlOff, kFlShutDown };

constexpr int kLargestClass = 160;
constexpr int kClassCount = kLargestClass / 8 + 1;  // heads indexed by size / 8
constexpr size_t kDefaultBlockSize = 32000;
constexpr size_t kMaxBlockSize = size_t{1} << 30;
constexpr size_t kBlockLink = 8;  // keeps pieces 8-aligned

int g_state = kFlUndecided;
void** g_heads = nullptr;            // kClassCount list heads (index 0 unused)

// A class's stack of freed pieces (tag "kzMemFlStack"), grown on demand:
// [base, top) holds them, limit ends the room. While the classes are not on,
// every stack is empty and has no room, so the common paths need no test of
// the mode.
struct alignas(32) Stack {
  void** top;
  void** base;
  void** limit;
  uint32_t Count() const { return static_cast<uint32_t>(top - base); }
  uint32_t Capacity() const { return static_cast<uint32_t>(limit - base); }
};
constexpr uint32_t kStackLimit = 1u << 16;
constexpr uint32_t kFirstStack = 64;
Stack g_stacks[kClassCount] = {};
bool g_growing = false;  // a stack is being grown (frees meanwhile go to the list)
unsigned char* g_carve = nullptr;    // next free address of the current block
size_t g_left = 0;                   // bytes left in the current block
size_t g_block_size = kDefaultBlockSize;
unsigned char* g_blocks = nullptr;   // newest carved block

// KZ_BLOCKSIZE as a decimal integer (unset or unreadable: the default), raised
// to a multiple of 8 of at least the largest class, and bounded above.
size_t BlockSize(const char* text) {
  if (text == nullptr) return kDefaultBlockSize;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return kDefaultBlockSize;
  size_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<size_t>(*p - '0');
    if (value > kMaxBlockSize) value = kMaxBlockSize;
  }
  if (negative || value < kLargestClass) value = kLargestClass;
  return (value + 7) & ~size_t{7};
}

// n raised to the next multiple of 8, 0 becoming 8; sizes that cannot be
// raised (negative, or near INT_MAX) stay as they are.
int Raise8(int n) {
  if (n < 0 || n > INT32_MAX - 7) return n;
  return n == 0 ? 8 : (n + 7) & ~7;
}

bool IsClassSize(int n) { return n >= 0 && n <= kLargestClass; }

void Push(void** head, void* piece) {
  *static_cast<void**>(piece) = *head;
  *head = piece;
}

void kzMemFlPurge() {}

void kzMemFlInit() {
  if (os::GetEnv("KZ_MEMDBG") || os::GetEnv("KZ_MEMFLDISABLE") || os::GetEnv("KZ_PURIFY")) {
    g_state = kFlOff;
    return;
  }
  g_block_size = BlockSize(os::GetEnv("KZ_BLOCKSIZE"));
  g_heads = static_cast<void**>(kzMemCalloc(kClassCount, sizeof(void*), "kzMemFlMemBlock"));
  g_state = kFlOn;
  kzMemAddPurge(kzMemFlPurge);
  kzOnExitNoArg(kzMemFlShutdown);
}

// Carves a piece of size bytes (a multiple of 8, at most the largest class).
void* Carve(size_t size) {
  if (g_left < size) {
    unsigned char* leftover = g_carve;
    size_t left = g_left;
    g_left = 0;  // a purge routine run by the request below must not carve here
    if (left > 0) Push(&g_heads[left / 8], leftover);
    auto* block = static_cast<unsigned char*>(kzMemAlloc(static_cast<int>(kBlockLink + g_block_size),
                                                         "kzMemFlBlock"));
    *reinterpret_cast<unsigned char**>(block) = g_blocks;
    g_blocks = block;
    g_carve = block + kBlockLink;
    g_left = g_block_size;
  }
  void* piece = g_carve;
  g_carve += size;
  g_left -= size;
  return piece;
}

// A piece from the list, else a new one of the size.
void* kzMemFlTake(void** head, int size) {
  if (void* piece = *head) {
    *head = *static_cast<void**>(piece);
    return piece;
  }
  if (!IsClassSize(size)) return kzMemAlloc(size, "kzMemFlBigBlock");
  return Carve(static_cast<size_t>(size));
}

// Size of the pieces of a fixed-size list: class sizes are carved raised to a
// multiple of 8, so that they hold the free-list link, keep their neighbours
// aligned and can join their class later.
int PieceSize(int size) { return IsClassSize(size) ? Raise8(size) : size; }

bool InCarvedBlock(const void* piece) {
  auto p = reinterpret_cast<uintptr_t>(piece);
  for (unsigned char* b = g_blocks; b; b = *reinterpret_cast<unsigned char**>(b)) {
    auto start = reinterpret_cast<uintptr_t>(b) + kBlockLink;
    if (p >= start && p < start + g_block_size) return true;
  }
  return false;
}

// Frees a piece while the classes are not on.
void FreeOff(void* piece, int size) {
  if (g_state == kFlShutDown && IsClassSize(size) && InCarvedBlock(piece)) return;
  kzMemFree(piece);
}

// Whether the classes are on; decides it at the first call.
bool FlOn() {
  if (g_state == kFlUndecided) kzMemFlInit();
  return g_state == kFlOn;
}

// The class of a size of at most kLargestClass bytes (0 counts as 8).
inline int ClassOf(int size) {
  const int index = (size + 7) >> 3;
  return index + (index == 0);
}

// Everything but a freed piece waiting on its class's stack: deciding the
// mode, the class lists, carving, and sizes past the classes. Kept apart so
// that the common path of kzMemFlAlloc needs no stack frame.
__attribute__((noinline)) void* FlAllocSlow(int size, const char* tag) {
  if ((g_state != kFlOn && !FlOn()) || !IsClassSize(size)) return kzMemAlloc(Raise8(size), tag);
  const int c = ClassOf(size);
  if (g_stacks[c].top != g_stacks[c].base) return *--g_stacks[c].top;
  void** head = &g_heads[c];
  if (void* piece = *head) {
    *head = *static_cast<void**>(piece);
    return piece;
  }
  return Carve(static_cast<size_t>(c) << 3);
}

// A freed piece whose stack is full: the stack grows (up to its limit), else
// the piece goes to the class list.
__attribute__((noinline)) void FlFreeSlow(void* piece, int size) {
  if (piece == nullptr) return;
  if (g_state != kFlOn) return FreeOff(piece, size);
  if (!IsClassSize(size)) return kzMemFree(piece);
  Stack& s = g_stacks[ClassOf(size)];
  if (s.top == s.limit && s.Capacity() < kStackLimit && !g_growing) {
    // Growing may run the purge routines, which may free pieces of this class.
    g_growing = true;
    const uint32_t count = s.Count();
    const uint32_t capacity = s.Capacity() == 0 ? kFirstStack : 2 * s.Capacity();
    s.base = static_cast<void**>(
        kzMemRealloc(s.base, static_cast<int>(capacity * sizeof(void*)), "kzMemFlStack"));
    s.top = s.base + count;
    s.limit = s.base + capacity;
    g_growing = false;
  }
  if (s.top != s.limit) {
    *s.top++ = piece;
  } else {
    Push(&g_heads[ClassOf(size)], piece);
  }
}

}  // namespace

bool kzMemFlEnabled() { return FlOn(); }

void kzMemFlShutdown() {
  if (g_state != kFlOn) return;
  kzMemFree(g_heads);
  g_heads = nullptr;
  for (Stack& s : g_stacks) {
    kzMemFree(s.base);
    s = Stack{};
  }
  g_state = kFlShutDown;
}

}  // namespace kzmem

using namespace kzmem;

// The common paths: sizes 1 to 160 (size - 1 as unsigned, so that 0 and
// negative sizes take the slow path), a piece waiting on the stack / room on
// it. They are a few instructions each, without a stack frame.
void* kzMemFlAlloc(int size, const char* tag) {
  const unsigned below = static_cast<unsigned>(size) - 1u;
  if (below < static_cast<unsigned>(kLargestClass)) {
    Stack& s = g_stacks[(below >> 3) + 1];
    if (s.top != s.base) return *--s.top;
  }
  return FlAllocSlow(size, tag);
}

void kzMemFlFree(void* piece, int size) {
  const unsigned below = static_cast<unsigned>(size) - 1u;
  if (below < static_cast<unsigned>(kLargestClass) && piece != nullptr) {
    Stack& s = g_stacks[(below >> 3) + 1];
    if (s.top != s.limit) {
      *s.top++ = piece;
      return;
    }
  }
  FlFreeSlow(piece, size);
}

kzMemFlList* kzMemFlListNew(int size, const char* tag) {
  FlOn();
  auto* list = static_cast<kzMemFlList*>(kzMemFlAlloc(sizeof(kzMemFlList), "kzFreelist"));
  list->head = nullptr;
  list->size = size;
  list->tag = kzStringDup(tag);
  return list;
}

void* kzMemFlListAlloc(kzMemFlList* list) {
  if (list == nullptr) return nullptr;
  if (!FlOn()) return kzMemAlloc(list->size, list->tag);
  return kzMemFlTake(&list->head, PieceSize(list->size));
}

void kzMemFlListFree(kzMemFlList* list, void* piece) {
  if (list == nullptr || piece == nullptr) return;
  if (g_state != kFlOn) return FreeOff(piece, list->size);
  Push(&list->head, piece);
}

void kzMemFlListDestroy(kzMemFlList* list) {
  if (list == nullptr) return;
  qStringFree(list->tag);
  for (void* piece = list->head; piece;) {
    void* next = *static_cast<void**>(piece);
    if (IsClassSize(list->size))
      kzMemFlFree(piece, list->size);
    else
      kzMemFree(piece);
    piece = next;
  }
  kzMemFlFree(list, sizeof(kzMemFlList));
}
