// Tagged memory: raw layer with purges, plain and debug tagged allocation,
// reports, size classes and fixed-size lists. Each TEST needs a process of its
// own, so that the modes decided once from the environment are set per test.
#include "runtime/kzmem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem_internal.h"
#include "runtime/kznoop.h"
#include "support/fresh_process.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ---- A system allocator that records requests and can refuse them ----
struct Recorder {
  // Only granted requests are recorded, because each hook asks Refuse() first. A request that is
  // refused once and then retried leaves a single entry.
  std::vector<size_t> allocs;  // sizes asked of alloc/realloc; calloc records count * size
  // Counts each call that reaches the system's free, null included, so a test can tell that a null
  // was dropped before this layer.
  int frees = 0;
  int refuse = 0;  // refuse this many requests; -1 refuses all
};
// Global because the allocator hooks are plain functions without a user pointer.
Recorder g_rec;

// Decides one request. A positive count goes down by one per refusal until it reaches 0 and
// requests succeed again; -1 is never changed, so the refusal is permanent.
bool Refuse() {
  if (g_rec.refuse == 0) return false;
  if (g_rec.refuse > 0) --g_rec.refuse;
  return true;
}
void* RecAlloc(size_t n) {
  if (Refuse()) return nullptr;
  g_rec.allocs.push_back(n);
  return std::malloc(n);
}
void* RecCalloc(size_t c, size_t n) {
  if (Refuse()) return nullptr;
  g_rec.allocs.push_back(c * n);
  return std::calloc(c, n);
}
// A refusal leaves the old block untouched, as a failing realloc does, so the caller still owns it
// and can retry with the same pointer.
void* RecRealloc(void* p, size_t n) {
  if (Refuse()) return nullptr;
  g_rec.allocs.push_back(n);
  return std::realloc(p, n);
}
void RecFree(void* p) {
  ++g_rec.frees;
  std::free(p);
}
// Every hook ends in the matching malloc family routine, so blocks obtained before and after the
// recorder is installed can be freed through either path.
const kzmem::SystemAllocator kRecorder = {RecAlloc, RecCalloc, RecRealloc, RecFree};

// Starts from an empty record that refuses nothing. Tests set g_rec.refuse afterwards, once the
// blocks they need exist.
void UseRecorder() {
  g_rec = Recorder{};
  kzmem::SetSystemAllocator(&kRecorder);
}

// The size-class tests need the classes whatever the test run's environment
// says (the sanitizer run turns them off).
void SizeClassesOn() { os::UnsetEnv("KZ_MEMFLDISABLE"); }

// One letter per purge call, so the string shows both how often the purges ran and in which order.
std::string g_purge_log;
void PurgeA() { g_purge_log += 'A'; }
void PurgeB() { g_purge_log += 'B'; }
void PurgeNoisy() { std::fputs("purge\n", stderr); }
// Allocates from within a purge. While the system refuses everything, this request fails too,
// which raises the question of whether purges start again inside a purge.
void PurgeThatAllocates() {
  std::fputs("purge\n", stderr);
  kzMemAlloc(16, "Purge Scratch");
}

// The variable must be set before anything makes the library choose its mode, since later changes
// have no effect. The ASSERT leaves only this helper, not the calling test.
void DebugMode() {
  os::SetEnv("KZ_MEMDBG", "1");
  ASSERT_EQ(kzmem::kzMemDbgInit(), kzmem::kDebug);
}

// The line callback receives nothing but the text, so the lines are gathered in a global.
std::vector<std::string> g_lines;
void CollectLine(const char* line) { g_lines.emplace_back(line); }

// Returns a copy, so a test may keep one report while it asks for the next.
std::vector<std::string> Stats() {
  g_lines.clear();
  kzMemDbgStats(CollectLine);
  return g_lines;
}

// The stats line of a tag, or "" when the tag is not listed.
std::string TagLine(const std::vector<std::string>& lines, const std::string& tag) {
  // Tags are right-aligned in 20 columns: "Alpha" gets 15 blanks in front. The min() keeps the
  // unsigned subtraction from wrapping for tags over 20 characters, which get no padding. The
  // colon makes the whole tag match, not just its beginning.
  std::string prefix = std::string(20 - std::min<size_t>(20, tag.size()), ' ') + tag + ":";
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) return l;
  return "";
}

std::string Bar(int n) { return std::string(static_cast<size_t>(n), '*'); }

// The guard bytes expected on both sides of a debug block. Freshly allocated bytes are filled with
// the same sequence.
const unsigned char kPattern[8] = {0xf0, 0xa5, 0x5a, 0x0f, 0x83, 0x52, 0x3b, 0x6c};

}  // namespace

// ---- Raw layer ----

