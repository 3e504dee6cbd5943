// Chained hash tables of the older layer.
//
// Invariants: bucketCount >= 1 and buckets holds that many chain heads; count is
// the number of entries on all chains; every stored key came from keyCopy (or
// is the key itself without one) and is released with keyFree exactly once;
// every entry keeps hash(key). The bucket of a key is hash(key) modulo
// bucketCount; new entries go to the head of their chain, so table order
// (bucket 0 up, chains in order) is part of what callers observe, as is the
// capped prime test of the growth rule.
//
// Entries are carved from blocks the table owns (growing with the table, up
// to kLargestBlock entries) and removed ones are reused from the table's free
// list, so a table's entries lie together in memory however the process
// allocated before; the blocks go when the table is cleared or freed. With
// the size classes off (memory debugging) every entry is a record of its own.
#include "runtime/kzhash.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/kzmem.h"
#include "runtime/kzmem_internal.h"
#include "runtime/kznoop.h"
#include "runtime/kzstr.h"
#include "runtime/ptrsort.h"

using kz_containers::NewPointerArray;

// ---- Standard routines ----

uint32_t kzSymStHash(const void* key) {
  if (!key) return 0;
  const unsigned char* s = static_cast<const unsigned char*>(key);
  uint32_t sum = 0;
  for (size_t i = 0; s[i]; ++i) sum += static_cast<uint32_t>(s[i]) << ((7 * i) % 16);
  return sum;
}

int kzHashStrEqu(const void* stored, const void* key) {
  return qjLINTARA_kzStrEqu(static_cast<const char*>(stored), static_cast<const char*>(key));
}

int kzHashStrCaseEqu(const void* stored, const void* key) {
  return kzStrCaseEqu(static_cast<const char*>(stored), static_cast<const char*>(key));
}

uint32_t kzSymCaseHash(const void* key) {
  if (!key) return 0;
  const char* s = static_cast<const char*>(key);
  uint32_t sum = 0;
  for (size_t i = 0; s[i]; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    // A signed byte: bytes above 127 add a negative term.
    int32_t term = static_cast<signed char>(c);
    sum += static_cast<uint32_t>(term) << (i % 8);
  }
  return sum;
}

void* kzHashStrCopy(const void* key) { return kzStringDup(static_cast<const char*>(key)); }

void kzHashStrFree(void* key) {
  if (key) qStringFree(key);
}

