// Exit clean-ups: recording switch, identity, order, cancellation, exit path,
// banner and version line. Each TEST needs a process of its own (the
// recording switch is decided once per process).
#include "runtime/kzexit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzmem.h"
#include "support/fresh_process.h"

namespace {

// The callbacks append their letter and their data text here, so one string shows which of them
// ran, in what order and with which data: "B1A1C1" is LogB, LogA, LogC, each with kOne.
std::string g_log;

void LogA(void* data) { g_log += "A" + std::string(data ? static_cast<const char*>(data) : ""); }
void LogB(void* data) { g_log += "B" + std::string(data ? static_cast<const char*>(data) : ""); }
void LogC(void* data) { g_log += "C" + std::string(data ? static_cast<const char*>(data) : ""); }
void LogN() { g_log += "N"; }

// Call it before the first kzOnExit of the process, which decides the switch. The variable not
// wanted is removed rather than left alone, so a value inherited from the environment cannot turn
// recording on.
void RecordModes(bool memdbg, bool purify) {
  memdbg ? os::SetEnv("KZ_MEMDBG", "1") : os::UnsetEnv("KZ_MEMDBG");
  purify ? os::SetEnv("KZ_PURIFY", "1") : os::UnsetEnv("KZ_PURIFY");
  g_log.clear();
}

char kOne[] = "1";
char kTwo[] = "2";

TEST(KzExit, NothingIsRecordedWithoutMemoryDebugging) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(false, false);
  kzOnExit(LogA, kOne);
  kzOnExitNoArg(LogN);
  kzOnExitSetOrder(LogA, 5);
  // The switch was decided by the first call: setting it later changes nothing.
  os::SetEnv("KZ_MEMDBG", "1");
  kzOnExit(LogB, kOne);
  kzRunExitHandlers();
  EXPECT_EQ(g_log, "");
}

class KzExitRecording : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter is the name of the one variable to set; the other is removed, so each instance
  // shows that its variable is enough by itself.
  void SetUp() override {
    RecordModes(std::strcmp(GetParam(), "KZ_MEMDBG") == 0, std::strcmp(GetParam(), "KZ_PURIFY") == 0);
  }
};

TEST_P(KzExitRecording, RunsByRisingOrderThenForgets) {
  FRESH_PROCESS_OR_RETURN();
  kzOnExit(LogA, kOne);
  kzOnExit(LogC, kOne);
  kzOnExit(LogB, kOne);
  // LogB keeps the default order, which must lie below 85. The calls came in as A, C, B, so
  // neither that sequence nor its reverse could produce the expected B, A, C.
  kzOnExitSetOrder(LogA, 85);
  kzOnExitSetOrder(LogC, 90);
  kzRunExitHandlers();
  EXPECT_EQ(g_log, "B1A1C1");
  g_log.clear();
  kzRunExitHandlers();
  EXPECT_EQ(g_log, "");
}

INSTANTIATE_TEST_SUITE_P(EitherVariable, KzExitRecording,
                         ::testing::Values("KZ_MEMDBG", "KZ_PURIFY"));

TEST(KzExit, SameCallbackAndDataIsOneRegistration) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  kzOnExit(LogA, kOne);
  kzOnExit(LogA, kOne);
  kzOnExit(LogA, kTwo);  // other data: a registration of its own
  kzOnExitNoArg(LogN);
  kzOnExitNoArg(LogN);
  kzRunExitHandlers();
  // The sequence within one order is left open, so the characters are sorted: A1, A2 and N in any
  // sequence give "12AAN". A repeated registration would add characters.
  std::string log = g_log;
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, "12AAN");
}

TEST(KzExit, OrderAppliesToEveryRegistrationOfTheCallback) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  kzOnExit(LogA, kOne);
  kzOnExit(LogA, kTwo);
  kzOnExit(LogB, kOne);
  kzOnExitNoArg(LogN);
  // LogB stays at the default order, which therefore lies between -1 and 1. One call moves both
  // LogA registrations, while their sequence among themselves stays open.
  kzOnExitSetOrder(LogA, -1);
  kzOnExitSetOrder(LogN, 1);
  kzRunExitHandlers();
  ASSERT_EQ(g_log.size(), 7u);
  std::string first = g_log.substr(0, 4);
  EXPECT_TRUE(first == "A1A2" || first == "A2A1") << g_log;
  EXPECT_EQ(g_log.substr(4), "B1N");
}

