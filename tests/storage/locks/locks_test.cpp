// Lock files: their bytes, the reader's versions, the orphan test, ownership
// masks, and locking, verifying and unlocking objects.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/zvos.h"
#include "runtime/zvpath.h"
#include "storage/core/flag_words.h"
#include "storage/locks/locks.h"
#include "storage/locks/lock_hook.h"
#include "storage/locks/locks_internal.h"
#include "storage/masters/masters.h"
#include "storage/storage_fixture.h"
#include "storage/core/versions.h"
#include "support/child_process.h"

namespace {

constexpr int kLivePid = 111;  // a process the fake liveness test calls alive
constexpr int kDeadPid = 222;
const char* const kOwner = "510";  // the user id text of "alice"
// Read by Host at the moment of the call, so a test can change the host's name; SetUp puts it back
// to hostA.
std::string g_host = "hostA";

bool Alice(std::string& name) {
  name = "alice";
  return true;
}
bool Host(std::string& name) {
  name = g_host;
  return true;
}
// Every process but kDeadPid counts as alive, this one included.
bool FakeAlive(int pid) { return pid != kDeadPid; }

int64_t g_now = 1231160645;  // 2009-01-05 13:04:05 UTC
// The sum of the milliseconds asked for. No time really passes, so a test sets it to 0 and can
// then check a wait exactly.
int64_t g_slept = 0;
int64_t FakeNow() { return g_now; }
void FakeSleep(int64_t ms) { g_slept += ms; }

// Read as binary, so line ends and trailing blanks arrive unchanged; a file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The liveness mark a lock file's text names ("" for none).
std::string MarkOf(const std::string& text) {
  // The line end in front keeps the search to the start of a line. The searched text has 8
  // characters, so the mark begins at at + 8 and runs to the next line end.
  const size_t at = text.find("\nAlive: ");
  if (at == std::string::npos) return std::string();
  return text.substr(at + 8, text.find('\n', at + 8) - at - 8);
}

// The lines of a lock file as another process would have written them.
struct LockLines {
  // 0 is a lock held open, 1 one kept after the close, 2 one being passed on to another process.
  int state = 0;
  std::string owner = kOwner;
  int created = 1000;
  int facId = 4;
  std::string facVer = "8.0";
  std::string wqVer = "5.2.0";
  // The default holder counts as alive, so a lock is orphaned only where a test gives it a dead
  // process or a free mark, or damages its text.
  int procId = kLivePid;
  std::string host = "hostA";
  std::string className = "FILE";
  std::string lockTest = "USERID";
  std::string ownerName;  // an eleventh line when set
  std::string alive;      // the liveness mark, a twelfth line when set

  // Only the seconds in parentheses follow created. The date beside them is fixed to that of 1000
  // seconds (16 minutes 40 seconds), so a test that sets another time and compares bytes must
  // replace it.
  std::string Text() const {
    std::string text = "State: " + std::to_string(state) + "\nOwner: " + owner +
                       "\nCreated: (" + std::to_string(created) + ") Jan 1 1970 0:16:40" +
                       "\nFacId: " + std::to_string(facId) + "\nFacVer: " + facVer +
                       "\nWQVer: " + wqVer + "\nProcId: " + std::to_string(procId) +
                       "\nHostId: " + host + "\n";
    // Files of versions 5.0 and 5.1 end after the host line; a class, test, owner name or mark set
    // for them is left out.
    if (wqVer != "5.1" && wqVer != "5.0") {
      text += "ClassName: " + className + "\nLockTest: " + lockTest + "\n";
      // The two optional lines stand in this order, and an empty one is left out altogether, as in
      // the files of older writers.
      if (!ownerName.empty()) text += "OwnerName: " + ownerName + "\n";
      if (!alive.empty()) text += "Alive: " + alive + "\n";
    }
    return text;
  }
};

// Fixes the user, host, clock and process test, so that the bytes of a lock and the judgement on
// it can be predicted. Objects made with FileObject are kept in objects_ and lose their lock
// handle and open-file record at the end of the test.
class LockTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    g_host = "hostA";
    g_slept = 0;
    // The hooks must be in place before the user registers below, because the registration takes
    // the user's identity then.
    os::SetIdentity(Alice, Host);
    // The null leaves the real process id in use, which is why the tests ask os::ProcessId() for
    // their own.
    os::SetProcessHooks(nullptr, FakeAlive);
    os::SetClock(FakeNow, nullptr, FakeSleep);
    ASSERT_EQ(ozmiNewUserInfo(master_, 4, "8.0", "lintara.mdb"), 0);
    libDb_->lockMode = ozmLockModeALL;
    dir_->lockTest = ozmLockTestUSERID;
    file_->lockTest = ozmLockTestUSERID;
    dataDir_ = Temp() + "/design";
    std::filesystem::create_directories(dataDir_);
  }
  void TearDown() override {
    // Runs before the base teardown, while the objects still exist. A test may have released a
    // handle or a record already, so both calls also meet objects that have none.
    for (ozmiObject* obj : objects_) {
      ozmiDropLockObj(obj);
      ozmiFreeFileId(obj);
    }
    // Null puts the system's own functions back, so that no later test runs with this fixture's
    // user, clock or processes.
    os::SetIdentity(nullptr, nullptr);
    os::SetProcessHooks(nullptr, nullptr);
    os::SetClock(nullptr, nullptr, nullptr);
    StorageTest::TearDown();
  }

  // A file object with an open-file record; its file is made unless missing.
  ozmiObject* FileObject(const std::string& name, bool exists = true) {
    const std::string path = dataDir_ + "/" + name;
    if (exists) Write(path, "sheet\n");
    int st = 0;
    // The object holds the path in the engine's form, while the test itself reads and writes the
    // file by its system path.
    ozmiObject* obj = ozmiNewObj(lib_, file_, name.c_str(), nullptr, 0, Engine(path).c_str(), -1,
                                 &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ozmiLinkObj(obj), 0);
    // Linking can leave the object without an open-file record. One is made then, because
    // ozmiNewLockObj fails without it.
    if (obj->fileId == nullptr) {
      EXPECT_EQ(ozmiNewFileId(obj), 0);
    }
    objects_.push_back(obj);
    return obj;
  }
  std::string LockFile(const std::string& name) const { return dataDir_ + "/lock/" + name; }
  void WriteLock(const std::string& name, const std::string& text) {
    // The lock folder is otherwise made by the first lock, which has not been taken when a test
    // plants another's file.
    std::filesystem::create_directories(dataDir_ + "/lock");
    Write(LockFile(name), text);
  }

  std::string dataDir_;
  std::vector<ozmiObject*> objects_;
};