uint32_t kzHashIdentity(const void* key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

void* kzHashKeepKey(const void* key) { return const_cast<void*>(key); }

int kzHashIntEqu(const void* stored, const void* key) { return stored == key; }

void kzHashNoFree(void*) {}

// ---- Prime choice ----

int kzIntSqrtSmall(int n) {
  // Digit-by-digit root with 256 (result bit 16) as the first trial: roots are
  // exact up to 31, and every larger n gets 31.
  int rest = n;
  int root = 0;
  int bit = 256;
  while (bit > rest) bit >>= 2;
  while (bit != 0) {
    if (rest >= root + bit) {
      rest -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

int kzIsPrimeSmall(int n) {
  for (int d = kzIntSqrtSmall(n); d >= 2; --d)
    if (n % d == 0) return 0;
  return 1;
}

int kzHashNextPrime(int n) {
  if (n < 1) n = 1;
  if (n % 2 == 0) ++n;
  while (!kzIsPrimeSmall(n) && n <= INT_MAX - 2) n += 2;
  return n;
}

// ---- Tables ----

namespace {

// Largest bucket array the tagged allocator can hold.
constexpr int kMaxBuckets = INT_MAX / static_cast<int>(sizeof(kzHashEntry*));

kzHashEntry** NewBuckets(int count) {
  return reinterpret_cast<kzHashEntry**>(NewPointerArray(static_cast<size_t>(count), "Hash Slots"));
}

// ---- Entry storage ----

constexpr int32_t kFirstBlock = 8;      // entries in a table's first block
constexpr int32_t kLargestBlock = 4096;
constexpr int32_t kOwnRecords = -1;     // carveLeft of a table without blocks

// A block of entries; the entries follow the header.
struct EntryBlock {
  EntryBlock* next;
  int64_t entries;  // keeps the entries 8-aligned
};

void StartStorage(kzHashTable* table) {
  table->entryBlocks = nullptr;
  table->freeEntries = nullptr;
  table->carve = nullptr;
  table->carveLeft = kzmem::kzMemFlEnabled() ? 0 : kOwnRecords;
}

kzHashEntry* NewEntry(kzHashTable* table) {
  if (table->carveLeft == kOwnRecords) {
    return static_cast<kzHashEntry*>(kzMemFlAlloc(sizeof(kzHashEntry), "Hash Entry"));
  }
  if (kzHashEntry* e = table->freeEntries) {
    table->freeEntries = e->next;
    return e;
  }
  if (table->carveLeft == 0) {
    // Blocks grow with the table: about as many entries as it holds.
    const int32_t n = table->count < kFirstBlock ? kFirstBlock
                      : table->count > kLargestBlock ? kLargestBlock
                                                     : table->count;
    auto* block = static_cast<EntryBlock*>(kzMemAlloc(
        static_cast<int>(sizeof(EntryBlock) + static_cast<size_t>(n) * sizeof(kzHashEntry)),
        "Hash Entries"));
    block->next = static_cast<EntryBlock*>(table->entryBlocks);
    block->entries = n;
    table->entryBlocks = block;
    table->carve = reinterpret_cast<kzHashEntry*>(block + 1);
    table->carveLeft = n;
  }
  --table->carveLeft;
  return table->carve++;
}

void FreeEntry(kzHashTable* table, kzHashEntry* entry) {
  if (table->carveLeft == kOwnRecords) {
    kzMemFlFree(entry, sizeof(kzHashEntry));
    return;
  }
  entry->next = table->freeEntries;
  table->freeEntries = entry;
}

// Gives back every block of an empty table.
void ReleaseStorage(kzHashTable* table) {
  for (auto* b = static_cast<EntryBlock*>(table->entryBlocks); b;) {
    EntryBlock* next = b->next;
    kzMemFree(b);
    b = next;
  }
  if (table->carveLeft != kOwnRecords) StartStorage(table);
}

// ---- Looking up ----

// The standard routines are recognised so that they cost no call.
inline uint32_t HashOf(const kzHashTable* table, const void* key) {
  if (table->hash == kzHashIdentity) return kzHashIdentity(key);
  if (table->hash == kzSymStHash) return kzSymStHash(key);
  return table->hash(key);
}

// hash mod bucketCount by multiplication (exact for 32-bit hashes and counts).
inline uint32_t BucketOf(const kzHashTable* table, uint32_t hash) {
  const uint64_t low = table->bucketMagic * hash;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * static_cast<uint32_t>(table->bucketCount)) >> 64);
}

void SetBucketCount(kzHashTable* table, int32_t count) {
  table->bucketCount = count;
  table->bucketMagic = UINT64_MAX / static_cast<uint32_t>(count) + 1;
}

// Whether keys the equality routine finds equal always have equal hashes, so
// that an entry of another hash can be passed over unasked: true for the
// standard text pairs; a caller's own pair is asked about every entry of a
// chain.
inline bool HashDecides(const kzHashTable* table) {
  if (table->equal == kzHashStrEqu) return table->hash == kzSymStHash || table->hash == kzSymCaseHash;
  return table->equal == kzHashStrCaseEqu && table->hash == kzSymCaseHash;
}

// Address of the link in the key's bucket that points at its entry (the link
// holds null when the key is missing: the end of the chain).
// The table's hash of a key and, for the standard text pairs, a second hash of
// the same bytes (FNV-1a, folded as the table folds) taken in the same pass:
// the standard text hashes put many keys on one value, and the second tells
// them apart without comparing texts.
struct KeyHash {
  uint32_t hash;
  uint32_t check;
};

constexpr uint32_t kCheckBasis = 2166136261u;
constexpr uint32_t kCheckPrime = 16777619u;

inline KeyHash HashesOf(const kzHashTable* table, const void* key) {
  if (!key || !HashDecides(table)) return {HashOf(table, key), 0};
  uint32_t sum = 0;
  uint32_t check = kCheckBasis;
  if (table->hash == kzSymStHash) {
    const unsigned char* s = static_cast<const unsigned char*>(key);
    for (size_t i = 0; s[i]; ++i) {
      sum += static_cast<uint32_t>(s[i]) << ((7 * i) % 16);
      check = (check ^ s[i]) * kCheckPrime;
    }
  } else {  // kzSymCaseHash
    const char* s = static_cast<const char*>(key);
    for (size_t i = 0; s[i]; ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) << (i % 8);
      check = (check ^ static_cast<unsigned char>(c)) * kCheckPrime;
    }
  }
  return {sum, check};
}

kzHashEntry** FindLink(kzHashTable* table, const void* key, KeyHash kh) {
  kzHashEntry** link = &table->buckets[BucketOf(table, kh.hash)];
  if (table->equal == kzHashIntEqu) {
    while (*link && (*link)->key != key) link = &(*link)->next;
  } else if (!HashDecides(table)) {
    while (*link && !table->equal((*link)->key, key)) link = &(*link)->next;
  } else if (table->equal == kzHashStrEqu) {
    for (; *link; link = &(*link)->next) {
      const kzHashEntry* e = *link;
      if (e->hash != kh.hash || e->check != kh.check) continue;
      if (e->key == key || (e->key && key && std::strcmp(static_cast<const char*>(e->key),
                                                         static_cast<const char*>(key)) == 0)) {
        break;
      }
    }
  } else {
    while (*link && ((*link)->hash != kh.hash || (*link)->check != kh.check ||
                     !table->equal((*link)->key, key))) {
      link = &(*link)->next;
    }
  }
  return link;
}

kzHashEntry** FindLink(kzHashTable* table, const void* key) {
  return FindLink(table, key, HashesOf(table, key));
}

void* CopyKey(const kzHashTable* table, const void* key) {
  return table->keyCopy ? table->keyCopy(key) : const_cast<void*>(key);
}

void FreeKey(const kzHashTable* table, void* key) {
  if (table->keyFree) table->keyFree(key);
}

// Applies the growth rule: past load x buckets, rehash into the next "prime"
// from growth x count.
void Grow(kzHashTable* table) {
  const kzHashDynamic* rule = table->dynamic;
  if (!rule) return;
  if (!(static_cast<double>(table->count) > rule->loadFactor * table->bucketCount)) return;
  double wanted = rule->growthFactor * table->count;
  int target = wanted >= kMaxBuckets ? kMaxBuckets : wanted >= 1.0 ? static_cast<int>(wanted) : 0;
  int buckets = kzHashNextPrime(target);
  if (buckets > kMaxBuckets) buckets = kMaxBuckets;
  if (buckets != table->bucketCount) kzHashResize(table, buckets);
}

// Inserts or replaces; *replaced tells which. Returns the old value, or the
// not-found value for a new key.
void* Put(kzHashTable* table, const void* key, void* value, bool* replaced) {
  const KeyHash kh = HashesOf(table, key);
  kzHashEntry* entry = *FindLink(table, key, kh);
  void* old = table->notFound;
  void* stored = CopyKey(table, key);  // before the old key goes: key may be it
  if (entry) {
    old = entry->value;
    FreeKey(table, entry->key);
    *replaced = true;
  } else {
    entry = NewEntry(table);
    const uint32_t bucket = BucketOf(table, kh.hash);
    entry->next = table->buckets[bucket];
    entry->hash = kh.hash;
    entry->check = kh.check;
    table->buckets[bucket] = entry;
    ++table->count;
    *replaced = false;
  }
  entry->value = value;
  entry->key = stored;
  Grow(table);
  return old;
}

// Walks the entries from bucket `bucket` on, starting at `entry` (null: the
// bucket's head). The next entry is taken before each call, so the routine may
// remove the one it is given.
template <class Visit>
int Walk(kzHashTable* table, int32_t bucket, kzHashEntry* entry, Visit visit) {
  for (int32_t i = bucket; i < table->bucketCount; ++i) {
    kzHashEntry* e = (i == bucket && entry) ? entry : table->buckets[i];
    while (e) {
      kzHashEntry* next = e->next;
      if (!visit(e)) return 0;
      e = next;
    }
  }
  return 1;
}

template <class Release>
void ClearWith(kzHashTable* table, Release release) {
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    kzHashEntry* e = table->buckets[i];
    table->buckets[i] = nullptr;
    while (e) {
      kzHashEntry* next = e->next;
      FreeKey(table, e->key);
      release(e);
      if (table->carveLeft == kOwnRecords) FreeEntry(table, e);
      e = next;
    }
  }
  table->count = 0;
  ReleaseStorage(table);
}

}  // namespace

