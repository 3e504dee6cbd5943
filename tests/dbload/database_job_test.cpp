// The host's database job (store the sample project, load every sheet back)
// as users' machines run it: it leaves no side file of SQLite's behind, a
// disk that fills up under it is a reported failure of the store, never a
// signal, memory that runs out is named, a sheet whose text reading cut is
// not stored, and a load back that fails after the commit says the design
// was stored.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sheetfiles/checker/sample_fixture.h"
#include "sheetfiles/sheet_fixture.h"
#include "support/child_process.h"
#include "support/db_peer.h"
#include "support/design_file.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

class DatabaseJob : public sheet_test::SampleProject {};

using test_support::FirstValue;
using test_support::QuietStore;
using test_support::StoreProject;

TEST_F(DatabaseJob, LeavesNoSqliteSideFilesBehind) {
  const std::string path = temp_ + "/sample.db";
  const lintara_host::ProjectScope scope(temp_ + "/sample");
  ASSERT_EQ(scope.Status(), 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "made" : "stored again");
    const lintara_host::RoundTripSummary summary = lintara_host::StoreAndLoadBack(path);
    EXPECT_EQ(summary.failure, "");
    EXPECT_TRUE(summary.stored);
    EXPECT_FALSE(summary.sheets.empty());
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(path + side)) << side;
  }
}

// Another client takes the design between the store's commit and its load
// back, and keeps it past the lock time-out: the job tells the design was
// stored, and why its load back failed (naming the holder), with status 1.
TEST_F(DatabaseJob, ALoadBackThatFailsAfterTheCommitSaysTheDesignWasStored) {
  const std::string path = temp_ + "/sample.db";
  const lintara_host::ProjectScope scope(temp_ + "/sample");
  ASSERT_EQ(scope.Status(), 0);
  testing::internal::CaptureStdout();
  lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(path);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(summary.stored) << summary.failure;
  test_support::DbPeer other({"serve", path});
  ASSERT_EQ(other.Ask("open"), "ok");
  ASSERT_EQ(other.Ask("lock snapshot"), "ok");
  ::setenv("QRL_PELLAN_STORE_RETRIES", "50", 1);
  lintara_host::LoadBackFromDatabase(path, summary);
  ::unsetenv("QRL_PELLAN_STORE_RETRIES");
  lintara_host::LoadFromFiles(summary);
  EXPECT_EQ(summary.failure, "");
  EXPECT_NE(summary.loadBackFailure.find("(process " + std::to_string(other.Pid()) + ")"), std::string::npos)
      << summary.loadBackFailure;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = lintara_host::ReportRoundTrip(summary);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("lintara: the design was stored; loading it back failed: "), std::string::npos) << err;
  EXPECT_EQ(out.find("not every sheet stored"), std::string::npos) << out;
  EXPECT_NE(out.find(" stored, 0 sheets loaded back"), std::string::npos) << out;
}

// With 64 KB, 200 KB (room for the database, not for its lock file) or 1 MB
// left, the job ends with its report (stored, or the failure the store
// met) in a process that lives on.
TEST_F(DatabaseJob, AFullDiskIsAReportedFailureNeverASignal) {
  const std::string small = temp_ + "/small";
  std::filesystem::create_directory(small);
  for (const off_t left : {off_t(64) << 10, off_t(200) << 10, off_t(1) << 20}) {
    SCOPED_TRACE(std::to_string(left) + " bytes left");
    const int code = child_process::OnSmallDisk(small, 8 << 20, [&]() -> int {
      child_process::FillBut(small, left);
      const lintara_host::ProjectScope scope(temp_ + "/sample");
      if (scope.Status() != 0) return 1;
      const lintara_host::RoundTripSummary summary = lintara_host::StoreAndLoadBack(small + "/sample.db");
      std::fprintf(stderr, "stored %d, failure '%s', not stored '%s'\n", summary.stored, summary.failure.c_str(),
                   summary.notStored.c_str());
      return summary.stored || !summary.failure.empty() || !summary.notStored.empty() ? 0 : 2;
    });
    if (code == child_process::kCannot) GTEST_SKIP() << "no tmpfs of our own here (needs root and mount namespaces)";
    EXPECT_EQ(code, 0) << (code == child_process::kCrashed ? "the job died of a signal" : "");
  }
}

