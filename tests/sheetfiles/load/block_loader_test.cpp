// Loading blocks from the files of a temporary project: load modes, reuse of
// loaded blocks, locks held by others and orphaned locks, read-only rules,
// reloads, reopening, the look-ups and the number finders.
#include "sheetfiles/load/block_loader.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "model/core/block_flat.h"
#include "model/core/globals.h"
#include "model/core/block_refs.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "os/os.h"
#include "runtime/zvpath.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader_internal.h"
#include "sheetfiles/load/project_fixture.h"
#include "storage/core/identity.h"
#include "storage/library/fileid.h"
#include "storage/objects/object_files.h"
#include "support/child_process.h"
#include "support/dir_listing.h"
#include "support/long_path.h"

namespace {

namespace fs = std::filesystem;
using fs::exists;

const char kSheet[] =
    "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nT 20 20 10 0 5 HELLO\nE\n";

void NoSleep(int64_t) {}

class Loading : public load_test::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    os::SetClock(nullptr, nullptr, NoSleep);  // a locked open's retry does not wait
  }
  void TearDown() override {
    os::SetClock(nullptr, nullptr, nullptr);
    qjSetBlockReadOnly(0);
    ygDisableOwnBlockAllocation();
    Project::TearDown();
  }

  // Loads with q_quiet off; the console text into *out.
  block* Load(int kind, const char* library, const char* name, int sheet, int mode, int* status,
              std::string* out = nullptr) {
    q_quiet = 0;
    testing::internal::CaptureStdout();
    block* b = qjBlockLoad(kind, library, name, sheet, mode, status);
    const std::string text = testing::internal::GetCapturedStdout();
    q_quiet = 1;
    if (out != nullptr) *out = text;
    return b;
  }

  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(Loading, ExistingFileIsReadOnceAndThenReused) {
  Write(P("prim/sch/top.1"), kSheet);
  int status = -5;
  std::string out;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "TOP", 1, Q_LOAD_EXISTING, &status, &out);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_TRUE(Has(out, "TOP")) << out;  // the loading message names the block
  EXPECT_EQ(b->GetRefCount(), 2);       // its list's and ours
  EXPECT_EQ(b->GetFlags() & 0x3f, 0u);
  EXPECT_STREQ(b->GetLibrary(), "PRIM");
  EXPECT_EQ(b->GetSheetId(), 1);
  EXPECT_EQ(sheet_test::All(b, OBJ_TEXT).size(), 1u);
  // The file is closed again, its record kept.
  ASSERT_NE(b->GetFileObject(), nullptr);
  EXPECT_EQ(ozmObjGetStream(b->GetFileObject()), nullptr);

  // Found again, letter case ignored, without opening or announcing.
  status = -5;
  block* again = Load(KIND_SCHEMATIC, "prim", "top", 1, Q_LOAD_EXISTING, &status, &out);
  EXPECT_EQ(again, b);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_EQ(out, "");
  EXPECT_EQ(b->GetRefCount(), 3);
  EXPECT_EQ(find_block_in_memory(KIND_SCHEMATIC, "PRIM", "TOP", 1), b);
  EXPECT_EQ(find_block_in_memory(KIND_SCHEMATIC, "some\\path", "PRIM", "TOP", 1), nullptr);
  EXPECT_EQ(find_block_in_memory(KIND_SCHEMATIC, "PRIM", "TOP", 2), nullptr);
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "TOP", 1), nullptr);
  EXPECT_EQ(qjBlockFindByFile(KIND_SCHEMATIC, b->GetFileObject()), b);
  // An empty library asked for matches a block whose library came from its
  // directory only.
  EXPECT_EQ(find_block_in_memory(KIND_SCHEMATIC, "", "TOP", 1), nullptr);
}