kzHashTable* kzHashCreate(int buckets, kzHashFunc hash, kzHashEquFunc equal,
                          kzHashCopyFunc keyCopy, kzHashFreeFunc keyFree) {
  if (buckets < 1) buckets = 1;
  if (buckets > kMaxBuckets) buckets = kMaxBuckets;
  kzHashTable* table = static_cast<kzHashTable*>(kzMemFlAlloc(sizeof(kzHashTable), "Hash Table"));
  table->hash = hash ? hash : kzHashIdentity;
  table->equal = equal ? equal : kzHashIntEqu;
  table->keyCopy = keyCopy;
  table->keyFree = keyFree;
  table->notFound = nullptr;
  SetBucketCount(table, buckets);
  table->count = 0;
  table->dynamic = nullptr;
  table->buckets = NewBuckets(buckets);
  StartStorage(table);
  return table;
}

void kzHashSetDefault(kzHashTable* table, void* value) {
  if (table) table->notFound = value;
}

void kzHashSetDynamic(kzHashTable* table, double loadFactor, double growthFactor) {
  if (!table) return;
  if (!table->dynamic)
    table->dynamic = static_cast<kzHashDynamic*>(kzMemAlloc(sizeof(kzHashDynamic), "Hash Dynamic Info"));
  table->dynamic->loadFactor = loadFactor;
  table->dynamic->growthFactor = growthFactor;
  Grow(table);
}