TEST(KzExit, CancelRemovesOnlyTheMatchingRegistration) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  kzOnExit(LogA, kOne);
  kzOnExit(LogA, kTwo);
  kzOnExitNoArg(LogN);
  kzOnExitCancel(LogA, kOne);
  kzOnExitCancel(LogB, kOne);  // never registered
  kzOnExitCancelNoArg(LogN);
  kzRunExitHandlers();
  EXPECT_EQ(g_log, "A2");
}

// A clean-up may cancel one that has not run yet, and may register new ones,
// which wait for the next run.
void CancelB(void*) {
  g_log += "X";
  kzOnExitCancel(LogB, kOne);
  kzOnExit(LogC, kTwo);
}

TEST(KzExit, CleanUpsMayCancelAndRegisterWhileRunning) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  kzOnExit(LogB, kOne);
  kzOnExit(CancelB, nullptr);
  // Order -5 puts CancelB ahead of LogB, which must still be pending when it is cancelled.
  kzOnExitSetOrder(CancelB, -5);
  kzRunExitHandlers();
  // B is missing because it was cancelled, and C because it was registered during this run; the
  // second run then yields C2 without another X.
  EXPECT_EQ(g_log, "X");
  g_log.clear();
  kzRunExitHandlers();
  EXPECT_EQ(g_log, "C2");
}

int LiveBlocks(const char* tag) {
  int n = 0;
  kzMemDbgForEachTag(
      tag, [](void* user, void*) { ++*static_cast<int*>(user); }, &n);
  return n;
}

void BeforeFree(void*) { g_log += LiveBlocks("exit-test") == 1 ? "before " : "gone? "; }
void AfterFree(void*) { g_log += LiveBlocks("exit-test") == 0 ? "after" : "live?"; }

TEST(KzExit, PlainMemoryIsReleasedAtOrderNinety) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  // kzMemFree gets no order here. The probes at 89 and 91 find the block live and gone, which
  // places its own default between them, at 90.
  kzOnExit(kzMemFree, kzMemAlloc(16, "exit-test"));
  kzOnExit(BeforeFree, nullptr);
  kzOnExit(AfterFree, nullptr);
  kzOnExitSetOrder(BeforeFree, 89);
  kzOnExitSetOrder(AfterFree, 91);
  kzRunExitHandlers();
  EXPECT_EQ(g_log, "before after");
}

void Raises(void*) { kzErrRaiseText(kzErrClassFailed, "test", kzSevError, "clean-up failed"); }

TEST(KzExit, ARaisingCleanUpEndsTheRunCleanly) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  kzOnExit(Raises, nullptr);
  kzOnExitSetOrder(Raises, -1);
  kzOnExit(LogA, kOne);
  // False means an error was raised and swallowed. Raises runs first, at -1, so LogA is not
  // reached.
  EXPECT_FALSE(kzErrTrySwallow(KZ_ERR_ALL, [] { kzRunExitHandlers(); }));
  EXPECT_EQ(g_log, "");
  kzOnExit(LogB, kOne);  // a later run starts afresh
  kzRunExitHandlers();
  // A1 is missing: what the broken-off run left behind was dropped, not saved for this one.
  EXPECT_EQ(g_log, "B1");
}

// These write to stderr, which a death test compares; g_log would be changed in the child process
// and be lost to the parent.
void SayA(void*) { std::fputs("[A]", stderr); }
void SayB() { std::fputs("[B]", stderr); }
void SayC(void*) { std::fputs("[C]", stderr); }

TEST(KzExitDeathTest, ExitRunsCleanUpsInOrderAndEndsWithTheStatus) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  kzOnExit(SayA, nullptr);
  kzOnExitNoArg(SayB);
  kzOnExit(SayC, nullptr);
  kzOnExitSetOrder(SayA, 85);
  kzOnExitSetOrder(SayC, 90);
  // Each EXPECT_EXIT runs in a child process, so the parent keeps its registrations and the second
  // check finds all three again. SayB at the default order comes before 85 and 90.
  EXPECT_EXIT(kzExit(7), ::testing::ExitedWithCode(7), "\\[B\\]\\[A\\]\\[C\\]");
  EXPECT_EXIT(kzExitQuiet(), ::testing::ExitedWithCode(0), "\\[B\\]\\[A\\]\\[C\\]");
}

TEST(KzExitDeathTest, ExitWithoutRecordingRunsNothing) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(false, false);
  kzOnExit(SayA, nullptr);
  EXPECT_EXIT(kzExit(3), ::testing::ExitedWithCode(3), "^$");
}