TEST_F(Loading, MissingFileAnswersByLoadMode) {
  struct Case {
    int mode;
    bool block;
    uint32_t flags;
    bool created;
    bool message1236;
  } cases[] = {
      {Q_LOAD_CREATE, true, Q_BLOCK_CREATED, true, false},
      {Q_LOAD_EMPTY, true, Q_BLOCK_NEW_EMPTY, false, true},
      {Q_LOAD_EXISTING, false, 0, false, false},
      {3, true, Q_BLOCK_NEW_EMPTY, false, true},
  };
  for (const Case& c : cases) {
    const std::string name = "new" + std::to_string(c.mode);
    int status = -5;
    std::string out;
    block* b = Load(KIND_SCHEMATIC, "PRIM", name.c_str(), 1, c.mode, &status, &out);
    EXPECT_EQ(status, Q_LOAD_OK) << c.mode;
    ASSERT_EQ(b != nullptr, c.block) << c.mode;
    EXPECT_EQ(exists(P("prim/sch/" + name + ".1")), c.created) << c.mode;
    EXPECT_EQ(Has(out, "`PRIM:" + name + ".1' was not found: its library is not in the project or holds no such file."),
              c.message1236)
        << out;
    if (b == nullptr) continue;
    EXPECT_EQ(b->GetFlags() & 0x3f, c.flags) << c.mode;
    EXPECT_EQ(b->GetFileObject() != nullptr, c.created) << c.mode;
  }
  // A created file is writable and keeps no lock: saving works at once.
  block* created = find_block_in_memory(KIND_SCHEMATIC, "PRIM", "new0", 1);
  ASSERT_NE(created, nullptr);
  EXPECT_FALSE(exists(P("prim/sch/lock/new0.1")));
  EXPECT_FALSE(created->isReadOnly());

  // The second loader lower-cases the name and never reports the file.
  char name[] = "MISSING";
  int status = -5;
  q_quiet = 0;
  testing::internal::CaptureStdout();
  block* b = qjBlockLoad2(KIND_SCHEMATIC, "PRIM", name, 1, Q_LOAD_EMPTY, &status);
  const std::string out = testing::internal::GetCapturedStdout();
  q_quiet = 1;
  EXPECT_STREQ(name, "missing");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetFlags() & 0x3f, Q_BLOCK_NEW_EMPTY);
  EXPECT_FALSE(Has(out, "is not")) << out;
}

TEST_F(Loading, FileThatCannotBeCreatedGivesStatus7) {
  int status = -5;
  EXPECT_EQ(Load(KIND_SCHEMATIC, "RO", "nothing", 1, Q_LOAD_CREATE, &status), nullptr);
  EXPECT_EQ(status, Q_LOAD_NOT_CREATED);
}

TEST_F(Loading, UnreadableFileIsKeptOrDroppedByLoadMode) {
  Write(P("prim/sch/bad.1"), "this is not a sheet\n");
  for (int mode : {Q_LOAD_CREATE, Q_LOAD_EMPTY}) {
    int status = -5;
    std::string out;
    block* b = Load(KIND_SCHEMATIC, "PRIM", "bad", 1, mode, &status, &out);
    ASSERT_NE(b, nullptr) << mode;
    EXPECT_EQ(status, Q_LOAD_UNREADABLE);
    EXPECT_TRUE(Has(out, "PRIM:bad could not be read")) << out;
    load_test::Project::ReleaseLoaded();
  }
  int status = -5;
  EXPECT_EQ(Load(KIND_SCHEMATIC, "PRIM", "bad", 1, Q_LOAD_EXISTING, &status), nullptr);
  EXPECT_EQ(status, Q_LOAD_UNREADABLE);
  EXPECT_TRUE(q_dtypes[KIND_SCHEMATIC].blocks.empty());
  EXPECT_EQ(q_load_block(KIND_SCHEMATIC, "PRIM:bad.1"), 1);
}

// A file whose path has more characters than the runtime's paths hold is
// refused in every load mode, with its whole path in the message and an
// error for the read; it is never created or emptied. One character less
// loads.
TEST_F(Loading, FilePathPastTheLimitIsRefusedWithItsPath) {
  // A library folder that makes "<folder>\sch\top.1" exactly 254 characters.
  const std::string rel = test_support::FolderOfLength(temp_, ZV_PATH_LONGEST - std::strlen("/sch/top.1"));
  fs::create_directories(P(rel + "/sch"));
  Add(rel.c_str(), "DEEP", ozmSearchREADWRITE);
  Write(P(rel + "/sch/top.1"), kSheet);
  Write(P(rel + "/sch/topx.1"), kSheet);
  ASSERT_EQ(E(rel + "/sch/top.1").size(), ZV_PATH_LONGEST + 0u);

  const std::string longPath = E(rel + "/sch/topx.1");
  for (int mode : {Q_LOAD_CREATE, Q_LOAD_EMPTY, Q_LOAD_EXISTING, 3}) {
    int status = -5;
    std::string out;
    qjReadResetCounts();
    EXPECT_EQ(Load(KIND_SCHEMATIC, "DEEP", "topx", 1, mode, &status, &out), nullptr) << mode;
    EXPECT_EQ(status, Q_LOAD_UNREADABLE) << mode;
    EXPECT_TRUE(Has(out, "DEEP:topx.1 cannot be opened: its path " + os::ShownPath(longPath) +
                             " has 255 bytes, more than the limit of 254 bytes."))
        << out;
    EXPECT_FALSE(Has(out, "was not found")) << out;
    EXPECT_EQ(qjReadErrorCount(), 1) << mode;
    EXPECT_EQ(fs::file_size(P(rel + "/sch/topx.1")), sizeof kSheet - 1) << mode;
  }
  EXPECT_TRUE(q_dtypes[KIND_SCHEMATIC].blocks.empty());

  int status = -5;
  block* b = Load(KIND_SCHEMATIC, "DEEP", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_EQ(sheet_test::All(b, OBJ_TEXT).size(), 1u);
}

TEST_F(Loading, LinkOnlyModeFailsToReadUnlessTheReadOnlySwitchIsSet) {
  Write(P("prim/sch/top.1"), kSheet);
  int status = -5;
  std::string out;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, 3, &status, &out);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_UNREADABLE);
  EXPECT_TRUE(Has(out, "could not be read")) << out;
  EXPECT_TRUE(b->IsEmpty());
  load_test::Project::ReleaseLoaded();

  qjSetBlockReadOnly(1);
  b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, 3, &status);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_FALSE(b->IsEmpty());
  EXPECT_FALSE(b->isReadOnly());  // the switch never marks the block
}