void* kzHashInsert(kzHashTable* table, const void* key, void* value) {
  if (!table) return nullptr;
  bool replaced;
  return Put(table, key, value, &replaced);
}

void* kzHashLookup(kzHashTable* table, const void* key) {
  if (!table) return nullptr;
  kzHashEntry* entry = *FindLink(table, key);
  return entry ? entry->value : table->notFound;
}

void** kzHashLookupRef(kzHashTable* table, const void* key) {
  if (!table) return nullptr;
  kzHashEntry* entry = *FindLink(table, key);
  return entry ? &entry->value : nullptr;
}

void* kzHashRemove(kzHashTable* table, const void* key) {
  if (!table) return nullptr;
  kzHashEntry** link = FindLink(table, key);
  kzHashEntry* entry = *link;
  if (!entry) return table->notFound;
  *link = entry->next;
  --table->count;
  void* value = entry->value;
  FreeKey(table, entry->key);
  FreeEntry(table, entry);
  return value;
}

int kzHashCount(kzHashTable* table) { return table ? table->count : 0; }

int kzHashForEach(kzHashTable* table, kzHashVisitFunc routine, void* a, void* b) {
  if (!table || !routine) return 1;
  return Walk(table, 0, nullptr, [&](kzHashEntry* e) { return routine(e->value, e->key, a, b) != 0; });
}

int kzHashForEachRef(kzHashTable* table, kzHashVisitRefFunc routine, void* a, void* b) {
  if (!table || !routine) return 1;
  return Walk(table, 0, nullptr, [&](kzHashEntry* e) { return routine(&e->value, e->key, a, b) != 0; });
}

int kzHashForEachRef2(kzHashTable* table, kzHashVisitRef2Func routine, void* a, void* b) {
  if (!table || !routine) return 1;
  return Walk(table, 0, nullptr, [&](kzHashEntry* e) { return routine(&e->value, &e->key, a, b) != 0; });
}

int kzHashForEachAfter(kzHashTable* table, kzHashVisitFunc routine, const void* key, void* a,
                       void* b) {
  if (!table || !routine) return 1;
  const KeyHash kh = HashesOf(table, key);
  const uint32_t home = BucketOf(table, kh.hash);
  kzHashEntry* entry = *FindLink(table, key, kh);
  if (!entry) return 1;
  int32_t bucket = static_cast<int32_t>(home);
  // The walk starts behind the entry: further down its chain, or the next bucket.
  if (!entry->next) {
    ++bucket;
    entry = nullptr;
  } else {
    entry = entry->next;
  }
  return Walk(table, bucket, entry, [&](kzHashEntry* e) { return routine(e->value, e->key, a, b) != 0; });
}

void kzHashClear(kzHashTable* table, kzHashValueFunc routine) {
  if (!table) return;
  ClearWith(table, [&](kzHashEntry* e) {
    if (routine) routine(e->value);
  });
}

void kzHashClearRef(kzHashTable* table, kzHashValueRefFunc routine) {
  if (!table) return;
  ClearWith(table, [&](kzHashEntry* e) {
    if (routine) routine(&e->value);
  });
}

void kzHashFree(kzHashTable* table, kzHashValueFunc routine) {
  if (!table) return;
  kzHashClear(table, routine);
  kzMemFree(table->buckets);
  if (table->dynamic) kzMemFree(table->dynamic);
  kzMemFlFree(table, sizeof(kzHashTable));
}