TEST(KzMemRaw, RetriesAfterPurgingNewestFirst) {
  FRESH_PROCESS_OR_RETURN();
  UseRecorder();
  kzMemAddPurge(PurgeA);
  kzMemAddPurge(PurgeB);
  kzMemAddPurge(nullptr);  // ignored

  g_rec.refuse = 2;  // fails, purge, fails, purge, succeeds
  void* p = kzMemRawAlloc(10);
  // PurgeB was added last and runs first, so one round logs "BA". Two refusals cost two full
  // rounds; the third attempt gets the memory.
  EXPECT_EQ(g_purge_log, "BABA");
  kzMemRawFree(p);

  g_purge_log.clear();
  g_rec.refuse = 1;
  p = kzMemRawCalloc(3, 4);
  EXPECT_EQ(g_purge_log, "BA");
  p = kzMemRawRealloc(p, 40);
  kzMemRawFree(p);

  kzMemRunPurges();
  // The log still holds the "BA" from the calloc, and the direct run adds one more round. This
  // also shows that the realloc in between, which was not refused, ran no purge.
  EXPECT_EQ(g_purge_log, "BABA");
}

TEST(KzMemRaw, ZeroSizesBecomeOneAndNullIsHandled) {
  FRESH_PROCESS_OR_RETURN();
  UseRecorder();
  void* a = kzMemRawAlloc(0);
  void* b = kzMemRawCalloc(0, 5);
  void* c = kzMemRawCalloc(7, 0);
  void* d = kzMemRawRealloc(nullptr, 0);  // an allocation
  d = kzMemRawRealloc(d, 0);              // never a release
  // Each zero factor is raised to one on its own: calloc(0, 5) asks for 1 x 5 = 5 bytes and
  // calloc(7, 0) for 7 x 1 = 7. The two reallocs of size 0 ask for 1 byte each.
  EXPECT_THAT(g_rec.allocs, ElementsAre(1u, 5u, 7u, 1u, 1u));
  int frees = g_rec.frees;
  kzMemRawFree(nullptr);
  EXPECT_EQ(g_rec.frees, frees);
  for (void* p : {a, b, c, d}) kzMemRawFree(p);
}

TEST(KzMemRawDeathTest, OutOfMemoryAfterTwoPurges) {
  FRESH_PROCESS_OR_RETURN();
  UseRecorder();
  kzMemAddPurge(PurgeNoisy);
  // Allocated before the refusals start, so that the realloc below has a real block to grow.
  void* block = kzMemAlloc(8, "t");
  g_rec.refuse = -1;
  // The statement runs in a child process, whose standard error is matched against the pattern.
  // That is why the purge prints instead of logging to a string, which the parent would not see.
  // The ^ rules out a third purge before the message.
  EXPECT_EXIT(kzMemAlloc(10, "t"), ::testing::ExitedWithCode(3), "^purge\npurge\nOut of memory\\.\n");
  EXPECT_EXIT(kzMemRealloc(block, 10, "t"), ::testing::ExitedWithCode(3),
              "^purge\npurge\nOut of memory\\.\n");
  kzMemFree(block);
}

TEST(KzMemRawDeathTest, PurgeThatCannotAllocateEndsAtOnce) {
  FRESH_PROCESS_OR_RETURN();
  UseRecorder();
  kzMemAddPurge(PurgeThatAllocates);
  g_rec.refuse = -1;
  // A single "purge" line is expected: the failing request inside the purge ends the process at
  // once. If it started another round of purges, the routine would call itself without end.
  EXPECT_EXIT(kzMemAlloc(10, "t"), ::testing::ExitedWithCode(3), "^purge\nOut of memory\\.\n");
}