TEST_F(Loading, ReadOnlyDirectoryOrFileGivesAReadOnlyBlock) {
  Write(P("ro/sch/top.1"), kSheet);
  Write(P("prim/sch/fixed.1"), kSheet);
  fs::permissions(P("prim/sch/fixed.1"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  int status = -5;
  block* inRo = Load(KIND_SCHEMATIC, "RO", "top", 1, Q_LOAD_EXISTING, &status);
  block* fixed = Load(KIND_SCHEMATIC, "PRIM", "fixed", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(inRo, nullptr);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(inRo->GetFlags() & 0x3f, Q_BLOCK_READONLY);
  EXPECT_EQ(fixed->GetFlags() & 0x3f, Q_BLOCK_READONLY);
  // A read-only block is never reopened for writing; mode 3 reads instead.
  EXPECT_EQ(qjBlockReopen(fixed, 2), -1);
  EXPECT_EQ(qjBlockReopen(fixed, 3), 1);
  EXPECT_FALSE(exists(P("prim/sch/lock/fixed.1")));
  // Suspending closes the file of a read-only block.
  qjBlockSuspend(fixed);
  EXPECT_EQ(ozmObjGetStream(fixed->GetFileObject()), nullptr);
}

// Makes a lock file this user wrote another user's: user id text 999, who
// goes by the name user999.
bool OfAnotherUser(std::string& lock) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"\nOwner: ", "999"}, {"\nOwnerName: ", "user999"}}) {
    const size_t at = lock.find(key);
    if (at == std::string::npos) return false;
    lock.replace(at + key.size(), lock.find('\n', at + 1) - at - key.size(), value);
  }
  return true;
}

TEST_F(Loading, FileLockedByAnotherUserOpensReadOnly) {
  Write(P("prim/sch/top.1"), kSheet);
  Write(P("prim/sym/and.1"), kSheet);
  // Locks of user 999, left open by a session of theirs.
  for (const char* file : {"prim/sch/top.1", "prim/sym/and.1"}) {
    const int kind = file[6] == 'c' ? KIND_SCHEMATIC : KIND_SYMBOL;
    int st = 0;
    ozmiObject* held = qjpFileOpen(kind, "PRIM", kind == 0 ? "top" : "and", 1, ozmModeREAD_WRITE, &st);
    ASSERT_NE(held, nullptr) << st;
    const std::string lockPath = P(std::string(file).insert(9, "lock/"));
    std::string lock = sheet_test::Slurp(lockPath);
    ASSERT_EQ(qjpFileClose(held, 0), 1);
    ASSERT_TRUE(OfAnotherUser(lock)) << lock;
    Write(lockPath, lock);
  }
  const std::string owner = "user999 (process " + std::to_string(::getpid()) + " on host ";
  const std::string theirLock = sheet_test::Slurp(P("prim/sch/lock/top.1"));
  ::setenv("USERID", ozmUserIdText(), 1);
  for (int kind : {KIND_SCHEMATIC, KIND_SYMBOL}) {
    int status = -5;
    std::string out;
    block* b = Load(kind, "PRIM", kind == 0 ? "top" : "and", 1, Q_LOAD_EXISTING, &status, &out);
    ASSERT_NE(b, nullptr) << kind;
    EXPECT_EQ(status, Q_LOAD_OK);
    EXPECT_EQ(b->GetFlags() & 0x3f, Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
    EXPECT_FALSE(b->IsEmpty());
    EXPECT_TRUE(Has(out, (kind == 0 ? "Schematic top is locked by " : "and is locked by ") + owner)) << out;
    // Saving a block that another user holds writes nothing and leaves the
    // lock alone.
    EXPECT_EQ(q_write_data(b), 0);
  }
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/lock/top.1")), theirLock);
}

TEST_F(Loading, OrphanedLockOfTheSameUserIsTakenOver) {
  ::setenv("USERID", ozmUserIdText(), 1);
  Write(P("prim/sch/top.1"), kSheet);
  // A session of this user holds the sheet for writing and dies.
  const pid_t holder = child_process::StartHolder([] {
    int st = 0;
    return qjpFileOpen(KIND_SCHEMATIC, "PRIM", "top", 1, ozmModeREAD_WRITE, &st) != nullptr;
  });
  ASSERT_GT(holder, 0);
  child_process::Kill(holder);
  ASSERT_TRUE(exists(P("prim/sch/lock/top.1")));

  int status = -5;
  std::string out;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status, &out);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_EQ(b->GetFlags() & 0x3f, 0u);
  EXPECT_FALSE(Has(out, "locked")) << out;
  EXPECT_FALSE(b->IsEmpty());
  EXPECT_FALSE(exists(P("prim/sch/lock/top.1")));
  q_quiet = 1;
  EXPECT_EQ(q_write_data(b), 1);
}