// Rewrites a line of the sample's MAIN:top.1 (its sheet attribute TITLE is
// line 7), or inserts one before it.
void EditTopSheet(const std::string& project, const std::string& line, bool insert) {
  const std::string path = project + "/libs/main/sch/top.1";
  std::string text = sheet_test::Slurp(path);
  size_t at = 0;
  for (int i = 0; i < 6; ++i) at = text.find('\n', at) + 1;
  const size_t end = text.find('\n', at);
  text.replace(at, insert ? 0 : end - at, insert ? line + "\n" : line);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A sheet with a text the reader had to cut (over 1,024 characters without
// UNLIMITED_TEXT) is left out of the store, naming what holds the text and
// its length, so that hosts with and without whole texts storing by turns
// never store it cut: one that keeps whole texts stores it whole, and the
// next store without them leaves it so.
TEST_F(DatabaseJob, ASheetWithATextTheReaderCutIsNotStoredOverTheDesign) {
  const std::string path = temp_ + "/sample.db";
  EditTopSheet(temp_ + "/sample", "U 900 80 12 0 1 1 NOTE=" + std::string(1495, 'n'), true);
  const lintara_host::ProjectScope scope(temp_ + "/sample");
  ASSERT_EQ(scope.Status(), 0);
  const std::string stored = "SELECT length(value) FROM attr WHERE value LIKE 'nnnn%'";
  const struct {
    bool whole;
    const char* kept;  // the length of the text the design holds after the store
  } runs[] = {{false, "no value"}, {true, "1495"}, {false, "1495"}};
  for (const auto& [whole, kept] : runs) {
    SCOPED_TRACE(whole ? "whole texts" : "texts cut");
    model_test::Utils().SetMode("UNLIMITED_TEXT", whole ? 1 : 0);
    const lintara_host::RoundTripSummary summary = QuietStore(path);
    ASSERT_EQ(summary.failure, "");
    const auto top = std::find_if(summary.sheets.begin(), summary.sheets.end(),
                                  [](const lintara_host::SheetRoundTrip& s) { return s.title == "MAIN:top.1"; });
    ASSERT_NE(top, summary.sheets.end());
    if (whole) {
      EXPECT_EQ(top->refused, "");
    } else {
      EXPECT_EQ(top->refused.rfind("an attribute of the sheet holds a text of 1500 characters (line 7), which reading "
                                   "cut to 1024", 0),
                0u)
          << top->refused;
    }
    EXPECT_EQ(FirstValue(path, stored), kept);
  }
  model_test::Utils().SetMode("UNLIMITED_TEXT", 0);
}

// A store that runs out of memory (SQLite's allocations refused past a limit,
// as a process at its ulimit meets them) fails whole and says so, however
// far it came; the design keeps what it held. Limits rise until the store
// fits (8 MB always does).
TEST_F(DatabaseJob, AStoreThatRunsOutOfMemoryNamesItAndKeepsTheDesign) {
  const std::string path = temp_ + "/sample.db";
  ASSERT_TRUE(StoreProject(temp_ + "/sample", path).stored);
  EditTopSheet(temp_ + "/sample", "U 900 50 12 0 1 1 TITLE=Sample top, changed", false);
  const std::string title = "SELECT value FROM attr WHERE value LIKE 'Sample top%'";
  ASSERT_EQ(FirstValue(path, title), "Sample top");
  int failed = 0;
  bool stored = false;
  for (const long limit : {60000L, 100000L, 8L << 20}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Forked while this process has no connection open.
    const int code = child_process::Wait(child_process::Start([&]() -> int {
      ::close(fds[0]);
      sqlite3_hard_heap_limit64(limit);
      const lintara_host::RoundTripSummary summary = StoreProject(temp_ + "/sample", path);
      const std::string said = summary.stored ? "stored" : summary.failure + summary.notStored;
      return ::write(fds[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 1;
    }));
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    ::close(fds[0]);
    ASSERT_EQ(code, 0) << said;
    stored = said == "stored";
    if (stored) break;
    ++failed;
    EXPECT_NE(said.find("out of memory"), std::string::npos) << said;
    EXPECT_EQ(FirstValue(path, title), "Sample top");
    EXPECT_EQ(FirstValue(path, "PRAGMA integrity_check"), "ok");
  }
  EXPECT_TRUE(stored);
  EXPECT_GT(failed, 0);
  EXPECT_EQ(FirstValue(path, title), "Sample top, changed");
}