TEST(KzExitDeathTest, ExitChecksTheGuardsAfterTheCleanUps) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  char* block = static_cast<char*>(kzMemAlloc(5, "overrun"));
  kzOnExitNoArg(SayB);
  block[5] = 'x';  // one byte past the end: caught by the final check
  // The status asked for is 0, but the failed check turns it into 3. [B] ahead of the message
  // shows that the clean-ups ran first.
  EXPECT_EXIT(kzExit(0), ::testing::ExitedWithCode(3),
              "\\[B\\](.|\n)*memory violation for type overrun, size=5");
}

// The banner of this test's build date moved by a number of days.
std::string BannerOnDay(int shift) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* d = __DATE__;  // "Mmm dd yyyy"
  std::tm when{};
  // The offset of the name divided by 3 gives the month counted from 0: "Mar" is at 6, so 2.
  when.tm_mon = static_cast<int>((std::strstr(kMonths, std::string(d, 3).c_str()) - kMonths) / 3);
  // May be 0 or 32 here; timegm carries it into the neighbouring month or year, and works in UTC,
  // so no clock change can shift the day.
  when.tm_mday = std::atoi(d + 4) + shift;
  when.tm_year = std::atoi(d + 7) - 1900;
  const std::time_t t = ::timegm(&when);
  ::gmtime_r(&t, &when);
  char text[32];
  std::snprintf(text, sizeof text, "Quorlan 2007.2 (%02d%.3s%02d)", when.tm_mday, kMonths + 3 * when.tm_mon,
                when.tm_year % 100);
  return text;
}

// The library and this test compile apart: a build across midnight gives
// them dates a day apart, which is still the build's date.
std::string ExpectedBanner() {
  char out[KZ_BANNER_MAX];
  kzBanner(out, sizeof out);
  for (const int shift : {0, -1, 1})
    if (BannerOnDay(shift) == out) return out;
  return BannerOnDay(0);
}

TEST(KzBanner, NamesProductReleaseAndBuildDate) {
  FRESH_PROCESS_OR_RETURN();
  char out[KZ_BANNER_MAX];
  kzBanner(out, sizeof out);
  EXPECT_EQ(out, ExpectedBanner());
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      out, "Quorlan 2007\\.2 \\([0-9][0-9][A-Z][a-z][a-z][0-9][0-9]\\)"));
  char tiny[8];
  kzBanner(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "Quorlan");
}

TEST(KzBanner, VersionLineIsTruncatedToTheBufferAndKeepsCopies) {
  FRESH_PROCESS_OR_RETURN();
  char program[] = "editor";
  char out[128];
  const char* kept = kzVersionLine(out, sizeof out, program, "3.1");
  EXPECT_EQ(out, "editor - V3.1; " + ExpectedBanner());
  ASSERT_NE(kept, program);
  std::strcpy(program, "xxxxxx");
  EXPECT_STREQ(kept, "editor");

  // Nine characters and the NUL fit. Only the line is cut, not the returned name.
  char small[10];
  kept = kzVersionLine(small, sizeof small, "viewer", "2");
  EXPECT_STREQ(small, "viewer - ");
  EXPECT_STREQ(kept, "viewer");
}

TEST(KzBanner, VersionPrintIsSilentWithoutAConsole) {
  FRESH_PROCESS_OR_RETURN();
  ::testing::internal::CaptureStdout();  // standard output is then a file
  kzVersionPrint("editor", "3.1");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(KzBanner, KeptCopiesAreReplacedAndFreedByTheCleanUps) {
  FRESH_PROCESS_OR_RETURN();
  RecordModes(true, false);
  char out[KZ_BANNER_MAX];
  kzVersionLine(out, sizeof out, "a", "1");
  kzVersionLine(out, sizeof out, "b", "2");
  EXPECT_EQ(LiveBlocks("kzString"), 2);
  kzRunExitHandlers();
  EXPECT_EQ(LiveBlocks("kzString"), 0);
  // Afresh after the clean-ups; the kept name may be handed back in.
  const char* kept = kzVersionLine(out, sizeof out, "c", "3");
  // The name passed in is the copy kept by the last call, so it has to be read before that copy is
  // freed.
  kept = kzVersionLine(out, sizeof out, kept, "4");
  EXPECT_STREQ(kept, "c");
  EXPECT_STREQ(out, ("c - V4; " + ExpectedBanner()).c_str());
  kzRunExitHandlers();
  EXPECT_EQ(LiveBlocks("kzString"), 0);
}

}  // namespace