// A loaded sheet whose records take more room than its file does now.
block* Grown(block* b, int boxes) {
  for (int i = 0; i < boxes; ++i) {
    simple_object* box = q_alloc_box();
    point* corners = q_alloc_points(2);
    corners->x = i;
    corners->next->x = i + 1;
    box->SetPoints(corners);
    b->AddObject(box, false);
  }
  return b;
}

// A sheet as a save of the grown sheet writes it (its counters may differ
// from save to save): the header, every box and the end record.
bool WholeGrown(const std::string& text, int boxes) {
  size_t count = 0;
  for (size_t at = text.find("\nb "); at != std::string::npos; at = text.find("\nb ", at + 1)) ++count;
  return text.rfind("V 53\n", 0) == 0 && text.size() > 2 && text.compare(text.size() - 2, 2, "E\n") == 0 &&
         count == static_cast<size_t>(boxes);
}

using test_support::DirNames;

TEST_F(Loading, ASaveOnAFullDiskKeepsTheSheetAndGivesItsLockBack) {
  // A sheet file of some 400 bytes.
  const std::string sheet = "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nT 20 20 10 0 5 " + std::string(350, 'x') + "\nE\n";
  Write(P("prim/sch/top.1"), sheet);
  int status = 0;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  Grown(b, 400);
  // With 4 KB the backup of the old file fits, the new records do not; with
  // 200 bytes not even the backup does (the message still does).
  for (const rlim_t limit : {4096, 200}) {
    SCOPED_TRACE(limit);
    testing::internal::CaptureStdout();
    const int saved = child_process::WithFileSizeLimit(limit, [b] { return q_write_data(b); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(Has(out, "could not be written")) << out;
    EXPECT_EQ(sheet_test::Slurp(P("prim/sch/top.1")), sheet);
    EXPECT_FALSE(exists(P("prim/sch/lock/top.1")));
    EXPECT_TRUE(DirNames(P("prim/sch/bac")).empty() || sheet_test::Slurp(P("prim/sch/bac/top.1")) == sheet);
    for (const std::string& name : DirNames(P("prim/sch"))) EXPECT_TRUE(name == "bac" || name == "lock" || name == "top.1") << name;
  }
  // With room again the save goes through.
  q_quiet = 1;
  EXPECT_EQ(q_write_data(b), 1);
}

TEST_F(Loading, SavesKilledAtRandomPointsLeaveAWholeSheetThatTheNextLoadTakesOver) {
  Write(P("prim/sch/top.1"), kSheet);
  int status = 0;
  block* first = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(first, nullptr);
  q_quiet = 1;
  ASSERT_EQ(q_write_data(Grown(first, 100)), 1);
  ASSERT_TRUE(WholeGrown(sheet_test::Slurp(P("prim/sch/top.1")), 100));
  ReleaseLoaded();  // each saver loads the sheet itself, past the last one's lock
  // Kills land anywhere in a saver's first two saves; the first saver, killed
  // after its first save, tells how long a save takes.
  using Clock = std::chrono::steady_clock;
  int64_t saving = 0;

  std::mt19937 random(55);
  constexpr int kRounds = 24;
  int killed = 0, afterSaves = 0;
  for (int round = 0; round < kRounds; ++round) {
    int progress[2];  // the saver's "l" once loaded, then an "s" per save done
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t saver = child_process::Start([&progress] {
      std::freopen("/dev/null", "w", stdout);
      int st = 0;
      block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &st);
      if (b == nullptr || b->isReadOnly()) return 3;  // the dead saver's lock was not taken over
      if (::write(progress[1], "l", 1) != 1) return 5;
      for (;;) {
        if (q_write_data(b) != 1) return 4;
        if (::write(progress[1], "s", 1) != 1) return 5;
      }
    });
    ::close(progress[1]);
    char loaded = 0;
    ASSERT_EQ(::read(progress[0], &loaded, 1), 1) << "round " << round << ": " << child_process::Wait(saver);
    if (round == 0) {
      const auto start = Clock::now();
      char saved = 0;
      ASSERT_EQ(::read(progress[0], &saved, 1), 1);
      saving = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    } else {
      ::usleep(static_cast<useconds_t>(random() % (2 * saving + 1)));
    }
    ::kill(saver, SIGKILL);
    const int code = child_process::Wait(saver);
    ASSERT_EQ(code, child_process::kCrashed) << "round " << round << " ended by itself with " << code;
    ++killed;
    pollfd pending{progress[0], POLLIN, 0};
    bool saved = false;
    char done[256];
    while (::poll(&pending, 1, 0) == 1 && ::read(progress[0], done, sizeof done) > 0) saved = true;
    afterSaves += saved ? 1 : 0;
    ::close(progress[0]);
    EXPECT_TRUE(WholeGrown(sheet_test::Slurp(P("prim/sch/top.1")), 100)) << "round " << round;
    const std::string backup = sheet_test::Slurp(P("prim/sch/bac/top.1"));
    EXPECT_TRUE(WholeGrown(backup, 100) || backup == kSheet) << "round " << round;
  }
  EXPECT_EQ(killed, kRounds);
  // How many kills came after a finished save depends on the machine's load:
  // reported, not required.
  RecordProperty("killsAfterASave", afterSaves);

  // This user's next session takes the last lock over; its save leaves no
  // temporary file of the dead savers behind.
  std::string out;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status, &out);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetFlags() & 0x3f, 0u) << out;
  q_quiet = 1;
  EXPECT_EQ(q_write_data(b), 1);
  EXPECT_TRUE(WholeGrown(sheet_test::Slurp(P("prim/sch/top.1")), 100));
  EXPECT_EQ(DirNames(P("prim/sch")), (std::vector<std::string>{"bac", "lock", "top.1"}));
  EXPECT_EQ(DirNames(P("prim/sch/bac")), (std::vector<std::string>{"top.1"}));
  EXPECT_TRUE(test_support::LockFileNames(P("prim/sch/lock")).empty());
}