void kzHashResize(kzHashTable* table, int count) {
  if (!table) return;
  if (count <= 0) count = table->bucketCount;
  if (count > kMaxBuckets) count = kMaxBuckets;
  kzHashEntry** old = table->buckets;
  int32_t oldCount = table->bucketCount;
  table->buckets = NewBuckets(count);
  SetBucketCount(table, count);
  for (int32_t i = 0; i < oldCount; ++i) {
    kzHashEntry* e = old[i];
    while (e) {
      kzHashEntry* next = e->next;
      const uint32_t bucket = BucketOf(table, e->hash);
      e->next = table->buckets[bucket];
      table->buckets[bucket] = e;
      e = next;
    }
  }
  kzMemFree(old);
}

void kzHashMerge(kzHashTable* table, kzHashTable* other, kzHashValueFunc routine) {
  if (!table || !other || table == other) return;
  for (int32_t i = 0; i < other->bucketCount; ++i) {
    kzHashEntry* e = other->buckets[i];
    other->buckets[i] = nullptr;
    while (e) {
      kzHashEntry* next = e->next;
      bool replaced;
      void* old = Put(table, e->key, e->value, &replaced);
      if (replaced && routine) routine(old);
      FreeKey(other, e->key);
      if (other->carveLeft == kOwnRecords) FreeEntry(other, e);
      e = next;
    }
  }
  other->count = 0;
  ReleaseStorage(other);
}

void kzHashCopyInto(kzHashTable* table, kzHashTable* other, kzHashValueCopyFunc copy,
                    kzHashValueFunc routine) {
  if (!table || !other || table == other) return;
  for (int32_t i = 0; i < other->bucketCount; ++i) {
    for (kzHashEntry* e = other->buckets[i]; e; e = e->next) {
      bool replaced;
      void* old = Put(table, e->key, copy ? copy(e->value) : e->value, &replaced);
      if (replaced && routine) routine(old);
    }
  }
}

void** kzHashToArray(kzHashTable* table, void** array, kzHashCompareFunc compare) {
  size_t count = table ? static_cast<size_t>(table->count) : 0;
  if (!array) array = NewPointerArray(count + 1, "kzSymArray");
  if (!table) {
    array[0] = nullptr;
    return array;
  }
  // The entries in table order first; sorting moves entries, values follow.
  size_t n = 0;
  for (int32_t i = 0; i < table->bucketCount; ++i)
    for (kzHashEntry* e = table->buckets[i]; e; e = e->next) array[n++] = e;
  bool tableOrder = !compare || compare == reinterpret_cast<kzHashCompareFunc>(kzNoOp);
  if (!tableOrder) {
    kz_containers::StableSortPointers(array, n, [&](void* a, void* b) {
      return compare(static_cast<kzHashEntry*>(a)->key, static_cast<kzHashEntry*>(b)->key) < 0;
    });
  }
  for (size_t i = 0; i < n; ++i) array[i] = static_cast<kzHashEntry*>(array[i])->value;
  array[n] = nullptr;
  return array;
}

// ---- Diagnostics ----

void kzHashPrintStars(kzHashTable* table) {
  if (!table) return;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    kzHashEntry* e = table->buckets[i];
    if (!e) continue;
    std::printf("\n%d:\t", static_cast<int>(i));
    for (; e; e = e->next) std::fputc('*', stdout);
  }
  std::fputs("\n", stdout);
}

void kzHashPrintKeys(kzHashTable* table) {
  if (!table) return;
  if (table->hash != kzSymStHash) {
    std::fputs("Only tables which use kzSymStHash are accepted.\n", stdout);
    return;
  }
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    kzHashEntry* e = table->buckets[i];
    if (!e) continue;
    std::printf("\n%d:\t", static_cast<int>(i));
    for (; e; e = e->next) std::printf("%s ", e->key ? static_cast<const char*>(e->key) : "(null)");
  }
  std::fputs("\n", stdout);
}

void kzHashHistogram(kzHashTable* table, int max) {
  if (!table || max < 0) return;
  // Lengths above max count as max; no chain is longer than count, so lengths
  // past min(max, count) are printed with 0 without a counter of their own.
  int top = max < table->count ? max : table->count;
  int* counts = static_cast<int*>(kzMemAlloc((top + 1) * static_cast<int>(sizeof(int)), "Hash Histogram"));
  std::memset(counts, 0, static_cast<size_t>(top + 1) * sizeof(int));
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    int length = 0;
    for (kzHashEntry* e = table->buckets[i]; e && length < top; e = e->next) ++length;
    ++counts[length];
  }
  for (int length = 0; length <= max; ++length)
    std::printf("%d: %d\n", length, length <= top ? counts[length] : 0);
  kzMemFree(counts);
}
