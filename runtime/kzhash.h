// Chained hash tables of the older layer with caller-supplied hash, equality,
// key copy and key free routines, optional growth, and the standard text hashes.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// ---- Routines a table is built from ----
typedef uint32_t (*kzHashFunc)(const void* key);
// Non-zero when the stored key equals the key.
typedef int (*kzHashEquFunc)(const void* stored, const void* key);
// The key to store for a key handed in.
typedef void* (*kzHashCopyFunc)(const void* key);
typedef void (*kzHashFreeFunc)(void* storedKey);

// ---- Per-entry routines ----
// Walks go on while the routine answers non-zero.
typedef int (*kzHashVisitFunc)(void* value, void* key, void* a, void* b);
typedef int (*kzHashVisitRefFunc)(void** value, void* key, void* a, void* b);
typedef int (*kzHashVisitRef2Func)(void** value, void** key, void* a, void* b);
typedef void (*kzHashValueFunc)(void* value);
typedef void (*kzHashValueRefFunc)(void** value);
typedef void* (*kzHashValueCopyFunc)(void* value);
// Orders two stored keys (kzHashToArray).
typedef int (*kzHashCompareFunc)(const void* a, const void* b);

// Entry; new entries go to the head of a chain. Entries are carved from
// blocks that belong to their table (tag "Hash Entries"), so that a table's
// entries lie together whatever the process did before; with the size classes
// off (memory debugging) each is a record of its own (tag "Hash Entry").
typedef struct kzHashEntry {
  struct kzHashEntry* next;
  void* key;  // the stored key: copy(key) at insertion
  void* value;
  uint32_t hash;  // hash(key), kept so that chains and growth need no new call
  uint32_t check;  // standard text tables: a second hash of the key (0 otherwise)
} kzHashEntry;

// Growth rule (tag "Hash Dynamic Info"): grow when count > load x buckets.
typedef struct kzHashDynamic {
  double loadFactor;
  double growthFactor;
} kzHashDynamic;

// Table record (size class, tag "Hash Table"); the field order is fixed, the
// entry storage behind it is the table's own.
typedef struct kzHashTable {
  kzHashFunc hash;
  kzHashEquFunc equal;
  kzHashCopyFunc keyCopy;
  kzHashFreeFunc keyFree;
  void* notFound;        // answered for missing keys; null at creation
  int32_t bucketCount;   // always at least 1
  int32_t count;         // entries
  kzHashDynamic* dynamic;  // null: the bucket count never changes by itself
  kzHashEntry** buckets;   // chain heads (tag "Hash Slots")
  void* entryBlocks;         // blocks entries are carved from, newest first
  kzHashEntry* freeEntries;  // removed entries, reused first
  kzHashEntry* carve;        // next unused entry of the newest block
  int32_t carveLeft;         // entries left there
  uint64_t bucketMagic;      // 2^64 / bucketCount, rounded up: the bucket without a division
} kzHashTable;

// ---- Standard routines ----
// Text hash: the sum of each byte (unsigned) shifted left by (7 x index) mod 16,
// in 32 bits. Null gives 0.
uint32_t kzSymStHash(const void* key);
// Case-blind text hash: the sum of each character folded to ASCII lower case,
// as a signed byte, shifted left by index mod 8, in 32 bits. Null gives 0.
uint32_t kzSymCaseHash(const void* key);
void* kzHashStrCopy(const void* key);  // kzStringDup
void kzHashStrFree(void* key);         // qStringFree; null ignored
// Text equality in the table's key types (a text routine called through a
// pointer of another type would be undefined).
int kzHashStrEqu(const void* stored, const void* key);      // qjLINTARA_kzStrEqu
int kzHashStrCaseEqu(const void* stored, const void* key);  // kzStrCaseEqu
uint32_t kzHashIdentity(const void* key);  // the key's own value as the hash
void* kzHashKeepKey(const void* key);      // stores the key itself
int kzHashIntEqu(const void* stored, const void* key);  // keys equal as values
void kzHashNoFree(void* key);              // nothing

// ---- Prime choice of the growth rule ----
// Integer square root, exact below 1024 and 31 for every n from 1024 up.
int kzIntSqrtSmall(int n);
// True when no divisor from kzIntSqrtSmall(n) down to 2 divides n, so above
// 1023 only divisors up to 31 are tried (1369 = 37 x 37 passes). The bucket
// order of grown tables depends on this.
int kzIsPrimeSmall(int n);
// The first odd number from n on (an even n counts from n + 1) that
// kzIsPrimeSmall accepts.
int kzHashNextPrime(int n);

// ---- Tables ----
// An empty table with exactly that many buckets (fewer than 1 count as 1).
// Without a hash or equality routine the key's own value is used
// (kzHashIdentity, kzHashIntEqu); without a copy routine the key itself is
// stored; without a free routine stored keys are not freed.
kzHashTable* kzHashCreate(int buckets, kzHashFunc hash, kzHashEquFunc equal,
                          kzHashCopyFunc keyCopy, kzHashFreeFunc keyFree);