TEST_F(Loading, WritableBlockIsReopenedWithoutLosingItsFile) {
  Write(P("prim/sch/top.1"), kSheet);
  int status = 0;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(qjBlockReopen(b, 2), 1);
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/top.1")), kSheet);  // never truncated
  EXPECT_TRUE(exists(P("prim/sch/lock/top.1")));
  // While it is open, a load answers the loaded block of that file id.
  status = -5;
  EXPECT_EQ(qjBlockLoad2(KIND_SCHEMATIC, "PRIM", std::string("top").data(), 1, Q_LOAD_EXISTING, &status), b);
  // Suspending a writable block gives up the lock and keeps it open for
  // reading.
  qjBlockSuspend(b);
  EXPECT_NE(ozmObjGetStream(b->GetFileObject()), nullptr);
  EXPECT_FALSE(exists(P("prim/sch/lock/top.1")));
  EXPECT_EQ(qjBlockReopen(nullptr, 1), 0);
}

TEST_F(Loading, LoadBlockParsesTheReference) {
  Write(P("prim/sch/top.2"), kSheet);
  Write(P("lib2/sym/and.1"), kSheet);
  struct Case {
    int kind;
    const char* text;
    int result;
  } cases[] = {
      {KIND_SCHEMATIC, "PRIM:top.2", 0}, {KIND_SCHEMATIC, "(PRIM):top.2", 0}, {KIND_SYMBOL, "LIB2:and.1", 0},
      {KIND_SCHEMATIC, "PRIM:top.3", 1}, {KIND_SCHEMATIC, "NOLIB:top.2", 1}, {KIND_SCHEMATIC, "", 1},
      {2, "PRIM:top.2", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(q_load_block(c.kind, c.text), c.result) << c.text;
  block* top = find_block_in_memory(KIND_SCHEMATIC, "PRIM", "top", 2);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetRefCount(), 1);  // only its list's
  const std::string longText(2000, 'x');
  EXPECT_EQ(q_load_block(KIND_SCHEMATIC, longText.c_str()), 1);
}

TEST_F(Loading, EmptyBlockIsReloadedOnceItsFileExists) {
  int status = 0;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "later", 1, Q_LOAD_EMPTY, &status);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->GetFlags() & 0x3f, Q_BLOCK_NEW_EMPTY);
  // Reloading creates no file when there is none.
  EXPECT_EQ(q_reload_block(b), 0);
  EXPECT_FALSE(exists(P("prim/sch/later.1")));
  Write(P("prim/sch/later.1"), kSheet);
  EXPECT_EQ(q_reload_block(b), 1);
  EXPECT_FALSE(b->IsEmpty());
  EXPECT_NE(b->GetFileObject(), nullptr);
  EXPECT_EQ(b->GetFlags() & 0x3f, 0u);  // now a writable block of its file
  EXPECT_EQ(q_reload_block(b), 0);      // not empty any more
  EXPECT_EQ(q_reload_block(nullptr), 0);
}