// Requests no system can satisfy end as out of memory, never as a smaller block.
TEST(KzMemRawDeathTest, ImpossibleSizesAreOutOfMemory) {
  FRESH_PROCESS_OR_RETURN();
  EXPECT_EXIT(kzMemAlloc(-1, "t"), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
  EXPECT_EXIT(kzMemCalloc(-2, 8, "t"), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
  // The true product does not fit in size_t, so the multiplication has to be checked before the
  // system is asked.
  EXPECT_EXIT(kzMemRawCalloc(SIZE_MAX / 2, 4), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
  EXPECT_EXIT(kzMemFlAlloc(-8, "t"), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
}

// Debug blocks carry guards around the requested bytes. A huge size must not wrap round to a small
// one when that extra room is added.
TEST(KzMemRawDeathTest, ImpossibleSizesAreOutOfMemoryInDebugMode) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  EXPECT_EXIT(kzMemAlloc(-1, "t"), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
  // 65536 x 65536 is 2^32, which becomes 0 in 32-bit arithmetic. The request must fail and not
  // return a tiny block.
  EXPECT_EXIT(kzMemCalloc(65536, 65536, "t"), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
  void* p = kzMemAlloc(4, "t");
  EXPECT_EXIT(kzMemRealloc(p, -1, "t"), ::testing::ExitedWithCode(3), "Out of memory\\.\n");
  // The failing realloc happened in the child, so the parent's block is still live and must be
  // released here.
  kzMemFree(p);
}

TEST(KzMemRaw, PurgeListIsReleasedAtExit) {
  FRESH_PROCESS_OR_RETURN();
  os::SetEnv("KZ_MEMDBG", "1");  // exit clean-ups are recorded
  kzMemAddPurge(PurgeA);
  // The purge record is itself a tagged block of 16 bytes. The comparison stops after 30
  // characters, before the percentage, which depends on what else is live.
  EXPECT_EQ(TagLine(Stats(), "Purge Routine").substr(0, 30), "       Purge Routine:     16 (");
  kzRunExitHandlers();
  // With the list released by the exit handlers, running the purges must find nothing to call and
  // must not touch the freed record.
  kzMemRunPurges();
  EXPECT_EQ(g_purge_log, "");
  EXPECT_EQ(TagLine(Stats(), "Purge Routine"), "");
}

// ---- Plain tagged allocation ----

TEST(KzMemPlain, BlocksAreUsableAndReportsStaySilent) {
  FRESH_PROCESS_OR_RETURN();
  ASSERT_EQ(kzmem::kzMemDbgInit(), kzmem::kPlain);
  // A zero-size request still gives a block with room for one byte, which the next line writes.
  char* z = static_cast<char*>(kzMemAlloc(0, "Empty"));
  z[0] = 'x';
  auto* c = static_cast<unsigned char*>(kzMemCalloc(4, 8, "Zeroed"));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(c[i], 0);
  char* s = static_cast<char*>(kzMemRealloc(nullptr, 6, "Text"));
  std::memcpy(s, "hello", 6);
  s = static_cast<char*>(kzMemRealloc(s, 4000, "Text"));
  EXPECT_STREQ(s, "hello");
  kzMemFree(nullptr);

  // The reports need records that plain mode does not keep. They print nothing and visit nothing,
  // although the "Text" block is live at this point.
  testing::internal::CaptureStdout();
  kzMemDbgStatsPrint();
  kzMemDbgUnfreedStrings();
  kzMemDbgCheckAll();
  int visits = 0;
  kzMemDbgForEachTag("Text", [](void* n, void*) { ++*static_cast<int*>(n); }, &visits);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(visits, 0);
  for (void* p : {static_cast<void*>(z), static_cast<void*>(c), static_cast<void*>(s)}) kzMemFree(p);
}

// Both switches are set, and KZ_PURIFY wins over KZ_MEMDBG.
TEST(KzMemPlain, PurifyTurnsDebuggingOff) {
  FRESH_PROCESS_OR_RETURN();
  os::SetEnv("KZ_MEMDBG", "1");
  os::SetEnv("KZ_PURIFY", "1");
  EXPECT_EQ(kzmem::kzMemDbgInit(), kzmem::kPlain);
}

// ---- Debug tagged allocation ----

TEST(KzMemDebug, BlocksAreGuardedDirectlyBehindTheRequestedBytes) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  auto* p = static_cast<unsigned char*>(kzMemAlloc(5, "Guarded"));
  EXPECT_EQ(std::memcmp(p - 8, kPattern, 8), 0);
  // The tail guard starts at the requested size, not at a rounded one, so writing even one byte
  // past the 5 is noticed.
  EXPECT_EQ(std::memcmp(p + 5, kPattern, 8), 0);
  EXPECT_EQ(std::memcmp(p, kPattern, 5), 0);  // fresh bytes hold the pattern

  auto* z = static_cast<unsigned char*>(kzMemAlloc(0, "Guarded"));
  EXPECT_EQ(std::memcmp(z, kPattern, 8), 0);  // tail guard right after the head guard

  auto* c = static_cast<unsigned char*>(kzMemCalloc(3, 3, "Zeroed"));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], 0);
  // The zero fill covers exactly the 3 x 3 = 9 requested bytes and leaves the tail guard at offset
  // 9 intact.
  EXPECT_EQ(std::memcmp(c + 9, kPattern, 8), 0);

  std::memcpy(p, "abcde", 5);
  // Growing from 5 to 21 bytes keeps the old contents and places a new tail guard behind byte 20.
  p = static_cast<unsigned char*>(kzMemRealloc(p, 21, "Guarded"));
  EXPECT_EQ(std::memcmp(p, "abcde", 5), 0);
  EXPECT_EQ(std::memcmp(p + 21, kPattern, 8), 0);

  kzMemDbgCheckAll();  // all intact: returns
  kzMemFree(nullptr);  // ignored, as in plain mode
  for (void* b : {static_cast<void*>(p), static_cast<void*>(z), static_cast<void*>(c)}) kzMemFree(b);
}

// One way to damage a block and one call that must notice it. The detect lambdas capture nothing,
// which lets them be stored as plain function pointers.
struct ViolationCase {
  const char* name;
  int offset;  // byte written, relative to the caller's address
  void (*detect)(void* block);
  // Each guard is printed as two little-endian 32-bit words in hex without leading zeros: f0 a5 5a
  // 0f reads as f5aa5f0. Writing 'X' (0x58) over the first tail byte gives f5aa558; over the last
  // head byte it turns 6c3b5283 into 583b5283.
  const char* head;  // expected head words
  const char* tail;  // expected tail words
};

TEST(KzMemDebugDeathTest, BrokenGuardsEndWithTheDump) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  const ViolationCase cases[] = {
      {"free", 5, [](void* b) { kzMemFree(b); }, "f5aa5f0 6c3b5283", "f5aa558 6c3b5283"},
      {"realloc", 5, [](void* b) { kzMemRealloc(b, 50, "Other"); }, "f5aa5f0 6c3b5283",
       "f5aa558 6c3b5283"},
      {"check-all", 5, [](void*) { kzMemDbgCheckAll(); }, "f5aa5f0 6c3b5283", "f5aa558 6c3b5283"},
      {"head", -1, [](void* b) { kzMemFree(b); }, "f5aa5f0 583b5283", "f5aa5f0 6c3b5283"},
  };
  for (const ViolationCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* p = static_cast<unsigned char*>(kzMemAlloc(5, "Widget"));
    // The five bytes include a newline and a control character, which the dump shows as dots:
    // "hi..Z".
    std::memcpy(p, "hi\n\x01Z", 5);
    p[c.offset] = 'X';
    std::string dump = std::string("\nError:  memory violation for type Widget, size=5:\n") +
                       "    First 2 longs: " + c.head + " should be f5aa5f0 6c3b5283\n" +
                       "     Last 2 longs: " + c.tail + " should be f5aa5f0 6c3b5283\n" +
                       "    Ascii dump of first 75 bytes:\n    hi..Z";
    // Detection ends only the child. The parent's block keeps its broken guard and goes on to the
    // repair below.
    EXPECT_EXIT(c.detect(p), ::testing::ExitedWithCode(3), HasSubstr(dump));
    // Offset 5 held the first guard byte, 0xf0, and offset -1 the last one, 0x6c. Without the
    // repair the free below would end the test itself, as it checks the guards.
    p[c.offset] = c.offset < 0 ? 0x6c : 0xf0;  // mend it again
    kzMemFree(p);
  }
}

TEST(KzMemDebugDeathTest, DumpShowsAtMost75Bytes) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  auto* p = static_cast<char*>(kzMemAlloc(100, "Long"));
  std::memset(p, 'a', 100);
  // Overwrites the first tail guard byte, so that the free reports a violation and prints the
  // dump.
  p[100] = 0;
  EXPECT_EXIT(kzMemFree(p), ::testing::ExitedWithCode(3),
              AllOf(HasSubstr("size=100:\n"),
                    HasSubstr("dump of first 75 bytes:\n    " + std::string(75, 'a')),
                    Not(HasSubstr(std::string(76, 'a')))));
}