void kzHashSetDefault(kzHashTable* table, void* value);
// Sets the growth rule and applies it at once.
void kzHashSetDynamic(kzHashTable* table, double loadFactor, double growthFactor);
// The replaced value, or the not-found value for a new key. A replaced entry
// frees its stored key and stores a new copy of the key.
void* kzHashInsert(kzHashTable* table, const void* key, void* value);
void* kzHashLookup(kzHashTable* table, const void* key);
// Address of the value field of the key's entry, or null.
void** kzHashLookupRef(kzHashTable* table, const void* key);
// The removed value, or the not-found value.
void* kzHashRemove(kzHashTable* table, const void* key);
int kzHashCount(kzHashTable* table);

// Walks visit bucket by bucket from 0, each chain in order. They answer 0 when
// the routine stopped them, else 1. The routine may remove the entry it is
// given but must not otherwise change the table.
int kzHashForEach(kzHashTable* table, kzHashVisitFunc routine, void* a, void* b);
int kzHashForEachRef(kzHashTable* table, kzHashVisitRefFunc routine, void* a, void* b);
int kzHashForEachRef2(kzHashTable* table, kzHashVisitRef2Func routine, void* a, void* b);
// The same for the entries that follow, in table order, the entry of key (none
// when the key is missing).
int kzHashForEachAfter(kzHashTable* table, kzHashVisitFunc routine, const void* key,
                       void* a, void* b);

// Remove every entry: stored keys freed, values (or their addresses) handed to
// the routine when there is one.
void kzHashClear(kzHashTable* table, kzHashValueFunc routine);
void kzHashClearRef(kzHashTable* table, kzHashValueRefFunc routine);
// kzHashClear, then the table itself is freed. Null is ignored.
void kzHashFree(kzHashTable* table, kzHashValueFunc routine);
// Rehash into count buckets (0 or less: the current count).
void kzHashResize(kzHashTable* table, int count);
// Moves every entry of other into table (keys stored with table's copy
// routine); routine gets each value displaced from table. Other ends empty.
void kzHashMerge(kzHashTable* table, kzHashTable* other, kzHashValueFunc routine);
// Inserts every key of other with copy(value) (the value itself without a copy
// routine); routine gets each value displaced from table. Other is unchanged.
void kzHashCopyInto(kzHashTable* table, kzHashTable* other, kzHashValueCopyFunc copy,
                    kzHashValueFunc routine);
// Null-terminated array of the values: into array (which must hold count + 1
// pointers) or a new one (tag "kzSymArray"). With kzNoOp (or null) as compare
// in table order, else sorted by key: compare(key, key), stable.
void** kzHashToArray(kzHashTable* table, void** array, kzHashCompareFunc compare);

// ---- Diagnostics on standard output ----
// "\n%d:\t" per non-empty bucket with one "*" per entry, then "\n".
void kzHashPrintStars(kzHashTable* table);
// The same with "%s " per key; only for tables hashed with kzSymStHash.
void kzHashPrintKeys(kzHashTable* table);
// "%d: %d\n": buckets per chain length 0 .. max, longer chains counting as max.
void kzHashHistogram(kzHashTable* table, int max);

LINTARA_C_END

#ifdef __cplusplus
// kzHashCreate for C++ callers: a routine may be given as null (nullptr) as
// well; text-keyed tables use the routines above (kzSymStHash, kzHashStrEqu,
// kzHashStrCopy, kzHashStrFree).
namespace kz_hash_detail {
inline kzHashFunc As(kzHashFunc f) { return f; }
inline kzHashEquFunc As(kzHashEquFunc f) { return f; }
inline kzHashCopyFunc As(kzHashCopyFunc f) { return f; }
inline kzHashFreeFunc As(kzHashFreeFunc f) { return f; }
template <class Want>
inline Want AsNull(decltype(nullptr)) { return nullptr; }
template <class Want, class F>
inline Want AsNull(F f) { return As(f); }
}  // namespace kz_hash_detail

template <class H, class E, class C, class F>
inline kzHashTable* kzHashCreate(int buckets, H hash, E equal, C keyCopy, F keyFree) {
  using namespace kz_hash_detail;
  return kzHashCreate(buckets, AsNull<kzHashFunc>(hash), AsNull<kzHashEquFunc>(equal),
                      AsNull<kzHashCopyFunc>(keyCopy), AsNull<kzHashFreeFunc>(keyFree));
}

// kzHashToArray with the do-nothing routine kzNoOp as compare: table order.
inline void** kzHashToArray(kzHashTable* table, void** array, void (*noOp)(void)) {
  return kzHashToArray(table, array, reinterpret_cast<kzHashCompareFunc>(noOp));
}
#endif