TEST_F(Loading, DirectoryLoadTakesTheDirectoryLibrary) {
  Write(P("lib2/sch/top.1"), kSheet);
  int st = 0;
  ozmiObject* dir = qjpLibraryNextDir(nullptr, "LIB2", &st);
  ASSERT_NE(dir, nullptr) << st;
  int status = -5;
  block* b = qjBlockLoadFromDir(KIND_SCHEMATIC, dir, "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_STREQ(b->GetLibrary(), "LIB2");
  EXPECT_EQ(b->GetFlags() & 0x3f, Q_BLOCK_LIBRARY_FROM_DIR);
  // Found again in that directory, and by an empty library.
  EXPECT_EQ(qjBlockLoadFromDir(KIND_SCHEMATIC, dir, "TOP", 1, Q_LOAD_EXISTING, &status), b);
  EXPECT_EQ(find_block_in_memory(KIND_SCHEMATIC, "", "top", 1), b);
  EXPECT_EQ(b->GetRefCount(), 3);
}

TEST_F(Loading, DirectLoadReadsAPlainFile) {
  Write(P("plain.7"), kSheet);
  int status = -5;
  block* b = qjBlockLoadDirect(KIND_SCHEMATIC, "X", E("plain.7").c_str(), Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_STREQ(b->GetName(), "plain");
  EXPECT_EQ(b->GetSheetId(), 7);
  EXPECT_EQ(b->GetFileObject(), nullptr);
  EXPECT_EQ(b->GetRefCount(), 2);
  EXPECT_FALSE(b->IsEmpty());
  EXPECT_EQ(qjBlockLoadDirect(KIND_SCHEMATIC, "X", E("none.7").c_str(), Q_LOAD_EXISTING, &status), nullptr);
  EXPECT_EQ(status, Q_LOAD_UNREADABLE);
}

TEST_F(Loading, SymbolsOfASheetComeFromTheProject) {
  std::string symbol = sheet_test::Slurp(sheet_test::DataPath("gate.sym"));
  Write(P("prim/sym/gate.1"), symbol);
  Write(P("prim/sch/top.1"),
        "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 2\nI 2 PRIM:GATE 1 40 90 0 1 '\n|R 10:30_6-1-26\nE\n");
  int status = -5;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(status, Q_LOAD_OK);
  auto comps = sheet_test::All<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(comps.size(), 1u);
  block* gate = find_block_in_memory(KIND_SYMBOL, "PRIM", "GATE", 1);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(comps[0]->GetSymbol(), gate);
  EXPECT_FALSE(gate->IsEmpty());
}

TEST_F(Loading, OwnBlockAllocationAnswersFromTheHostsBlockList) {
  Write(P("prim/sch/top.1"), kSheet);
  ygEnableOwnBlockAllocation();
  int status = -5;
  // The host's list makes an empty block, never reads the file, and answers
  // the same block for the same kind, library, name and sheet; another
  // library's sheet of that name is a block of its own.
  block* first = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_TRUE(first->GetObjects().empty());
  EXPECT_EQ(ygFirstBlock(), first);
  status = -5;
  EXPECT_EQ(qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status), first);
  EXPECT_EQ(status, Q_LOAD_OK);
  block* other = qjBlockLoad(KIND_SCHEMATIC, "OTHER", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  block* second = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 2, Q_LOAD_EXISTING, &status);
  EXPECT_NE(second, first);
  ygDisableOwnBlockAllocation();
  q_free_block(first);
  q_free_block(first);
  q_free_block(other);
  q_free_block(second);
  ygFreeBlocks();
  // Off again: the file is read.
  block* read = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->GetObjects().empty());
  // The second loader never goes to the host's list.
  ygEnableOwnBlockAllocation();
  EXPECT_EQ(qjBlockLoad2(KIND_SCHEMATIC, "PRIM", std::string("top").data(), 1, Q_LOAD_EXISTING, &status), read);
  ygDisableOwnBlockAllocation();
}

TEST_F(Loading, NewBlockJoinsTheEndOfItsList) {
  block* first = new_block(nullptr, KIND_SYMBOL, "L", "n", 1);
  block* second = new_block(nullptr, KIND_SYMBOL, "L", "n", 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(q_dtypes[KIND_SYMBOL].blocks.back(), second);
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, "l", "N", 1), first);  // the first that matches
  const ::Pellan::Index index(0x0500000100000007ull);
  second->SetIndex(index);
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, index), second);
  EXPECT_EQ(new_block(nullptr, 9, "L", "n", 1), nullptr);
  EXPECT_EQ(q_copy_block(nullptr), nullptr);
  EXPECT_EQ(q_free_ref(q_free_ref(first))->GetRefCount(), 0);
  EXPECT_EQ(q_free_ref(first)->GetRefCount(), 0);  // never below 0
  first->SetRefCount(1);
}