TEST(KzMemDebugDeathTest, UnallocatedAddressesEndTheProcess) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  auto* p = static_cast<char*>(kzMemAlloc(16, "Block"));
  void* foreign = std::malloc(16);
  // Builds the expected message for an address. The hex digits are upper case and have no 0x
  // prefix.
  auto expect = [](const void* a) {
    char text[80];
    std::snprintf(text, sizeof text, "Attempt to free unallocated space - %lX",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a)));
    return HasSubstr(text);
  };
  // An address inside a live block is rejected too: only the address that was handed out counts as
  // allocated.
  EXPECT_EXIT(kzMemFree(p + 8), ::testing::ExitedWithCode(3), expect(p + 8));
  EXPECT_EXIT(kzMemFree(foreign), ::testing::ExitedWithCode(3), expect(foreign));
  EXPECT_EXIT(kzMemRealloc(foreign, 8, "Block"), ::testing::ExitedWithCode(3), expect(foreign));
  EXPECT_EXIT(
      {
        kzMemFree(p);
        kzMemFree(p);
      },
      ::testing::ExitedWithCode(3), AllOf(HasSubstr("kzMem"), expect(p)));
  // The double free took place in a child, so here the block is still allocated and this is its
  // first release.
  kzMemFree(p);
  std::free(foreign);
}

