#include "runtime/kzhash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzmem.h"
#include "runtime/kznoop.h"
#include "runtime/kzstr.h"
#include "support/pointer_values.h"

namespace {

using test_support::N;
using test_support::V;

// An integer-keyed table: keys are their own hash, so bucket = key mod buckets.
kzHashTable* IntTable(int buckets) {
  return kzHashCreate(buckets, kzHashIdentity, kzHashIntEqu, kzHashKeepKey, kzHashNoFree);
}

// Keys of a table in table order.
std::vector<intptr_t> IntKeys(kzHashTable* t) {
  std::vector<intptr_t> keys;
  kzHashForEach(
      t,
      [](void*, void* key, void* out, void*) {
        static_cast<std::vector<intptr_t>*>(out)->push_back(N(key));
        return 1;
      },
      &keys, nullptr);
  return keys;
}

// Counts key copies and frees, so that every stored key is seen freed once.
struct KeyLedger {
  static int copies, frees;
  static void* Copy(const void* key) {
    ++copies;
    return kzStringDup(static_cast<const char*>(key));
  }
  static void Free(void* key) {
    ++frees;
    qStringFree(key);
  }
};
int KeyLedger::copies = 0;
int KeyLedger::frees = 0;

std::string CaptureOutput(void (*print)(kzHashTable*, int), kzHashTable* t, int arg) {
  testing::internal::CaptureStdout();
  print(t, arg);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// ---- Standard routines and the prime choice ----

TEST(KzHashRoutines, TextHashesFollowTheirShiftRules) {
  struct Case {
    const char* key;
    uint32_t st;    // (7 x index) mod 16
    uint32_t ci;    // lower-cased signed byte << (index mod 8)
  } cases[] = {
      {nullptr, 0, 0},
      {"", 0, 0},
      {"a", 97, 97},
      {"ab", 97 + (98u << 7), 97 + (98u << 1)},
      {"abc", 97 + (98u << 7) + (99u << 14), 97 + (98u << 1) + (99u << 2)},
      {"AB", 65 + (66u << 7), 97 + (98u << 1)},
      // index 3 shifts by 21 mod 16 = 5; index 8 wraps the case shift to 0
      {"aaaa", 97 + (97u << 7) + (97u << 14) + (97u << 5), 97u * (1 + 2 + 4 + 8)},
      {"aaaaaaaaa", 97u * (1 + 128 + 16384 + 32 + 4096 + 8 + 1024 + 2 + 256), 97u * 255 + 97},
      // bytes above 127: unsigned for the plain hash, negative for the case hash
      {"\xe9", 233, static_cast<uint32_t>(-23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(null)");
    EXPECT_EQ(kzSymStHash(c.key), c.st);
    EXPECT_EQ(kzSymCaseHash(c.key), c.ci);
  }
  EXPECT_EQ(kzSymCaseHash("Hello, World"), kzSymCaseHash("hELLO, wORLD"));
  EXPECT_NE(kzSymStHash("Hello"), kzSymStHash("hello"));
  // The sum is kept in 32 bits.
  std::string longKey(2000, '\xff');
  uint64_t wide = 0;
  for (size_t i = 0; i < longKey.size(); ++i) wide += uint64_t{255} << ((7 * i) % 16);
  EXPECT_EQ(kzSymStHash(longKey.c_str()), static_cast<uint32_t>(wide));
}

TEST(KzHashRoutines, SmallPrimeTestIsCappedAt31) {
  struct {
    int n, root;
  } roots[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {255, 15},
               {256, 16}, {1023, 31}, {1024, 31}, {5000, 31}, {2147483647, 31}};
  for (auto r : roots) EXPECT_EQ(kzIntSqrtSmall(r.n), r.root) << r.n;

  EXPECT_TRUE(kzIsPrimeSmall(29));
  EXPECT_TRUE(kzIsPrimeSmall(2));
  EXPECT_FALSE(kzIsPrimeSmall(28));
  EXPECT_FALSE(kzIsPrimeSmall(961));  // 31 x 31 is still tried
  EXPECT_TRUE(kzIsPrimeSmall(1369));  // 37 x 37 passes: no divisor above 31
  EXPECT_TRUE(kzIsPrimeSmall(37 * 41));

  struct {
    int n, prime;
  } next[] = {{0, 1}, {1, 1}, {13, 13}, {14, 17}, {28, 29}, {1362, 1367}, {1368, 1369}};
  for (auto c : next) EXPECT_EQ(kzHashNextPrime(c.n), c.prime) << c.n;
}

// ---- Insert, look-up, remove ----

TEST(KzHash, TextKeysInsertReplaceLookupAndRemove) {
  KeyLedger::copies = KeyLedger::frees = 0;
  kzHashTable* t = kzHashCreate(29, kzSymCaseHash, kzHashStrCaseEqu, KeyLedger::Copy, KeyLedger::Free);
  kzHashSetDefault(t, V(-1));
  EXPECT_EQ(kzHashLookup(t, "missing"), V(-1));
  EXPECT_EQ(kzHashLookupRef(t, "missing"), nullptr);

  char key[] = "Alpha";
  EXPECT_EQ(kzHashInsert(t, key, V(1)), V(-1));  // new key: the not-found value
  key[0] = 'X';                                   // the table keeps its own copy
  EXPECT_EQ(kzHashLookup(t, "alpha"), V(1));
  EXPECT_EQ(kzHashInsert(t, "beta", V(2)), V(-1));
  EXPECT_EQ(kzHashCount(t), 2);

  // Replacing returns the old value and frees the old stored key.
  int freesBefore = KeyLedger::frees;
  EXPECT_EQ(kzHashInsert(t, "ALPHA", V(3)), V(1));
  EXPECT_EQ(KeyLedger::frees, freesBefore + 1);
  EXPECT_EQ(kzHashCount(t), 2);
  void** ref = kzHashLookupRef(t, "Alpha");
  ASSERT_NE(ref, nullptr);
  *ref = V(4);
  EXPECT_EQ(kzHashLookup(t, "alpha"), V(4));

  EXPECT_EQ(kzHashRemove(t, "alpha"), V(4));
  EXPECT_EQ(kzHashRemove(t, "alpha"), V(-1));
  EXPECT_EQ(kzHashCount(t), 1);
  kzHashFree(t, nullptr);
  EXPECT_EQ(KeyLedger::copies, KeyLedger::frees);
}

TEST(KzHash, ReplacingWithTheStoredKeyItselfIsSafe) {
  kzHashTable* t = kzHashCreate(7, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  kzHashInsert(t, "name", V(1));
  void* stored = nullptr;
  kzHashForEachRef2(
      t,
      [](void**, void** key, void* out, void*) {
        *static_cast<void**>(out) = *key;
        return 1;
      },
      &stored, nullptr);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(kzHashInsert(t, stored, V(2)), V(1));  // the old key is freed after copying
  EXPECT_EQ(kzHashLookup(t, "name"), V(2));
  kzHashFree(t, nullptr);
}

TEST(KzHash, TableOrderIsBucketsUpAndNewestFirstInAChain) {
  kzHashTable* t = IntTable(5);
  for (intptr_t k : {1, 6, 2, 11, 0}) kzHashInsert(t, V(k), V(k * 10));
  EXPECT_EQ(IntKeys(t), (std::vector<intptr_t>{0, 11, 6, 1, 2}));
  EXPECT_EQ(t->bucketCount, 5);  // no growth rule: never grows
  kzHashFree(t, nullptr);
}

TEST(KzHash, BucketIsTheHashModuloTheCountForEveryCountAndHash) {
  const uint32_t hashes[] = {0u, 1u, 2u, 12345u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
  for (int count : {1, 2, 3, 7, 11, 97, 65521, 1000003}) {
    kzHashTable* t = IntTable(count);
    for (uint32_t h : hashes) kzHashInsert(t, V(static_cast<intptr_t>(h)), V(1));
    // Table order walks buckets upwards: the keys' residues never go down.
    std::vector<intptr_t> keys = IntKeys(t);
    ASSERT_EQ(keys.size(), std::size(hashes)) << count;
    for (size_t i = 1; i < keys.size(); ++i) {
      EXPECT_LE(static_cast<uint32_t>(keys[i - 1]) % count, static_cast<uint32_t>(keys[i]) % count)
          << "count " << count;
    }
    for (uint32_t h : hashes) EXPECT_EQ(kzHashLookup(t, V(static_cast<intptr_t>(h))), V(1));
    kzHashFree(t, nullptr);
  }
}

TEST(KzHash, TextKeysOfOneHashStayApart) {
  // Characters 0 and 16 are added unshifted (and 0 and 8 by the case-blind
  // hash): swapping them keeps the hash and changes the text.
  const std::string a = "a123456789abcdefz", b = "z123456789abcdefa";
  const std::string c = "a1234567z", d = "z1234567a";
  ASSERT_EQ(kzSymStHash(a.c_str()), kzSymStHash(b.c_str()));
  ASSERT_EQ(kzSymCaseHash(c.c_str()), kzSymCaseHash(d.c_str()));
  kzHashTable* exact = kzHashCreate(7, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  kzHashTable* blind = kzHashCreate(7, kzSymCaseHash, kzHashStrCaseEqu, kzHashStrCopy, kzHashStrFree);
  kzHashInsert(exact, a.c_str(), V(1));
  kzHashInsert(exact, b.c_str(), V(2));
  kzHashInsert(blind, c.c_str(), V(3));
  kzHashInsert(blind, d.c_str(), V(4));
  EXPECT_EQ(kzHashLookup(exact, a.c_str()), V(1));
  EXPECT_EQ(kzHashLookup(exact, b.c_str()), V(2));
  EXPECT_EQ(kzHashLookup(blind, "A1234567Z"), V(3));
  EXPECT_EQ(kzHashLookup(blind, "Z1234567A"), V(4));
  EXPECT_EQ(kzHashLookup(exact, "A123456789abcdefz"), nullptr);
  EXPECT_EQ(kzHashCount(exact), 2);
  kzHashFree(exact, nullptr);
  kzHashFree(blind, nullptr);
}

// ---- Growth ----

TEST(KzHash, GrowthRuleRehashesIntoTheNextSmallPrime) {
  kzHashTable* t = IntTable(13);
  kzHashSetDynamic(t, 1.0, 2.0);
  for (intptr_t k = 1; k <= 13; ++k) kzHashInsert(t, V(k), V(k));
  EXPECT_EQ(t->bucketCount, 13);  // 13 entries do not pass 1.0 x 13
  kzHashInsert(t, V(14), V(14));
  EXPECT_EQ(t->bucketCount, 29);  // next prime from 2.0 x 14
  for (intptr_t k = 1; k <= 14; ++k) EXPECT_EQ(kzHashLookup(t, V(k)), V(k));
  // Bucket 0 is empty; new entries go to the head of bucket 1: 30, then 1.
  kzHashInsert(t, V(30), V(30));
  std::vector<intptr_t> keys = IntKeys(t);
  EXPECT_EQ(keys.at(0), 30);
  EXPECT_EQ(keys.at(1), 1);
  kzHashFree(t, nullptr);
}

TEST(KzHash, SetDynamicAppliesAtOnceAndResizeKeepsEntries) {
  kzHashTable* t = IntTable(1);
  for (intptr_t k = 0; k < 5; ++k) kzHashInsert(t, V(k), V(k));
  kzHashSetDynamic(t, 1.0, 2.0);
  EXPECT_EQ(t->bucketCount, 11);  // kzHashNextPrime(10)
  kzHashResize(t, 0);             // 0: the current count
  EXPECT_EQ(t->bucketCount, 11);
  kzHashResize(t, 2);
  EXPECT_EQ(t->bucketCount, 2);
  EXPECT_EQ(IntKeys(t), (std::vector<intptr_t>{4, 2, 0, 3, 1}));
  EXPECT_EQ(kzHashCount(t), 5);
  kzHashFree(t, nullptr);
}

// ---- Walks ----

TEST(KzHash, WalksStopResumeAfterAKeyAndHandOutAddresses) {
  kzHashTable* t = IntTable(5);
  for (intptr_t k : {1, 6, 2, 3}) kzHashInsert(t, V(k), V(k));  // order 6 1 2 3

  // Stopping: 0, after the routine saw two entries.
  int seen = 0;
  EXPECT_EQ(kzHashForEach(
                t, [](void*, void*, void* n, void*) { return ++*static_cast<int*>(n) < 2 ? 1 : 0; },
                &seen, nullptr),
            0);
  EXPECT_EQ(seen, 2);

  struct Collect {
    static int Add(void* value, void*, void* out, void* stop) {
      static_cast<std::vector<intptr_t>*>(out)->push_back(N(value));
      return N(value) != N(stop);
    }
  };
  std::vector<intptr_t> after;
  EXPECT_EQ(kzHashForEachAfter(t, Collect::Add, V(6), &after, V(-1)), 1);
  EXPECT_EQ(after, (std::vector<intptr_t>{1, 2, 3}));  // rest of the chain, then on
  after.clear();
  EXPECT_EQ(kzHashForEachAfter(t, Collect::Add, V(1), &after, V(-1)), 1);
  EXPECT_EQ(after, (std::vector<intptr_t>{2, 3}));     // from the next bucket
  after.clear();
  EXPECT_EQ(kzHashForEachAfter(t, Collect::Add, V(2), &after, V(3)), 0);
  EXPECT_EQ(after, (std::vector<intptr_t>{3}));
  after.clear();
  EXPECT_EQ(kzHashForEachAfter(t, Collect::Add, V(42), &after, V(-1)), 1);  // missing key
  EXPECT_TRUE(after.empty());

  // The address of each value lets the walk rewrite it.
  kzHashForEachRef(
      t,
      [](void** value, void*, void*, void*) {
        *value = V(N(*value) * 100);
        return 1;
      },
      nullptr, nullptr);
  EXPECT_EQ(kzHashLookup(t, V(6)), V(600));

  // The routine may remove the entry it is given.
  EXPECT_EQ(kzHashForEach(
                t,
                [](void*, void* key, void* table, void*) {
                  kzHashRemove(static_cast<kzHashTable*>(table), key);
                  return 1;
                },
                t, nullptr),
            1);
  EXPECT_EQ(kzHashCount(t), 0);
  kzHashFree(t, nullptr);
}

// ---- Clearing, merging, copying ----

TEST(KzHash, ClearAndFreeHandEveryValueToTheRoutineAndFreeEveryKey) {
  KeyLedger::copies = KeyLedger::frees = 0;
  kzHashTable* t = kzHashCreate(3, kzSymStHash, kzHashStrEqu, KeyLedger::Copy, KeyLedger::Free);
  for (const char* k : {"a", "b", "c", "d"}) kzHashInsert(t, k, kzStringDup(k));
  kzHashClear(t, qStringFree);  // the values are strings too: ASan sees any leak or double free
  EXPECT_EQ(kzHashCount(t), 0);
  EXPECT_EQ(KeyLedger::frees, 4);
  EXPECT_EQ(kzHashLookup(t, "a"), nullptr);

  static std::vector<void**> refs;
  refs.clear();
  kzHashInsert(t, "x", V(1));
  kzHashClearRef(t, [](void** value) { refs.push_back(value); });
  EXPECT_EQ(refs.size(), 1u);

  kzHashInsert(t, "y", kzStringDup("y"));
  kzHashFree(t, qStringFree);
  EXPECT_EQ(KeyLedger::copies, KeyLedger::frees);
}

TEST(KzHash, MergeMovesEntriesAndReportsDisplacedValues) {
  KeyLedger::copies = KeyLedger::frees = 0;
  kzHashTable* a = kzHashCreate(5, kzSymStHash, kzHashStrEqu, KeyLedger::Copy, KeyLedger::Free);
  kzHashTable* b = kzHashCreate(7, kzSymStHash, kzHashStrEqu, KeyLedger::Copy, KeyLedger::Free);
  kzHashInsert(a, "one", V(1));
  kzHashInsert(a, "two", V(2));
  kzHashInsert(b, "two", V(20));
  kzHashInsert(b, "three", V(30));

  static std::vector<intptr_t> displaced;
  displaced.clear();
  auto note = [](void* v) { displaced.push_back(N(v)); };
  kzHashMerge(a, b, note);
  EXPECT_EQ(displaced, (std::vector<intptr_t>{2}));
  EXPECT_EQ(kzHashCount(b), 0);
  EXPECT_EQ(IntKeys(b).size(), 0u);
  EXPECT_EQ(kzHashCount(a), 3);
  EXPECT_EQ(kzHashLookup(a, "two"), V(20));
  EXPECT_EQ(kzHashLookup(a, "three"), V(30));

  // CopyInto leaves the source alone and stores copy(value).
  kzHashInsert(b, "one", V(100));
  kzHashInsert(b, "four", V(400));
  displaced.clear();
  kzHashCopyInto(a, b, [](void* v) { return V(N(v) + 1); }, note);
  EXPECT_EQ(displaced, (std::vector<intptr_t>{1}));
  EXPECT_EQ(kzHashLookup(a, "one"), V(101));
  EXPECT_EQ(kzHashLookup(a, "four"), V(401));
  EXPECT_EQ(kzHashCount(b), 2);
  EXPECT_EQ(kzHashLookup(b, "one"), V(100));

  kzHashFree(a, nullptr);
  kzHashFree(b, nullptr);
  EXPECT_EQ(KeyLedger::copies, KeyLedger::frees);
}

// Tables carve their entries from blocks of their own and reuse removed ones:
// two tables filled in turn past several blocks, emptied in part, cleared,
// merged and refilled keep every entry they should and no other.
TEST(KzHash, EntryStorageSurvivesRemovalClearAndMerge) {
  kzHashTable* a = IntTable(13);
  kzHashTable* b = IntTable(7);
  kzHashSetDynamic(a, 2.0, 2.0);
  constexpr intptr_t kN = 20000;
  for (intptr_t k = 1; k <= kN; ++k) {
    kzHashInsert(a, V(k), V(k + 1));
    kzHashInsert(b, V(-k), V(k));
  }
  for (intptr_t k = 1; k <= kN; k += 2) EXPECT_EQ(kzHashRemove(a, V(k)), V(k + 1));
  for (intptr_t k = kN + 1; k <= kN + kN / 2; ++k) kzHashInsert(a, V(k), V(k + 1));  // reused entries
  EXPECT_EQ(kzHashCount(a), kN);
  for (intptr_t k = 1; k <= kN + kN / 2; ++k) {
    EXPECT_EQ(kzHashLookup(a, V(k)), (k % 2 == 1 && k <= kN) ? nullptr : V(k + 1)) << k;
  }
  kzHashClear(a, nullptr);
  EXPECT_TRUE(IntKeys(a).empty());
  kzHashInsert(a, V(5), V(6));
  kzHashMerge(a, b, nullptr);
  EXPECT_EQ(kzHashCount(a), kN + 1);
  EXPECT_EQ(kzHashCount(b), 0);
  kzHashInsert(b, V(9), V(10));  // an emptied table fills again
  EXPECT_EQ(IntKeys(b), std::vector<intptr_t>{9});
  EXPECT_EQ(kzHashLookup(a, V(-kN)), V(kN));
  EXPECT_EQ(IntKeys(a).size(), static_cast<size_t>(kN + 1));
  kzHashFree(a, nullptr);
  kzHashFree(b, nullptr);
}

// ---- Arrays ----

TEST(KzHash, ToArrayInTableOrderOrSortedByKey) {
  kzHashTable* t = kzHashCreate(3, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  const char* keys[] = {"pear", "apple", "fig", "kiwi", "date"};
  for (const char* k : keys) kzHashInsert(t, k, const_cast<char*>(k));

  // kzNoOp: the order of a walk.
  std::vector<std::string> walk;
  kzHashForEach(
      t,
      [](void* v, void*, void* out, void*) {
        static_cast<std::vector<std::string>*>(out)->push_back(static_cast<char*>(v));
        return 1;
      },
      &walk, nullptr);
  void** plain = kzHashToArray(t, nullptr, kzNoOp);
  std::vector<std::string> got;
  for (void** p = plain; *p; ++p) got.push_back(static_cast<char*>(*p));
  EXPECT_EQ(got, walk);
  kzMemFree(plain);

  // Sorted by key, into a caller's array.
  void* into[6];
  std::memset(into, 0xab, sizeof into);
  auto byKey = [](const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  };
  EXPECT_EQ(kzHashToArray(t, into, byKey), into);
  got.clear();
  for (void** p = into; *p; ++p) got.push_back(static_cast<char*>(*p));
  EXPECT_EQ(got, (std::vector<std::string>{"apple", "date", "fig", "kiwi", "pear"}));

  // A comparison that contradicts itself still yields every value once.
  void** odd = kzHashToArray(t, nullptr, [](const void*, const void*) {
    static int calls = 0;
    return calls++ % 3 - 1;
  });
  int n = 0;
  while (odd[n]) ++n;
  EXPECT_EQ(n, 5);
  kzMemFree(odd);
  kzHashFree(t, nullptr);
}

// ---- Diagnostics ----

TEST(KzHash, DiagnosticsPrintBucketsKeysAndChainLengths) {
  kzHashTable* t = kzHashCreate(4, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  // "a" 97 -> 1, "e" 101 -> 1, "c" 99 -> 3
  kzHashInsert(t, "a", nullptr);
  kzHashInsert(t, "e", nullptr);
  kzHashInsert(t, "c", nullptr);
  auto stars = [](kzHashTable* x, int) { kzHashPrintStars(x); };
  auto keys = [](kzHashTable* x, int) { kzHashPrintKeys(x); };
  EXPECT_EQ(CaptureOutput(stars, t, 0), "\n1:\t**\n3:\t*\n");
  EXPECT_EQ(CaptureOutput(keys, t, 0), "\n1:\te a \n3:\tc \n");
  EXPECT_EQ(CaptureOutput(kzHashHistogram, t, 3), "0: 2\n1: 1\n2: 1\n3: 0\n");
  EXPECT_EQ(CaptureOutput(kzHashHistogram, t, 1), "0: 2\n1: 2\n");  // longer chains count as max

  kzHashTable* ints = IntTable(3);
  EXPECT_EQ(CaptureOutput(keys, ints, 0), "Only tables which use kzSymStHash are accepted.\n");
  kzHashFree(ints, nullptr);
  kzHashFree(t, nullptr);
}

// ---- Bad input ----

TEST(KzHash, NullTablesAndDegenerateBucketCountsAreHarmless) {
  EXPECT_EQ(kzHashInsert(nullptr, "k", V(1)), nullptr);
  EXPECT_EQ(kzHashLookup(nullptr, "k"), nullptr);
  EXPECT_EQ(kzHashRemove(nullptr, "k"), nullptr);
  EXPECT_EQ(kzHashCount(nullptr), 0);
  EXPECT_EQ(kzHashForEach(nullptr, nullptr, nullptr, nullptr), 1);
  kzHashFree(nullptr, nullptr);
  void** empty = kzHashToArray(nullptr, nullptr, kzNoOp);
  EXPECT_EQ(empty[0], nullptr);
  kzMemFree(empty);

  kzHashTable* t = IntTable(0);  // becomes one bucket
  EXPECT_EQ(t->bucketCount, 1);
  kzHashInsert(t, V(7), V(70));
  EXPECT_EQ(kzHashLookup(t, V(7)), V(70));
  kzHashSetDynamic(t, 0.0, 0.0);  // a zero growth factor still leaves a usable table
  EXPECT_GE(t->bucketCount, 1);
  EXPECT_EQ(kzHashLookup(t, V(7)), V(70));
  kzHashFree(t, nullptr);
}

}  // namespace