TEST_F(Loading, SaveTakesTheLockAndGivesItBack) {
  Write(P("prim/sch/top.1"), kSheet);
  int status = 0;
  block* b = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_write_data(b), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(exists(P("prim/sch/lock/top.1")));
  EXPECT_EQ(ozmObjGetStream(b->GetFileObject()), nullptr);
  EXPECT_TRUE(exists(P("prim/sch/bac/top.1")));

  // Another user takes the file meanwhile: the save leaves it and their lock
  // alone.
  int st = 0;
  ozmiObject* held = qjpFileOpen(KIND_SCHEMATIC, "PRIM", "other", 1, ozmModeREAD_WRITE | ozmModeCREATE, &st);
  ASSERT_NE(held, nullptr) << st;
  std::string lock = sheet_test::Slurp(P("prim/sch/lock/other.1"));
  ASSERT_EQ(qjpFileClose(held, 0), 1);
  ASSERT_TRUE(OfAnotherUser(lock)) << lock;
  Write(P("prim/sch/lock/top.1"), lock);
  const std::string before = sheet_test::Slurp(P("prim/sch/top.1"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_write_data(b), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/top.1")), before);
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/lock/top.1")), lock);
}

}  // namespace

namespace {

TEST_F(Loading, RereadSymbolKeepsItsInstancesBoundToItsPins) {
  std::string symbol = sheet_test::Slurp(sheet_test::DataPath("gate.sym"));
  Write(P("prim/sym/gate.1"), symbol);
  std::string sheet = sheet_test::Slurp(sheet_test::DataPath("counter.sch"));
  for (size_t at; (at = sheet.find("lib1:GATE")) != std::string::npos;) sheet.replace(at, 9, "PRIM:GATE");
  Write(P("prim/sch/counter.1"), sheet);
  int status = 0;
  block* top = Load(KIND_SCHEMATIC, "PRIM", "counter", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(top, nullptr);
  block* gate = find_block_in_memory(KIND_SYMBOL, "PRIM", "GATE", 1);
  ASSERT_NE(gate, nullptr);
  auto comps = sheet_test::All<component>(top, OBJ_COMPONENT);
  ASSERT_FALSE(comps.empty());
  std::vector<joint*> onPin3;
  for (component* c : comps)
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next)
      for (multi_net_connection* m = r->multi; m != nullptr; m = m->next)
        if (r->p != nullptr && r->p->GetId() == 3 && m->j != nullptr) onPin3.push_back(m->j);
  ASSERT_FALSE(onPin3.empty());

  // The output pin and its label leave the symbol file.
  for (const char* line : {"P 3 60 20 50 20 0 3 0\n", "L 58 22 8 0 7 0 1 0 Y\n"}) {
    const size_t at = symbol.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    symbol.erase(at, std::strlen(line));
  }
  Write(P("prim/sym/gate.1"), symbol);
  ASSERT_EQ(qjReloadBlock(gate, nullptr), 1);
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "GATE", 1), gate);
  for (component* c : comps) {
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      ASSERT_NE(r->p, nullptr);
      EXPECT_NE(r->p->GetId(), 3);
      EXPECT_EQ(qjObjectFindByUID(gate, r->p->GetId()), r->p);  // a pin of the new symbol
    }
  }
  for (joint* j : onPin3) EXPECT_EQ(j->Type(), JOINT_END);
  EXPECT_EQ(qjReloadBlock(nullptr, nullptr), 0);
}

}  // namespace

// Releasing loaded symbols between designs: what nothing holds ends (a
// symbol whose references are the list's alone); a placed symbol stays, and
// so does one the host holds a reference on, whatever it does with it
// afterwards (read under AddressSanitizer); the look-ups forget what ended,
// and the next load reads the file again.
TEST_F(Loading, ReleasedSymbolsLeaveUnlessSomethingHoldsThem) {
  const std::string symbol = sheet_test::Slurp(sheet_test::DataPath("gate.sym"));
  Write(P("prim/sym/gate.1"), symbol);
  Write(P("prim/sym/other.1"), symbol);
  Write(P("prim/sch/top.1"), "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 2\nI 2 PRIM:GATE 1 40 90 0 1 '\nE\n");
  int status = -5;
  block* top = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(top, nullptr);
  block* gate = find_block_in_memory(KIND_SYMBOL, "PRIM", "GATE", 1);
  ASSERT_NE(gate, nullptr);
  q_copy_block(gate);  // a reference the host keeps
  block* other = Load(KIND_SYMBOL, "PRIM", "other", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(other, nullptr);
  new_block(nullptr, KIND_SYMBOL, "PRIM", "lone", 1);

  EXPECT_EQ(qjFreeLoadedSymbol("GATE", "prim", 1), 0);  // placed on top
  EXPECT_EQ(qjFreeLoadedSymbol("OTHER", "prim", 1), 0);  // the loader's reference is still out
  q_free_ref(other);  // given back, the list's alone is left
  EXPECT_EQ(qjFreeLoadedSymbol("other", "PRIM", 2), 0);  // no such sheet
  EXPECT_EQ(qjFreeLoadedSymbol("other", "LIB", 1), 0);
  EXPECT_EQ(qjFreeLoadedSymbol(nullptr, "PRIM", 1), 0);
  EXPECT_EQ(qjFreeLoadedSymbol("OTHER", "prim", 1), 1);
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "other", 1), nullptr);
  EXPECT_EQ(qjFreeLoadedSymbols(), 1);  // "lone"
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "lone", 1), nullptr);
  ASSERT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "gate", 1), gate);
  EXPECT_EQ(sheet_test::All<component>(top, OBJ_COMPONENT).at(0)->GetSymbol(), gate);

  q_free_block(top);  // the sheet ends; the host's reference keeps the gate
  EXPECT_EQ(qjFreeLoadedSymbols(), 0);
  ASSERT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "gate", 1), gate);
  EXPECT_NE(std::string(gate->GetName()).size(), 0u);  // the host still uses it
  EXPECT_FALSE(gate->IsEmpty());
  q_free_block(gate);  // the host gives it back: nothing holds it, it ends
  EXPECT_TRUE(q_dtypes[KIND_SYMBOL].blocks.empty());
  EXPECT_EQ(qjFreeLoadedSymbols(), 0);

  block* again = Load(KIND_SYMBOL, "PRIM", "other", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(status, Q_LOAD_OK);
  EXPECT_FALSE(again->IsEmpty());
  EXPECT_EQ(find_block_in_memory(KIND_SYMBOL, "prim", "OTHER", 1), again);
  q_free_block(again);
}