TEST(KzMemDebug, StatsCountLiveBytesPerTag) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  void* a = kzMemAlloc(30, "Alpha");
  void* b = kzMemAlloc(70, "Beta");
  std::vector<std::string> lines = Stats();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Maximum memory usage=100, current memory usage=100");
  // While no more than 100 bytes are live, the bar has one star per byte.
  EXPECT_EQ(TagLine(lines, "Alpha"), "               Alpha:     30 (30%) " + Bar(30));
  EXPECT_EQ(TagLine(lines, "Beta"), "                Beta:     70 (70%) " + Bar(70));

  kzMemFree(b);
  void* n = kzMemAlloc(3, nullptr);
  lines = Stats();
  EXPECT_EQ(lines[0], "Maximum memory usage=100, current memory usage=33");
  // Percentages are cut, not rounded: 30 of 33 bytes is 90.9 and prints as 90. The bar still shows
  // 30 stars, one per byte.
  EXPECT_EQ(TagLine(lines, "Alpha"), "               Alpha:     30 (90%) " + Bar(30));
  EXPECT_EQ(TagLine(lines, "Beta"), "");  // no live bytes
  EXPECT_EQ(TagLine(lines, "(unknown)"), "           (unknown):      3 ( 9%) " + Bar(3));

  // Over 100 bytes the bar is the percentage, so it never exceeds 100 stars.
  void* g = kzMemAlloc(967, "Gamma");
  // The live bytes are now 30 + 3 + 967 = 1000, so the bars switch to percentages: 967 bytes give
  // 96 stars and Alpha's 30 bytes give 3.
  lines = Stats();
  EXPECT_EQ(lines[0], "Maximum memory usage=1000, current memory usage=1000");
  EXPECT_EQ(TagLine(lines, "Gamma"), "               Gamma:    967 (96%) " + Bar(96));
  EXPECT_EQ(TagLine(lines, "Alpha"), "               Alpha:     30 ( 3%) " + Bar(3));
  // The heading plus Alpha, (unknown) and Gamma; Beta has no live bytes and takes no line.
  EXPECT_EQ(lines.size(), 4u);

  // A long tag is printed whole.
  const char* long_tag = "AVeryLongTagNameBeyondTwentyChars";
  void* l = kzMemAlloc(1, long_tag);
  // The tag has 33 characters, beyond the 20 columns, so the line starts with it unpadded; the
  // colon and two blanks make 36.
  EXPECT_EQ(TagLine(Stats(), long_tag).substr(0, 36), std::string(long_tag) + ":  ");

  // The do-nothing routine (and null) mean standard output, one line each.
  std::string expected;
  for (const std::string& line : Stats()) expected += line + "\n";
  testing::internal::CaptureStdout();
  // The routine is recognised by its address and replaced by printing to standard output. If it
  // were simply called, the lines would be lost.
  kzMemDbgStats(reinterpret_cast<kzMemLineFn>(kzNoOp));
  kzMemDbgStatsPrint();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + expected);

  for (void* p : {a, n, g, l}) kzMemFree(p);
  lines = Stats();
  // The maximum is 1001, the 1000 bytes from before plus the one-byte block. It outlives the
  // blocks, so the heading is still printed with nothing live.
  EXPECT_EQ(lines, std::vector<std::string>{"Maximum memory usage=1001, current memory usage=0"});
}

// Not even the heading appears before the first allocation, unlike after everything has been
// freed.
TEST(KzMemDebug, StatsPrintNothingBeforeAnyBlock) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  EXPECT_TRUE(Stats().empty());
}

TEST(KzMemDebug, WatchedTagIsTraced) {
  FRESH_PROCESS_OR_RETURN();
  os::SetEnv("KZ_MEMWATCH", "Watched");
  DebugMode();
  os::SetEnv("KZ_MEMWATCH", "Changed");  // decided at the first call
  testing::internal::CaptureStdout();
  void* w1 = kzMemAlloc(12, "Watched");
  void* o1 = kzMemAlloc(4, "Other");
  void* w2 = kzMemCalloc(2, 3, "Watched");
  w1 = kzMemRealloc(w1, 20, "Watched");
  o1 = kzMemRealloc(o1, 8, "Watched");  // into the watched tag
  w2 = kzMemRealloc(w2, 6, "Other");    // out of it
  kzMemFree(w1);
  kzMemFree(w2);
  // The bracketed number is a serial given to blocks of the watched tag, with 0 for other tags. A
  // realloc takes a new serial, as in [1] to [3]. It is traced if either its old or its new tag is
  // watched. The allocation of o1 and the free of w2, which by then is "Other", leave no line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kzMemWATCH: malloc, 12 [1] bytes\n"
            "kzMemWATCH: calloc, 6 [2] bytes\n"
            "kzMemWATCH: realloc, 12 [1] to 20 [3] bytes\n"
            "kzMemWATCH: realloc, 4 [0] to 8 [4] bytes\n"
            "kzMemWATCH: realloc, 6 [2] to 6 [0] bytes\n"
            "kzMemWATCH: free, 20 [3] bytes\n");

  // Gets serial 5. The block in o1 moved into the watched tag as number 4 and is still live, so
  // both are listed as unfreed.
  void* w5 = kzMemAlloc(1, "Watched");
  std::vector<std::string> lines = Stats();
  ASSERT_GE(lines.size(), 3u);
  std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail[0], "kzMemWATCH: unfreed");
  // The order in which live blocks are listed is left open.
  EXPECT_THAT((std::vector<std::string>{tail[1], tail[2]}),
              ::testing::UnorderedElementsAre("[4]", "[5]"));
  kzMemFree(o1);
  kzMemFree(w5);
  // Printed even when nothing is live any more.
  EXPECT_EQ(Stats().back(), "kzMemWATCH: unfreed");
}