// ---- The bytes of a lock file ----

TEST_F(LockTest, LockFileHoldsTheTenLinesAndTheBlanks) {
  ozmiObject* obj = FileObject("top.sch");
  // With no folder beforehand, the lock file read below proves that taking the lock made it.
  ASSERT_FALSE(std::filesystem::exists(dataDir_ + "/lock"));
  ASSERT_EQ(ozmLockObj(obj, ozmLockTestUSERID | ozmLockTestHOSTNAME), 0);

  // The lock directory was made; Created is the new file's time, taken before
  // its lines were written (a busy machine may pass a second boundary between).
  const std::string text = ReadAll(LockFile("top.sch"));
  const int32_t written = zvFileTime(Engine(LockFile("top.sch")).c_str());
  const size_t open = text.find("Created: (");
  ASSERT_NE(open, std::string::npos);
  // "Created: (" has 10 characters, so the number starts at open + 10, and stol stops at the
  // closing parenthesis.
  const int32_t created = static_cast<int32_t>(std::stol(text.substr(open + 10)));
  EXPECT_TRUE(created == written || created + 1 == written) << created << " " << written;
  // The time, the process id and the mark differ from run to run and are filled in; everything
  // else must match byte for byte, down to the 212 blanks at the end.
  const std::string expected = std::string("State: 0\nOwner: 510\n") + "Created: (" +
                               std::to_string(created) + ") " + ozmTimeText(created) +
                               "\nFacId: 4\nFacVer: 8.0\nWQVer: 5.2.0\nProcId: " +
                               std::to_string(os::ProcessId()) +
                               "\nHostId: hostA\nClassName: FILE\nLockTest: USERID+HOSTNAME\nOwnerName: alice\n" +
                               "Alive: " + MarkOf(text) + "\n" + std::string(212, ' ');
  EXPECT_TRUE(os::IsOwnLivenessMark(MarkOf(text)));
  // The mark is a file beside the lock files, so whoever can read the lock can also ask for its
  // holder.
  EXPECT_TRUE(std::filesystem::exists(dataDir_ + "/lock/" + MarkOf(text)));
  EXPECT_EQ(text, expected);
  EXPECT_STREQ(ozmiLockObjOf(obj)->path, ozmiLockFilePath(obj->physPath));
  EXPECT_EQ(ozmIsMyLock(obj), 0);
}

// ---- Reading: versions, bounds, damage ----