// A sheet the host holds outside the loaded-block lists keeps the symbols it
// places: taken out of its list with qjBlockRemoveFromDTBlockList, or one of
// the host's own. Ending them would leave its components pointing at freed
// blocks.
TEST_F(Loading, SymbolsPlacedOnSheetsTheHostHoldsOutsideTheListsStay) {
  const std::string symbol = sheet_test::Slurp(sheet_test::DataPath("gate.sym"));
  Write(P("prim/sym/gate.1"), symbol);
  Write(P("prim/sch/top.1"), "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 2\nI 2 PRIM:GATE 1 40 90 0 1 '\nE\n");
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "the host's own sheet" : "a sheet taken out of its list");
    int status = -5;
    block* sheet = nullptr;
    if (!own) {
      sheet = Load(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
      ASSERT_NE(sheet, nullptr);
      qjBlockRemoveFromDTBlockList(sheet);  // the host keeps its own reference
      ASSERT_EQ(qjBlockInKindList(sheet), 0);
    } else {
      block* gate = Load(KIND_SYMBOL, "PRIM", "gate", 1, Q_LOAD_EXISTING, &status);
      ASSERT_NE(gate, nullptr);
      sheet = q_copy_block(q_alloc_block(KIND_SCHEMATIC));
      component* c = q_alloc_comp();
      c->SetSymbol(gate);
      q_free_block(gate);  // the loader's reference: the component holds its own
      sheet->AddObject(c, false);
    }
    block* gate = find_block_in_memory(KIND_SYMBOL, "PRIM", "GATE", 1);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(qjFreeLoadedSymbol("gate", "PRIM", 1), 0);
    EXPECT_EQ(qjFreeLoadedSymbols(), 0);
    ASSERT_EQ(find_block_in_memory(KIND_SYMBOL, "PRIM", "GATE", 1), gate);
    const std::vector<component*> placed = sheet_test::All<component>(sheet, OBJ_COMPONENT);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->GetSymbol(), gate);
    EXPECT_NE(placed[0]->GetSymbol()->GetName(), nullptr);  // read: freed memory would be caught

    q_free_block(sheet);  // the host gives it up: now the symbol may go
    qjFreeLoadedSymbols();
    EXPECT_TRUE(q_dtypes[KIND_SYMBOL].blocks.empty());
  }
}

// A symbol held by another symbol is free once that one has ended, unless
// someone else still holds it too.
TEST_F(Loading, SymbolsHeldByReleasedSymbolsFollowThem) {
  block* holder = new_block(nullptr, KIND_SYMBOL, "L", "holder", 1);
  block* held = new_block(nullptr, KIND_SYMBOL, "L", "held", 1);
  holder->SetReferencedBlock(q_copy_block(held));
  EXPECT_EQ(qjFreeLoadedSymbol("held", "L", 1), 0);
  EXPECT_EQ(qjFreeLoadedSymbols(), 1);  // the held one ends with its holder's reference
  EXPECT_TRUE(q_dtypes[KIND_SYMBOL].blocks.empty());

  holder = new_block(nullptr, KIND_SYMBOL, "L", "holder", 1);
  held = new_block(nullptr, KIND_SYMBOL, "L", "held", 1);
  holder->SetReferencedBlock(q_copy_block(held));
  q_copy_block(held);  // and the host's
  EXPECT_EQ(qjFreeLoadedSymbols(), 1);
  ASSERT_EQ(find_block_in_memory(KIND_SYMBOL, "L", "held", 1), held);
  EXPECT_STREQ(held->GetName(), "held");
  q_free_block(held);
  EXPECT_TRUE(q_dtypes[KIND_SYMBOL].blocks.empty());
}