TEST(KzMemDebug, UnfreedStringsAreListedInLinesBelow80) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  testing::internal::CaptureStdout();
  kzMemDbgUnfreedStrings();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");

  std::vector<std::string> texts;
  std::vector<char*> blocks;
  for (char c = 'a'; c < 'f'; ++c) {
    texts.push_back(std::string(30, c));
    // 30 characters and the terminator fill the block exactly.
    blocks.push_back(static_cast<char*>(kzMemAlloc(31, "kzString")));
    std::memcpy(blocks.back(), texts.back().c_str(), 31);
  }
  // A string block without its terminator shows only its own bytes.
  char* raw = static_cast<char*>(kzMemAlloc(3, "kzString"));
  std::memcpy(raw, "xyz", 3);
  void* other = kzMemAlloc(10, "NotAString");
  std::memcpy(other, "secret!!!", 10);

  testing::internal::CaptureStdout();
  kzMemDbgUnfreedStrings();
  std::string out = testing::internal::GetCapturedStdout();
  // The heading is 19 characters long including its newlines; what follows it is the list of
  // words.
  ASSERT_EQ(out.compare(0, 19, "\n\nUnfreed strings:\n"), 0) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos);
  std::string body = out.substr(19);
  ASSERT_EQ(body.back(), '\n');
  // Words of 31 characters (text and blank): two fit a line, a third would
  // reach 80; the short one joins any line.
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(body.substr(start, end - start));
  // Each word is followed by one blank and no text contains one, so counting blanks counts words:
  // five long ones and "xyz".
  size_t words = 0;
  for (const std::string& l : lines) {
    EXPECT_LT(l.size(), 80u) << l;
    EXPECT_EQ(l.back(), ' ');
    words += static_cast<size_t>(std::count(l.begin(), l.end(), ' '));
  }
  EXPECT_EQ(words, 6u);
  // Five long words at two to a line need three lines, and "xyz" fits on one of them.
  EXPECT_EQ(lines.size(), 3u);
  for (const std::string& t : texts) EXPECT_NE(body.find(t + " "), std::string::npos);
  EXPECT_NE(body.find("xyz "), std::string::npos);
  for (char* b : blocks) kzMemFree(b);
  kzMemFree(raw);
  kzMemFree(other);
}

TEST(KzMemDebug, ForEachTagVisitsLiveBlocksAndSurvivesFrees) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  std::vector<void*> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(kzMemAlloc(8, "Node"));
  void* other = kzMemAlloc(8, "Other");

  std::vector<void*> seen;
  kzMemDbgForEachTag("Node", [](void* u, void* b) { static_cast<std::vector<void*>*>(u)->push_back(b); },
                     &seen);
  // Only the set of visited blocks is fixed, not their order.
  EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(nodes));

  // The first visit frees every node; no freed block is visited afterwards.
  struct FreeAll {
    std::vector<void*>* nodes;
    int calls = 0;
  } state{&nodes};
  // The callback frees the block it is given and all others with the tag. The walk therefore must
  // not rely on a record it read before the call, neither the current one nor the next.
  kzMemDbgForEachTag(
      "Node",
      [](void* u, void*) {
        auto* s = static_cast<FreeAll*>(u);
        ++s->calls;
        for (void* n : *s->nodes) kzMemFree(n);
        // Emptying the vector keeps an unexpected second visit from freeing the nodes twice, so
        // such a visit shows up in the call count instead.
        s->nodes->clear();
      },
      &state);
  EXPECT_EQ(state.calls, 1);
  kzMemFree(other);
}

// ---- Size classes ----