TEST_F(LockTest, ReaderFollowsTheWritersVersion) {
  ozmiObject* obj = FileObject("r.sch");
  struct Case {
    const char* name;
    std::string text;
    int status;  // of the read with the orphan test
    // Checked only where the status is 0; the rows that fail hold -1 and null here.
    int lockTest;
    const char* className;
  };
  LockLines old;
  old.wqVer = "5.1";
  // A lock kept after the close is not judged by its process, so the status in these rows depends
  // on the reading alone.
  old.state = 1;
  LockLines mixed;
  mixed.lockTest = "USERID+HOSTNAME";
  mixed.state = 1;
  // DEFAULT cancels the names joined to it: "DEFAULT+PID" reads as 0, not as the PID test.
  LockLines deflt = mixed;
  deflt.lockTest = "DEFAULT+PID";
  // ALL already contains PID, so the two together give 31 and not a larger sum.
  LockLines all = mixed;
  all.lockTest = "PID+ALL";
  LockLines unknown = mixed;
  unknown.wqVer = "5.3";
  LockLines crlf = mixed;
  std::string crlfText = crlf.Text();
  // The step of 2 passes the CR LF just put in; without it the search would find the same line end
  // again and never finish.
  for (size_t at = 0; (at = crlfText.find('\n', at)) != std::string::npos; at += 2)
    crlfText.replace(at, 1, "\r\n");
  std::string noTestLine = mixed.Text();
  // Everything from the lock-test line on is cut, so the file ends early for the version it
  // states.
  noTestLine.erase(noTestLine.find("LockTest"));
  std::string badNumber = mixed.Text();
  // "State: 1" is 8 characters long, so exactly the first line's text is exchanged and the rest
  // stays valid.
  badNumber.replace(0, 8, "State: x");
  std::string noParens = mixed.Text();
  noParens.replace(noParens.find("(1000)"), 6, "1000");
  const Case cases[] = {
      {"5.1 ends after eight lines", old.Text(), 0, 0, ""},
      {"names joined by +", mixed.Text(), 0, 5, "FILE"},
      {"DEFAULT wins", deflt.Text(), 0, 0, "FILE"},
      {"ALL gives 31", all.Text(), 0, 31, "FILE"},
      {"CR LF lines", crlfText, 0, 5, "FILE"},
      {"unknown version", unknown.Text(), ozmStFAILURE, -1, nullptr},
      {"missing lock-test line", noTestLine, ozmStFAILURE, -1, nullptr},
      {"state not a number", badNumber, ozmStFAILURE, -1, nullptr},
      {"time without parentheses", noParens, ozmStFAILURE, -1, nullptr},
      {"empty file", "", ozmStFAILURE, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLock("r.sch", c.text);
    g_slept = 0;
    EXPECT_EQ(ozmiReadLockOrphan(ozmiLockFilePath(obj->physPath)), c.status);
    const LockRecord* record = ozmiCurrentLockRecord();
    // found says that the file is there, even when its text is damaged; what it is worth is told
    // by the state.
    EXPECT_EQ(record->found, 1);
    if (c.status == 0) {
      EXPECT_EQ(record->lockTest, c.lockTest);
      EXPECT_STREQ(record->className, c.className);
      EXPECT_STREQ(record->owner, kOwner);
      EXPECT_EQ(record->created, 1000);
      EXPECT_EQ(g_slept, 0);
    } else {
      // An unreadable file counts as orphaned after five reads and one second.
      EXPECT_EQ(record->state, ozmLockStateORPHANED);
      EXPECT_EQ(g_slept, 1000);
    }
  }
}

TEST_F(LockTest, LongFieldsAreCutButComparedWhole) {
  ozmiObject* obj = FileObject("long.sch");
  // 70 characters do not fit the record's host field, which keeps 63 and the terminator.
  g_host = std::string(70, 'h');
  // Our own identity is taken when the user registers: make a fresh one.
  ASSERT_EQ(ozmiRemoveUserInfo(master_, -1, "*"), 0);
  ASSERT_EQ(ozmiNewUserInfo(master_, 4, "8.0", "lintara.mdb"), 0);

  LockLines mine;
  mine.state = 1;
  mine.host = g_host;
  // With HOSTNAME as the only test, nothing but the host can decide the ownership below.
  mine.lockTest = "HOSTNAME";
  WriteLock("long.sch", mine.Text());
  const LockRecord* record = ozmiGetLockRecord(obj->physPath);
  EXPECT_EQ(std::string(record->hostId), g_host.substr(0, OZM_LOCK_HOST_SIZE - 1));
  // The record holds only 63 of the 70 characters and the lock is still ours: a cut field must not
  // turn our own lock into another's.
  EXPECT_EQ(ozmiTestLockOwner(record), 1);

  // A host that only shares the first 63 characters is another host.
  LockLines other = mine;
  // Cut to 63 characters, this host and ours look the same in the record, so comparing the cut
  // fields would answer 1.
  other.host = g_host.substr(0, OZM_LOCK_HOST_SIZE - 1);
  WriteLock("long.sch", other.Text());
  EXPECT_EQ(ozmiTestLockOwner(ozmiGetLockRecord(obj->physPath)), 0);

  // A 600-character owner fills its field and the line buffer without harm.
  LockLines huge = mine;
  huge.owner = std::string(600, '7');
  WriteLock("long.sch", huge.Text());
  ozmiGetLockRecord(obj->physPath);
  // A lock of state 1 is not orphaned by its process, so this state means that the file counted as
  // unreadable.
  EXPECT_EQ(ozmiCurrentLockRecord()->state, ozmLockStateORPHANED);
}

// ---- The orphan test ----

TEST_F(LockTest, OrphanTestJudgesStateHostAndProcess) {
  ozmiObject* obj = FileObject("o.sch");
  struct Case {
    const char* name;
    int state;
    const char* host;
    int procId;
    int status;
    int recordState;
  };
  const int self = os::ProcessId();
  // Only an open lock of this host whose process is dead is orphaned. The host must match because
  // a process id means nothing on another machine.
  const Case cases[] = {
      {"open, dead process", 0, "hostA", kDeadPid, ozmStFAILURE, ozmLockStateORPHANED},
      {"kept while closed, dead process", 1, "hostA", kDeadPid, 0, 1},
      {"another host, dead process", 0, "hostB", kDeadPid, 0, 0},
      {"this process", 0, "hostA", self, 0, 0},
      {"no process", 0, "hostA", -1, 0, 0},
      {"live process", 0, "hostA", kLivePid, 0, 0},
      {"lock transfer, dead process", 2, "hostA", kDeadPid, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockLines lines;
    lines.state = c.state;
    lines.host = c.host;
    lines.procId = c.procId;
    WriteLock("o.sch", lines.Text());
    EXPECT_EQ(ozmiReadLockOrphan(ozmiLockFilePath(obj->physPath)), c.status);
    EXPECT_EQ(ozmiCurrentLockRecord()->state, c.recordState);
  }
  // A readable file is judged at the first read; the wait is for damaged ones only.
  EXPECT_EQ(g_slept, 0);
  std::filesystem::remove(LockFile("o.sch"));
  // A file that is not there is no orphan: the answer is NOT_LOCKED and found is 0.
  EXPECT_EQ(ozmiReadLockOrphan(ozmiLockFilePath(obj->physPath)), ozmStNOT_LOCKED);
  EXPECT_EQ(ozmiCurrentLockRecord()->found, 0);
}

// Stream opens of lock files that fail (another writer holds the file), the
// file growing with each try or not.
FILE* RefuseGrowing(const char* sys, const char* mode) {
  // Only lock files are refused; other files open as usual. The added character goes through a
  // stream of its own, past this hook, so the file differs at each try as it would under a writer
  // at work.
  if (std::strstr(sys, "/lock/") == nullptr) return std::fopen(sys, mode);
  std::ofstream(sys, std::ios::app) << "x";
  errno = EBUSY;
  return nullptr;
}
// Refuses in the same way but leaves the file as it is, so nothing suggests a writer.
FILE* Refuse(const char* sys, const char* mode) {
  if (std::strstr(sys, "/lock/") == nullptr) return std::fopen(sys, mode);
  errno = EBUSY;
  return nullptr;
}

TEST_F(LockTest, OrphanTestUpdateJudgesTheLockOrWaitsOutItsWriter) {
  ozmiObject* obj = FileObject("u.sch");
  const std::string lockPath = ozmiLockFilePath(obj->physPath);
  struct Case {
    const char* name;
    int state;
    const char* host;
    int procId;
    bool readOnly;  // a lock file this user may read but not update
    int orphaned;
  };
  // The rows follow the test of ozmiReadLockOrphan with one difference: a lock being passed on
  // whose process is dead is orphaned here, while the reading test leaves it alone.
  const Case cases[] = {
      {"open, dead process", 0, "hostA", kDeadPid, false, 1},
      {"kept while closed, dead process", 1, "hostA", kDeadPid, false, 0},
      {"lock transfer, dead process", 2, "hostA", kDeadPid, false, 1},
      {"another host, dead process", 0, "hostB", kDeadPid, false, 0},
      {"this process", 0, "hostA", os::ProcessId(), false, 0},
      {"no process", 0, "hostA", -1, false, 0},
      {"live process", 0, "hostA", kLivePid, false, 0},
      {"read-only, live process", 0, "hostA", kLivePid, true, 0},
      {"read-only, dead process", 0, "hostA", kDeadPid, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockLines lines;
    lines.state = c.state;
    lines.host = c.host;
    lines.procId = c.procId;
    WriteLock("u.sch", lines.Text());
    // The judgement must also come out right when the file opens for reading only, for a live
    // holder and a dead one.
    if (c.readOnly) ::chmod(LockFile("u.sch").c_str(), 0444);
    EXPECT_EQ(ozmiOrphanTestUpdate(lockPath.c_str()), c.orphaned);
    EXPECT_EQ(ozmiCurrentLockRecord()->found, 1);
    // An orphaned lock has its state replaced in the record; otherwise the record keeps the state
    // the file gave.
    EXPECT_EQ(ozmiCurrentLockRecord()->state, c.orphaned ? ozmLockStateORPHANED : c.state);
    ::chmod(LockFile("u.sch").c_str(), 0644);
  }
  EXPECT_EQ(g_slept, 0);

  // A file that cannot be read counts as orphaned after five tries and a
  // second, unless it changes meanwhile (its writer is at work).
  WriteLock("u.sch", "not a lock file\n");
  EXPECT_EQ(ozmiOrphanTestUpdate(lockPath.c_str()), 1);
  EXPECT_EQ(ozmiCurrentLockRecord()->state, ozmLockStateORPHANED);
  EXPECT_EQ(g_slept, 1000);
  g_slept = 0;
  WriteLock("u.sch", LockLines().Text());
  os::SetStreamOpen(Refuse);
  // The text names a live holder, but nobody can read it. An unchanging file that stays closed to
  // us is treated like a damaged one.
  EXPECT_EQ(ozmiOrphanTestUpdate(lockPath.c_str()), 1);
  EXPECT_EQ(g_slept, 1000);
  g_slept = 0;
  os::SetStreamOpen(RefuseGrowing);
  // The growing file is taken for a lock being written: the answer is 0 at once, without the
  // second's wait.
  EXPECT_EQ(ozmiOrphanTestUpdate(lockPath.c_str()), 0);
  os::SetStreamOpen(nullptr);
  EXPECT_EQ(g_slept, 0);

  std::filesystem::remove(LockFile("u.sch"));
  // Here a missing file also answers 0, so a caller tells it from a live lock by found.
  EXPECT_EQ(ozmiOrphanTestUpdate(lockPath.c_str()), 0);
  EXPECT_EQ(ozmiCurrentLockRecord()->found, 0);
  EXPECT_EQ(g_slept, 0);
}

TEST_F(LockTest, ProcessAliveAsksTheSystem) {
  // Takes the fake process test away, so that the system itself is asked.
  os::SetProcessHooks(nullptr, nullptr);
  EXPECT_EQ(zvProcessAlive(os::ProcessId()), 1);
  EXPECT_EQ(zvProcessAlive(1), 1);  // init: alive even where it may not be signalled
  // Zero and negative numbers stand for process groups in the system's kill call, so they must
  // never count as a living process.
  EXPECT_EQ(zvProcessAlive(0), 0);
  EXPECT_EQ(zvProcessAlive(-5), 0);
  // Far above the highest process id Linux gives out, so no process can have it.
  EXPECT_EQ(zvProcessAlive(0x7FFFFFF0), 0);
}

// ---- Ownership ----

TEST_F(LockTest, OwnershipTestComparesTheMaskedFields) {
  // A class with a test of its own, to which DEFAULT can lead; without such a class DEFAULT means
  // USERID.
  ClassTable* pidClass = NewClass("PIDFILE", ozmiFindSchema(master_, "LibSchema"));
  pidClass->lockTest = ozmLockTestPID;
  struct Case {
    const char* name;
    int lockTest;
    void (*change)(LockRecord*);
    const char* className;
    int mine;
  };
  // Each row starts from our own values and changes at most one field. The same change of process
  // is harmless under USERID and decisive under PID.
  const Case cases[] = {
      {"own values, ALL", ozmLockTestALL, [](LockRecord*) {}, "", 1},
      {"other user", ozmLockTestUSERID, [](LockRecord* r) { std::strcpy(r->owner, "511"); }, "",
       0},
      {"other process, USERID only", ozmLockTestUSERID, [](LockRecord* r) { r->procId = 9; }, "",
       1},
      {"other process, PID", ozmLockTestPID, [](LockRecord* r) { r->procId = 9; }, "", 0},
      {"other host", ozmLockTestHOSTNAME, [](LockRecord* r) { std::strcpy(r->hostId, "b"); }, "",
       0},
      {"other facility", ozmLockTestFACID, [](LockRecord* r) { r->facId = 5; }, "", 0},
      {"other facility version", ozmLockTestFACVER,
       [](LockRecord* r) { std::strcpy(r->facVer, "8.1"); }, "", 0},
      {"DEFAULT takes USERID", ozmLockTestDEFAULT, [](LockRecord* r) { r->procId = 9; }, "", 1},
      {"DEFAULT takes the class's test", ozmLockTestDEFAULT,
       [](LockRecord* r) { r->procId = 9; }, "PIDFILE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRecord record;
    // The record is filled first and changed afterwards; the other order would wipe out the row's
    // change.
    ozmiOwnLockRecord(&record);
    record.lockTest = c.lockTest;
    std::strcpy(record.className, c.className);
    c.change(&record);
    EXPECT_EQ(ozmiTestLockOwner(&record), c.mine);
  }
}

// The owner of a lock is the user the lock file names (USERID, else the
// login name); a file of an older writer names nobody and is judged by its
// user id text and the user its file belongs to; a lock whose user id text
// is USERID is the user's who names himself so.
TEST_F(LockTest, TheOwnerIsTheUserTheLockNamesWhereItNamesOne) {
  ozmiObject* obj = FileObject("named.sch");
  struct Case {
    const char* what;
    const char* userId;  // USERID, or null
    std::string owner, name;
    int mine;
  };
  // A name outweighs the user id text both ways: text 510 with "bob" is not ours, text 511 with
  // "alice" is. Without a name, the text may be our own 510 or the value of USERID.
  const Case cases[] = {
      {"an older writer's lock of this user", nullptr, kOwner, "", 1},
      {"named by this login", nullptr, kOwner, "alice", 1},
      {"another name on this login", nullptr, kOwner, "bob", 0},
      {"named, whatever its user id text", nullptr, "511", "alice", 1},
      {"an older writer's lock of another user id text", nullptr, "511", "", 0},
      {"an older writer's lock whose text is USERID", "424242", "424242", "", 1},
      {"a lock whose text is USERID that names another", "424242", "424242", "bob", 0},
      {"named by USERID", "carol", kOwner, "carol", 1},
      {"USERID names another", "carol", kOwner, "alice", 0},
      {"an older writer's lock under USERID", "carol", kOwner, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The user registered in SetUp, before this is set, so USERID has to be read when the
    // ownership is judged.
    if (c.userId != nullptr) ::setenv("USERID", c.userId, 1);
    LockLines kept;
    kept.state = ozmStateNOTOPEN;
    kept.owner = c.owner;
    kept.ownerName = c.name;
    WriteLock("named.sch", kept.Text() + std::string(212, ' '));
    // The question by path and the one by record must agree, or an open and an unlock could treat
    // one lock differently.
    EXPECT_EQ(ozmiLockIsMine(obj->physPath), c.mine);
    EXPECT_EQ(ozmiIsLockOwner(ozmiGetLockRecord(obj->physPath)), c.mine);
    ::unsetenv("USERID");
  }
  // The name the lock is taken under: USERID when set.
  std::filesystem::remove(LockFile("named.sch"));
  ::setenv("USERID", " dave  ", 1);
  // The blanks around the name are removed: " dave  " is written as "dave".
  ASSERT_EQ(ozmLockObj(obj, ozmLockTestUSERID), 0);
  ::unsetenv("USERID");
  const std::string text = ReadAll(LockFile("named.sch"));
  EXPECT_NE(text.find("\nLockTest: USERID\nOwnerName: dave\nAlive: "), std::string::npos) << text;
}

// ---- Taking locks ----

// A lock that names its holder's liveness mark is judged by the mark, not by
// its pid: a free mark is a dead holder whatever process has the pid, a held
// one a live holder, one removed under its holder cannot be asked (the lock
// is kept, and its holder named with the way to free it), and this
// process's own mark this process whatever pid the lock records (another pid
// namespace may give another process its id).
TEST_F(LockTest, TheMarkALockNamesDecidesWhetherItsHolderLives) {
  ozmiObject* obj = FileObject("m.sch");
  const std::string lockDir = dataDir_ + "/lock";
  std::filesystem::create_directories(lockDir);
  // Both marks exist as files; only the lock held on the second one tells the living holder from
  // the dead.
  const std::string freeMark = ".alive.4242.00000000000000aa", heldMark = ".alive.4243.00000000000000bb";
  Write(lockDir + "/" + freeMark, "");
  Write(lockDir + "/" + heldMark, "");
  // A flock belongs to the open file and not to the process, so a second open of the mark in this
  // same process finds it held. It lasts until the descriptor is closed.
  const int held = ::open((lockDir + "/" + heldMark).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as its live holder keeps it
  const std::string lockPath = ozmiLockFilePath(obj->physPath);
  LockLines lines;
  lines.ownerName = "bob";
  struct Case {
    const char* what;
    std::string mark;
    int pid;
    int orphan;  // ozmiReadLockOrphan's answer
  } cases[] = {
      {"a free mark, a live pid", freeMark, kLivePid, ozmStFAILURE},
      {"a held mark, a dead pid", heldMark, kDeadPid, ozmStSUCCESS},
      {"a mark gone, a dead pid", ".alive.4244.00000000000000cc", kDeadPid, ozmStSUCCESS},
      {"no mark (an older writer), a live pid", "", kLivePid, ozmStSUCCESS},
      {"no mark, a dead pid", "", kDeadPid, ozmStFAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty mark writes no such line, which makes the last two rows locks of an older writer,
    // judged by their process.
    lines.alive = c.mark;
    lines.procId = c.pid;
    WriteLock("m.sch", lines.Text() + std::string(212, ' '));
    EXPECT_EQ(ozmiReadLockOrphan(lockPath.c_str()), c.orphan);
    // Only a removed mark leaves the question open, so only that row has a holder text that
    // explains how to free the lock.
    if (c.mark == cases[2].mark) {
      EXPECT_NE(std::string(ozmiLockHolderText()).find("which cannot be asked whether it still runs: its liveness "
                                                       "mark .alive.4244.00000000000000cc was removed; once it has "
                                                       "ended, remove "),
                std::string::npos)
          << ozmiLockHolderText();
    }
  }
  // A dead holder's mark is left to the sweep of a process's first mark
  // there, which removes it once no lock names it.
  EXPECT_TRUE(std::filesystem::exists(lockDir + "/" + freeMark));
  // The judgements above must not remove marks on the way, above all not one that is held.
  EXPECT_TRUE(std::filesystem::exists(lockDir + "/" + heldMark));
  ::close(held);

  // This process's own mark: its lock (passed on, state 2) whatever pid it
  // records; another's mark with this process's pid is not.
  lines.state = ozmStateLOCKXFER;
  // Gives the mark this process holds in that folder, so the lock written next names this process
  // truly.
  lines.alive = os::LivenessMark(Engine(lockDir));
  lines.procId = kDeadPid;
  WriteLock("m.sch", lines.Text() + std::string(212, ' '));
  // The lock names bob and a dead process, so nothing but the mark can make it ours.
  EXPECT_EQ(ozmiLockIsMine(obj->physPath), 1);
  lines.alive = heldMark;
  // The reverse: the process id is ours but the mark is another's, and the mark decides.
  lines.procId = os::ProcessId();
  WriteLock("m.sch", lines.Text() + std::string(212, ' '));
  EXPECT_EQ(ozmiLockIsMine(obj->physPath), 0);
}

// Members that take their first locks in one lock folder at once (each
// makes its liveness mark there and sweeps the marks of the dead, as a member
// that starts work does) lose neither a mark nor a live lock: every lock
// names a mark held by its live holder, round after round.
TEST_F(LockTest, EightMembersTakingFirstLocksAtOnceLoseNoMarkNorLock) {
  constexpr int kMembers = 8, kRounds = 500;
  // The objects are made before the members start, so each child has its own copy of them and the
  // parent keeps the paths for its checks.
  std::vector<ozmiObject*> files;
  for (int i = 0; i < kMembers; ++i) files.push_back(FileObject("member" + std::to_string(i) + ".sch"));
  // All members answer through this one pipe, while each has a go pipe of its own, so that no
  // member can take another's command.
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  std::vector<std::array<int, 2>> go(kMembers);
  std::vector<pid_t> members;
  for (int i = 0; i < kMembers; ++i) {
    ASSERT_EQ(::pipe(go[i].data()), 0);
    ozmiObject* file = files[i];
    members.push_back(child_process::Start([&, file] {
      char command = 0;
      // 'g' asks for one more round; another byte or a closed pipe ends the member with 0.
      while (::read(go[i][0], &command, 1) == 1 && command == 'g') {
        // As a member that starts work: its previous self ended (its lock
        // given back, its mark let go), and it takes its first lock here.
        if (ozmiLockObjOf(file) != nullptr && ozmiReleaseLock(file, 0, ozmStateNOTOPEN) != ozmStSUCCESS) return 1;
        os::DropLivenessMarks();
        const char taken = ozmLockObj(file, ozmLockTestUSERID | ozmLockTestPID) == ozmStSUCCESS ? 'y' : 'n';
        if (::write(said[1], &taken, 1) != 1) return 1;
      }
      return 0;
    }));
  }
  int lost = 0;
  // Ends at the first round that loses something, since the state it leaves would blur the rounds
  // after it.
  for (int round = 0; round < kRounds && lost == 0; ++round) {
    // Every member gets its command before any answer is read, so that they make marks and sweep
    // at the same time.
    for (int i = 0; i < kMembers; ++i) ASSERT_EQ(::write(go[i][1], "g", 1), 1);
    // The answers come in any order. Once all eight are in, each member waits for its next command
    // with its lock held, so the files stand still while they are checked.
    for (int i = 0; i < kMembers; ++i) {
      char taken = 0;
      ASSERT_EQ(::read(said[0], &taken, 1), 1);
      ASSERT_EQ(taken, 'y') << "round " << round;
    }
    for (int i = 0; i < kMembers; ++i) {
      const std::string name = "member" + std::to_string(i) + ".sch";
      const std::string mark = MarkOf(ReadAll(LockFile(name)));
      int error = 0;
      // The mark has to be named, to exist and to be held. error keeps the system's reason for the
      // message if it cannot be asked.
      const bool alive = !mark.empty() && os::HolderLiveness(Engine(dataDir_ + "/lock"), mark, &error) ==
                                               os::Liveness::kAlive;
      // The mark and the orphan test are checked apart: a lock can be lost to either.
      const bool kept = ozmiReadLockOrphan(ozmiLockFilePath(files[i]->physPath)) == ozmStSUCCESS;
      if (!alive || !kept) {
        ++lost;
        ADD_FAILURE() << "round " << round << ", " << name << ": mark \"" << mark << "\" " << error
                      << (kept ? "" : ", its lock orphaned");
      }
    }
  }
  for (int i = 0; i < kMembers; ++i) {
    // Any byte but 'g' would do; the members leave their loop and end with 0.
    EXPECT_EQ(::write(go[i][1], "q", 1), 1);
    EXPECT_EQ(child_process::Wait(members[i]), 0);
    ::close(go[i][0]);
    ::close(go[i][1]);
  }
  ::close(said[0]);
  ::close(said[1]);
}

TEST_F(LockTest, ForeignLockRefusesAndOrphanedLockIsTakenOver) {
  ozmiObject* obj = FileObject("t.sch");
  LockLines foreign;
  // Another user with a live process: neither ours nor orphaned, so the open must be refused.
  foreign.owner = "999";
  WriteLock("t.sch", foreign.Text());
  EXPECT_EQ(ozmiLockOnOpen(obj), ozmStLOCKED);
  EXPECT_EQ(ozmiLockObjOf(obj), nullptr);
  // A refused open leaves the other's file as it was, byte for byte.
  EXPECT_EQ(ReadAll(LockFile("t.sch")), foreign.Text());
  EXPECT_EQ(ozmIsMyLock(obj), ozmStLOCKED);

  // Dead owner: taken over in place, never shortened, with a fresh time.
  LockLines dead = foreign;
  dead.procId = kDeadPid;
  // The 600 extra characters make the old file longer than the text written over it, so a file cut
  // short would show in the size.
  const std::string old = dead.Text() + std::string(600, 'x');
  WriteLock("t.sch", old);
  ASSERT_EQ(ozmiLockOnOpen(obj), 0);
  const std::string text = ReadAll(LockFile("t.sch"));
  EXPECT_EQ(text.size(), old.size());
  int32_t now = 0;
  zvTimer(0, &now);
  // rfind from position 0 tests only the beginning of the text, so an answer of 0 means it starts
  // with these lines.
  EXPECT_EQ(text.rfind("State: 0\nOwner: 510\nCreated: (" + std::to_string(now) + ") ", 0), 0u)
      << text;
  EXPECT_EQ(ozmIsMyLock(obj), 0);
}

TEST_F(LockTest, GarbageLockIsTakenOverAfterTheWait) {
  ozmiObject* obj = FileObject("g.sch");
  WriteLock("g.sch", "not a lock file\n");
  ASSERT_EQ(ozmiLockOnOpen(obj), 0);
  // Damaged text may be a writer's unfinished file, so the take-over comes only after the full
  // second.
  EXPECT_EQ(g_slept, 1000);
  EXPECT_EQ(ozmIsMyLock(obj), 0);
}

TEST_F(LockTest, LockingAppliesByModeClassAndObject) {
  struct Case {
    const char* name;
    int mode;
    int physType;
    uint32_t classFlags;
    uint32_t objFlags;
    int status;
  };
  // NOT_LOCKED says that no lock applies, which an open accepts, while NO_ACCESS refuses. A NOLOCK
  // flag on the class or the object is enough to switch off a lock the mode asks for.
  const Case cases[] = {
      {"ALL, file", ozmLockModeALL, ozmPhysTypeFILE, 0, 0, 0},
      {"NONE", ozmLockModeNONE, ozmPhysTypeFILE, 0, 0, ozmStNOT_LOCKED},
      {"FILE, file", ozmLockModeFILE, ozmPhysTypeFILE, 0, 0, 0},
      {"FILE, directory", ozmLockModeFILE, ozmPhysTypeDIR, 0, 0, ozmStNOT_LOCKED},
      {"DIR, file", ozmLockModeDIR, ozmPhysTypeFILE, 0, 0, ozmStNOT_LOCKED},
      {"DIR, directory", ozmLockModeDIR, ozmPhysTypeDIR, 0, 0, 0},
      {"class NOLOCK", ozmLockModeALL, ozmPhysTypeFILE, ozmFlagNOLOCK, 0, ozmStNOT_LOCKED},
      {"object NOLOCK", ozmLockModeALL, ozmPhysTypeFILE, 0, ozmFlagNOLOCK, ozmStNOT_LOCKED},
      {"protected class", ozmLockModeALL, ozmPhysTypeFILE, ozmiFlagPROTECTED, 0, ozmStNO_ACCESS},
  };
  ozmiObject* obj = FileObject("m.sch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    libDb_->lockMode = c.mode;
    obj->physType = c.physType;
    file_->flags = c.classFlags;
    obj->flags = c.objFlags;
    EXPECT_EQ(ozmiNewLockObj(obj), c.status);
    if (c.status == 0) {
      EXPECT_EQ(ozmiNewLockObj(obj), ozmStFAILURE);  // one handle only
      // An object has one handle at most, so this one must go before the next row can make its
      // own.
      ozmiDropLockObj(obj);
    }
  }
  file_->flags = 0;
  obj->flags = 0;
  obj->physType = ozmPhysTypeFILE;
  // Flags and type are back to a case that works, so the failure below can come only from the
  // missing record.
  ozmiFreeFileId(obj);
  EXPECT_EQ(ozmiNewLockObj(obj), ozmStFAILURE);  // no open-file record
}

TEST_F(LockTest, UnlockedClassRemovesOwnStaleLockButNotAnothers) {
  ozmiObject* obj = FileObject("n.sch");
  file_->flags = ozmFlagNOLOCK;
  // An open without locking succeeds and leaves no lock file behind.
  EXPECT_EQ(ozmiLockOnOpen(obj), 0);
  EXPECT_FALSE(std::filesystem::exists(LockFile("n.sch")));

  LockLines stale;
  // Our own user's lock, left by a dead process: the open clears it away even though it takes none
  // itself.
  stale.procId = kDeadPid;
  WriteLock("n.sch", stale.Text());
  EXPECT_EQ(ozmiLockOnOpen(obj), 0);
  EXPECT_FALSE(std::filesystem::exists(LockFile("n.sch")));

  LockLines foreign;
  foreign.owner = "999";
  WriteLock("n.sch", foreign.Text());
  // Not taking locks does not mean ignoring them: another's live lock still refuses the open.
  EXPECT_EQ(ozmiLockOnOpen(obj), ozmStLOCKED);
  EXPECT_TRUE(std::filesystem::exists(LockFile("n.sch")));
  file_->flags = 0;
}

TEST_F(LockTest, LockDirectoryThatCannotBeMadeRefuses) {
  ozmiObject* obj = FileObject("ro.sch");
  // Without write permission no lock folder can be made. The open is refused rather than going on
  // without a lock.
  ASSERT_EQ(::chmod(dataDir_.c_str(), 0555), 0);
  EXPECT_EQ(ozmiLockOnOpen(obj), ozmStLOCKED);
  EXPECT_EQ(ozmiLockObjOf(obj), nullptr);
  ::chmod(dataDir_.c_str(), 0755);
}

TEST_F(LockTest, TheLockFolderIsMadeForEveryoneWhoMayWriteTheFilesFolder) {
  ozmiObject* obj = FileObject("s.sch");
  // Group write and the set-group-id bit: files made in the folder take its group, and the whole
  // group may write there.
  ASSERT_EQ(::chmod(dataDir_.c_str(), 02775), 0);
  const bool root = ::geteuid() == 0;  // only the superuser may give any group
  if (root) {
    // The -1 leaves the owner as he is; the unusual group makes it visible whether the lock folder
    // took over its parent's.
    ASSERT_EQ(::chown(dataDir_.c_str(), static_cast<uid_t>(-1), 4242), 0);
  }
  // Under this mask a folder made with 0775 would end as 0755 and shut out the group, so the mode
  // must be given explicitly. The mask is put back before any check can leave the test.
  const mode_t saved = ::umask(022);
  const int locked = ozmiLockOnOpen(obj);
  ::umask(saved);
  ASSERT_EQ(locked, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dataDir_ + "/lock").c_str(), &st), 0);
  // The mask keeps the permission and set-group-id bits and drops those for the file type.
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  if (root) {
    EXPECT_EQ(st.st_gid, 4242u);
  }
}

TEST_F(LockTest, ReferencesInAnotherCaseShareOneLock) {
  ozmiObject* obj = FileObject("Mixed.sch");
  int st = 0;
  // Made by hand because FileObject would write a second file; only Mixed.sch exists on the disk.
  ozmiObject* upper = ozmiNewObj(lib_, file_, "MIXED.SCH", nullptr, 0,
                                 Engine(dataDir_ + "/MIXED.SCH").c_str(), -1, &st);
  ASSERT_EQ(ozmiLinkObj(upper), 0);
  ASSERT_NE(upper->fileId, nullptr);
  objects_.push_back(upper);
  const std::string lockPath = ozmiLockFilePath(obj->physPath);
  EXPECT_EQ(lockPath, ozmiLockFilePath(upper->physPath));
  ASSERT_EQ(ozmLockObj(obj, ozmLockTestALL), 0);
  // The lock file bears the spelling of the file on the disk, whichever reference asks for it.
  EXPECT_TRUE(std::filesystem::exists(LockFile("Mixed.sch")));
  EXPECT_EQ(ozmiLockFileExists(upper->physPath), 1);
}

// ---- Closing, relocking, unlocking ----

TEST_F(LockTest, KeepLockCloseRewritesAndPlainCloseRemoves) {
  ozmiObject* obj = FileObject("k.sch");
  ASSERT_EQ(ozmiLockOnOpen(obj), 0);
  // This time must come back as the kept lock's Created, so the lock shows the file's own time
  // stamp and not that of the close.
  obj->timeStamp = 4242;
  ASSERT_EQ(ozmiReleaseLock(obj, ozmCloseKEEP_LOCK, ozmStateNOTOPEN), 0);
  EXPECT_NE(ozmiLockObjOf(obj), nullptr);
  LockLines kept;
  kept.state = 1;
  kept.created = 4242;
  kept.procId = os::ProcessId();
  // A lock taken by an open records DEFAULT, leaving the test to the class, unlike ozmLockObj,
  // which records the mask it is given.
  kept.lockTest = "DEFAULT";
  kept.ownerName = "alice";
  const std::string text = ReadAll(LockFile("k.sch"));
  // The mark cannot be foretold, so it is taken from the file and checked to be this process's
  // own.
  kept.alive = MarkOf(text);
  EXPECT_TRUE(os::IsOwnLivenessMark(kept.alive));
  std::string expected = kept.Text();
  // The fixed date has 18 characters and is exchanged for the one that belongs to 4242.
  expected.replace(expected.find("Jan 1 1970 0:16:40"), 18, ozmTimeText(4242));
  EXPECT_EQ(text, expected + std::string(212, ' '));
  EXPECT_EQ(ozmIsMyLock(obj), 0);  // kept, and the owner's
  // The kept lock serves a reopen as it is (no second lock object).
  LockObj* handle = ozmiLockObjOf(obj);
  EXPECT_EQ(ozmiLockOnOpen(obj), 0);
  EXPECT_EQ(ozmiLockObjOf(obj), handle);

  EXPECT_EQ(ozmiReleaseLock(obj, 0, ozmStateNOTOPEN), 0);
  EXPECT_EQ(ozmiLockObjOf(obj), nullptr);
  EXPECT_FALSE(std::filesystem::exists(LockFile("k.sch")));
  // A second release finds no handle and answers 0, so a close may run without knowing whether a
  // lock was held.
  EXPECT_EQ(ozmiReleaseLock(obj, 0, ozmStateNOTOPEN), 0);  // no handle
  EXPECT_EQ(ozmIsMyLock(obj), ozmStNOT_LOCKED);
}

TEST_F(LockTest, LockObjChangesTheTestAndUnlockRemovesOnlyOwnLocks) {
  ozmiObject* obj = FileObject("u.sch");
  ASSERT_EQ(ozmLockObj(obj, ozmLockTestUSERID), 0);
  // Locking again with our own lock in place is no error; it rewrites the test.
  ASSERT_EQ(ozmLockObj(obj, ozmLockTestALL), 0);
  // The line ends on both sides make sure that the whole line reads ALL.
  EXPECT_NE(ReadAll(LockFile("u.sch")).find("\nLockTest: ALL\n"), std::string::npos);
  EXPECT_EQ(ozmUnlockObj(obj), 0);
  EXPECT_EQ(ozmiLockObjOf(obj), nullptr);
  EXPECT_FALSE(std::filesystem::exists(LockFile("u.sch")));

  LockLines foreign;
  foreign.owner = "999";
  WriteLock("u.sch", foreign.Text());
  // Unlocking does not break another's lock: it answers an error and leaves the file.
  EXPECT_EQ(ozmUnlockObj(obj), ozmStLOCK_ERROR);
  EXPECT_TRUE(std::filesystem::exists(LockFile("u.sch")));
  EXPECT_EQ(ozmLockObj(nullptr, 1), ozmStNOT_OPEN);
  EXPECT_EQ(ozmUnlockObj(nullptr), ozmStNOT_OPEN);
}

TEST_F(LockTest, IsMyLockAnswersEveryState) {
  ozmiObject* obj = FileObject("i.sch");
  struct Case {
    const char* name;
    LockLines lines;
    int status;
  };
  LockLines openOther;  // OPEN by a live process of ours, without our handle
  LockLines xferMine;
  xferMine.state = 2;
  xferMine.procId = os::ProcessId();
  LockLines xferOther = xferMine;
  // Both the process and the user are foreign here, so neither can make the lock ours.
  xferOther.procId = kLivePid;
  xferOther.owner = "999";
  LockLines closedMine;
  closedMine.state = 1;
  LockLines closedOther = closedMine;
  closedOther.owner = "999";
  LockLines orphan;
  orphan.procId = kDeadPid;
  const Case cases[] = {
      {"open, no handle", openOther, ozmStLOCKED},
      {"transfer to this process", xferMine, 0},
      {"transfer elsewhere, other user", xferOther, ozmStLOCKED},
      {"kept, own user", closedMine, 0},
      {"kept, other user", closedOther, ozmStLOCKED},
      {"orphaned", orphan, ozmStNOT_LOCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLock("i.sch", c.lines.Text());
    // Each row overwrites the same lock file. An orphaned one answers NOT_LOCKED although its file
    // is still there, since it holds nobody off.
    EXPECT_EQ(ozmIsMyLock(obj), c.status);
  }
  EXPECT_EQ(ozmIsMyLock(nullptr), ozmStBAD_HANDLE);
  EXPECT_EQ(ozmGetLockInfo(nullptr), nullptr);
  EXPECT_EQ(ozmGetLockFullInfo(nullptr), nullptr);
}

TEST_F(LockTest, PathOperationsAndFullInfo) {
  ozmiObject* obj = FileObject("p.sch");
  // An empty path has no lock file; the removal below calls it a failure.
  EXPECT_EQ(ozmiLockFileExists(""), 0);
  EXPECT_EQ(ozmiLockFileExists(obj->physPath), 0);
  EXPECT_EQ(ozmiRemoveLockFile(""), ozmStFAILURE);
  EXPECT_EQ(ozmiRemoveLockFile(obj->physPath), ozmStNO_ACCESS);  // nothing to override

  LockLines foreign;
  foreign.owner = "999";
  foreign.state = 1;
  WriteLock("p.sch", foreign.Text());
  EXPECT_EQ(ozmiLockIsMine(obj->physPath), 0);
  EXPECT_EQ(ozmiRemoveLockFile(obj->physPath), ozmStNO_ACCESS);
  {
    // The force lasts as long as this object lives, so the braces limit it to the one removal.
    ozmiForceScope force;
    EXPECT_EQ(ozmiRemoveLockFile(obj->physPath), 0);
  }
  EXPECT_EQ(ozmiLockFileExists(obj->physPath), 0);

  WriteLock("p.sch", foreign.Text());
  // The caller owns this record and gives it back with ozmFreeLockFullInfo.
  LockFullInfo* info = ozmGetLockFullInfo(obj);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->found, 1);
  EXPECT_STREQ(info->owner, "999");
  EXPECT_EQ(info->created, 1000);
  EXPECT_EQ(info->facId, 4);
  EXPECT_STREQ(info->facVer, "8.0");
  EXPECT_STREQ(info->wqVer, "5.2.0");
  EXPECT_EQ(info->procId, kLivePid);
  EXPECT_STREQ(info->hostId, "hostA");
  EXPECT_STREQ(info->path, ozmiLockFilePath(obj->physPath));
  EXPECT_EQ(info->state, 1);
  EXPECT_EQ(info->smFound, 0);
  ozmFreeLockFullInfo(info);

  LockFullInfo* empty = ozmNewLockFullInfo();
  // A new, empty record starts with state 1, so it does not look like a lock held open.
  EXPECT_EQ(empty->state, 1);
  ozmFreeLockFullInfo(empty);

  // A temporary record is released by the information call.
  int st = 0;
  // A second record for the same file. It stays out of objects_, because the call below releases
  // it and the teardown must not touch it again.
  ozmiObject* temp = ozmiNewObj(lib_, file_, "p.sch", nullptr, 0, obj->physPath, -1, &st);
  temp->flags |= ozmiFlagFREE_ME;
  EXPECT_NE(ozmGetLockInfo(temp), nullptr);
  // The type test no longer knows the record, which shows that it was released.
  EXPECT_EQ(ozmiIsType(temp, ozmiTypeOBJECT), 0);
}

// ---- The objects' lock hooks ----

TEST_F(LockTest, InstalledHooksLockThroughLockFiles) {
  ozmiObject* obj = FileObject("h.sch");
  ozmiInstallLockHooks();
  // The hook answers 0 where ozmiRemoveLockFile itself answers NO_ACCESS, so callers need not ask
  // first whether there is a lock.
  EXPECT_EQ(ozmiLocks.removeLockFile(obj->physPath), 0);  // nothing to remove
  ASSERT_EQ(ozmiLocks.lockOnOpen(obj), 0);
  EXPECT_EQ(ozmiLocks.lockFileExists(obj->physPath), 1);
  EXPECT_EQ(ozmiLocks.isMyLock(obj), 0);
  EXPECT_EQ(ozmiLocks.releaseLock(obj, 0, ozmStateNOTOPEN), 0);
  EXPECT_EQ(ozmiLocks.lockFileExists(obj->physPath), 0);

  LockLines foreign;
  foreign.owner = "999";
  WriteLock("h.sch", foreign.Text());
  EXPECT_EQ(ozmiLocks.lockOnOpen(obj), ozmStLOCKED);
  EXPECT_EQ(ozmiLocks.isMyLock(obj), ozmStLOCKED);
  // The more generous answer covers only a missing file; another's lock is still refused.
  EXPECT_EQ(ozmiLocks.removeLockFile(obj->physPath), ozmStNO_ACCESS);
  // The hooks are shared by the whole program, so they are reset for the tests that follow.
  ozmiResetLockHooks();
}

}  // namespace