TEST(KzMemFl, SizesShareTheirClassAndCarveContiguously) {
  FRESH_PROCESS_OR_RETURN();
  SizeClassesOn();
  UseRecorder();
  // Sizes 0, 1 and 8 share the smallest class. The free is given the size so that it can find the
  // class again, and any size of the same class will do.
  void* one = kzMemFlAlloc(1, "t");
  kzMemFlFree(one, 1);
  EXPECT_EQ(kzMemFlAlloc(8, "t"), one);
  kzMemFlFree(one, 8);
  EXPECT_EQ(kzMemFlAlloc(0, "t"), one);  // 0 counts as 8

  auto* a = static_cast<char*>(kzMemFlAlloc(17, "t"));
  auto* b = static_cast<char*>(kzMemFlAlloc(24, "t"));
  // 17 is rounded up to 24, so the neighbour carved next lies 24 bytes on.
  EXPECT_EQ(b, a + 24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  auto* big = static_cast<char*>(kzMemFlAlloc(160, "t"));
  // Different classes are carved from the same block. 160 is the largest size still carved.
  EXPECT_EQ(big, b + 24);
  kzMemFlFree(a, 17);
  kzMemFlFree(b, 24);
  EXPECT_EQ(kzMemFlAlloc(20, "t"), b);  // newest first
  EXPECT_EQ(kzMemFlAlloc(21, "t"), a);

  size_t before = g_rec.allocs.size();
  // One byte over the limit goes straight to the system, rounded up to a multiple of 8: 161
  // becomes 168. Its free goes straight back as well.
  void* over = kzMemFlAlloc(161, "t");
  ASSERT_EQ(g_rec.allocs.size(), before + 1);
  EXPECT_EQ(g_rec.allocs.back(), 168u);
  int frees = g_rec.frees;
  kzMemFlFree(over, 161);
  EXPECT_EQ(g_rec.frees, frees + 1);
  kzMemFlFree(nullptr, 8);  // ignored
}

// Freed pieces wait on a stack of pointers; past its limit they go to the
// class list in their first word. Either way every freed piece comes back
// before anything new is carved.
TEST(KzMemFl, ManyFreedPiecesAllComeBack) {
  FRESH_PROCESS_OR_RETURN();
  SizeClassesOn();
  UseRecorder();
  constexpr int kPieces = 70000;  // more than the stack holds
  std::vector<void*> pieces;
  for (int i = 0; i < kPieces; ++i) pieces.push_back(kzMemFlAlloc(24, "t"));
  for (void* p : pieces) kzMemFlFree(p, 24);
  // Taken after the frees, so anything allocated while putting the pieces aside is not counted.
  const size_t allocs = g_rec.allocs.size();
  std::vector<void*> again;
  for (int i = 0; i < kPieces; ++i) again.push_back(kzMemFlAlloc(24, "t"));
  EXPECT_EQ(g_rec.allocs.size(), allocs);  // no new block
  // Pieces may come back in another order than they were freed, so both lists are sorted and
  // compared as sets. A lost or doubled piece would make them differ.
  std::sort(pieces.begin(), pieces.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, pieces);
  EXPECT_NE(kzMemFlAlloc(24, "t"), nullptr);  // then new ones are carved
}

TEST(KzMemFl, LeftoverOfABlockJoinsItsClass) {
  FRESH_PROCESS_OR_RETURN();
  SizeClassesOn();
  // Must be set before the first small allocation, because the block size is read once.
  os::SetEnv("KZ_BLOCKSIZE", "168");
  UseRecorder();
  auto* first = static_cast<char*>(kzMemFlAlloc(120, "t"));  // 48 left
  auto* second = static_cast<char*>(kzMemFlAlloc(64, "t"));  // needs a new block
  EXPECT_NE(second, first + 120);
  // The 168 - 120 = 48 bytes left were too few for 64. They were put in the class for 48 when the
  // new block was opened, so this request is served from the old block.
  EXPECT_EQ(kzMemFlAlloc(48, "t"), first + 120);
  // 64 + 104 = 168 uses up the second block exactly.
  EXPECT_EQ(kzMemFlAlloc(104, "t"), second + 64);  // the new block is full now
}

// The block size is bounded so that every piece lies inside its block.
TEST(KzMemFlDeathTest, BlockSizeFromTheEnvironment) {
  FRESH_PROCESS_OR_RETURN();
  struct Case {
    const char* value;  // null: unset
    size_t block;
  };
  // Text that is not a number gives the default of 32000. Numbers below 160, negative ones
  // included, are raised to 160 so that the largest piece fits, and others are rounded up to a
  // multiple of 8: 163 becomes 168.
  const Case cases[] = {{nullptr, 32000}, {"4096", 4096}, {"abc", 32000}, {"100", 160},
                        {"163", 168},     {"-5", 160},    {"0", 160}};
  SizeClassesOn();
  // The child compares the sizes itself and reports by exit code, since its recorder is not
  // visible to the parent. The system is asked for 8 bytes more than the block size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // A child process of its own: the size is read once.
    EXPECT_EXIT(
        {
          if (c.value) os::SetEnv("KZ_BLOCKSIZE", c.value);
          UseRecorder();
          kzMemFlAlloc(160, "t");
          size_t carved = g_rec.allocs.empty() ? 0 : g_rec.allocs.back();
          std::fprintf(stderr, "carved %zu\n", carved);
          os::ExitProcess(carved == 8 + c.block ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(KzMemFl, OffUnderMemoryDebuggingSoEveryPieceIsGuarded) {
  FRESH_PROCESS_OR_RETURN();
  DebugMode();
  void* small = kzMemFlAlloc(1, "Small");
  void* over = kzMemFlAlloc(161, "Over");
  kzMemFlList* list = kzMemFlListNew(12, "Rec");
  void* rec = kzMemFlListAlloc(list);
  std::vector<std::string> lines = Stats();
  // Sizes are rounded before the request is passed on, so 1 byte is listed as 8 and 161 as 168.
  // The list's pieces keep their exact 12.
  EXPECT_EQ(TagLine(lines, "Small").substr(0, 28), "               Small:      8");
  EXPECT_EQ(TagLine(lines, "Over").substr(0, 28), "                Over:    168");
  EXPECT_EQ(TagLine(lines, "Rec").substr(0, 28), "                 Rec:     12");
  // The list's own storage is tagged memory too, under this tag, and must be gone after the
  // destroy.
  EXPECT_NE(TagLine(lines, "kzFreelist"), "");
  kzMemFlListFree(list, rec);  // straight back: the guards are checked
  kzMemFlListDestroy(list);
  kzMemFlFree(small, 1);
  kzMemFlFree(over, 161);
  lines = Stats();
  for (const char* tag : {"Small", "Over", "Rec", "kzFreelist"}) EXPECT_EQ(TagLine(lines, tag), "") << tag;
}

TEST(KzMemFl, DisableSwitchTurnsClassesOff) {
  FRESH_PROCESS_OR_RETURN();
  os::SetEnv("KZ_MEMFLDISABLE", "1");
  UseRecorder();
  void* p = kzMemFlAlloc(10, "t");
  // The size is still rounded, 10 to 16, but the request goes to the system alone instead of
  // opening a block to carve.
  EXPECT_THAT(g_rec.allocs, ElementsAre(16u));
  int frees = g_rec.frees;
  kzMemFlFree(p, 10);
  EXPECT_EQ(g_rec.frees, frees + 1);
}

TEST(KzMemFl, FixedSizeListsReuseTheirPieces) {
  FRESH_PROCESS_OR_RETURN();
  SizeClassesOn();
  UseRecorder();
  kzMemFlList* odd = kzMemFlListNew(12, "Odd");
  // The list reports the size it was asked for, although its pieces take up 16 bytes.
  EXPECT_EQ(odd->size, 12);
  EXPECT_STREQ(odd->tag, "Odd");
  auto* a = static_cast<char*>(kzMemFlListAlloc(odd));
  auto* b = static_cast<char*>(kzMemFlListAlloc(odd));
  EXPECT_EQ(b, a + 16);  // carved whole multiples of 8, so neighbours stay aligned
  kzMemFlListFree(odd, a);
  EXPECT_EQ(kzMemFlListAlloc(odd), a);
  kzMemFlListFree(odd, a);
  kzMemFlListFree(odd, b);
  kzMemFlListDestroy(odd);  // both pieces go to class 16
  void* x = kzMemFlAlloc(16, "t");
  void* y = kzMemFlAlloc(16, "t");
  // Which piece comes out first is not fixed, only that both are reused.
  EXPECT_THAT((std::vector<void*>{x, y}), ::testing::UnorderedElementsAre(a, b));

  kzMemFlList* big = kzMemFlListNew(200, "Big");
  size_t before = g_rec.allocs.size();
  void* p = kzMemFlListAlloc(big);
  ASSERT_EQ(g_rec.allocs.size(), before + 1);
  // 200 is above the class limit, so each piece is a system block of its own.
  EXPECT_EQ(g_rec.allocs.back(), 200u);
  kzMemFlListFree(big, p);
  // A freed big piece waits on the list for reuse and returns to the system only when the list is
  // destroyed.
  EXPECT_EQ(kzMemFlListAlloc(big), p);
  kzMemFlListFree(big, p);
  int frees = g_rec.frees;
  kzMemFlListDestroy(big);  // the big piece and the tag copy go back to the system
  EXPECT_EQ(g_rec.frees, frees + 2);

  // A null list is accepted by both calls, and allocating from it gives null.
  kzMemFlListDestroy(nullptr);
  EXPECT_EQ(kzMemFlListAlloc(nullptr), nullptr);
}

// After the shutdown at exit, carved pieces are never handed to the system's
// free (the sanitizer would catch a bad free), and new pieces come from it.
TEST(KzMemFl, ShutdownKeepsCarvedPiecesAwayFromFree) {
  FRESH_PROCESS_OR_RETURN();
  SizeClassesOn();
  UseRecorder();
  void* carved = kzMemFlAlloc(32, "t");
  kzMemFlList* list = kzMemFlListNew(40, "L");
  void* listed = kzMemFlListAlloc(list);
  kzMemFlListFree(list, listed);
  kzmem::kzMemFlShutdown();
  int frees = g_rec.frees;
  kzMemFlFree(carved, 32);
  kzMemFlListDestroy(list);  // its record and piece are carved; its tag copy is not
  // The one system free is that of the tag copy. The 32-byte piece, the list's record and its
  // 40-byte piece lie inside blocks, and passing such an address to free would be an error.
  EXPECT_EQ(g_rec.frees, frees + 1);

  size_t before = g_rec.allocs.size();
  void* later = kzMemFlAlloc(32, "t");
  ASSERT_EQ(g_rec.allocs.size(), before + 1);
  // No new block is opened after the shutdown: the request is for exactly 32 bytes.
  EXPECT_EQ(g_rec.allocs.back(), 32u);
  kzMemFlFree(later, 32);
  // This piece has the same size as the carved one, yet it does go back to the system. After the
  // shutdown the free must therefore tell the two apart by more than their size.
  EXPECT_EQ(g_rec.frees, frees + 2);
}
