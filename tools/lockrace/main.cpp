// Races for the lock file of one file, as several programs opening it for
// writing would.
//
//   lintara_lockrace race FILE ROUNDS [bytimes]
//                                       take the lock, note the round, pass
//                                       the round on and unlock, until
//                                       ROUNDS rounds were played; with
//                                       "bytimes" folders are kept by their
//                                       times, as when none can be watched
//   lintara_lockrace hold FILE          take the lock, print "locked", wait
//
// FILE's directory holds the shared round counter "round" and, while a
// winner is inside its round, the marker "holder". Every won round is
// printed on standard output as "won N". A second holder at once (the marker
// is there already, or the round moved under the winner) ends the program
// with status 3. Status 2: bad arguments or set-up.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/os_folder_index.h"
#include "storage/core/globals.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/objects.h"

namespace {

// A storage manager with one lockable file object: the lock test compares the
// user and the process, so each racer is a different owner.
ozmiObject* SetUp(const std::string& file) {
  int st = 0;
  MasterTable* master = ozmiNewMaster("lockrace", &st);
  if (master == nullptr || ozmiNewUserInfo(master, 4, "race", "lockrace") != 0) return nullptr;
  ozmiGlobals.mainMaster = ozmiGlobals.curMaster = master;
  ClassTable* cls = ozmiNewClass(master, "RACEFILE", &st);
  cls->physType = ozmPhysTypeFILE;
  cls->lockTest = ozmLockTestUSERID | ozmLockTestPID;
  DatabaseTable* db = ozmiNewDatabase(master, "Race", &st);
  db->lockMode = ozmLockModeALL;
  ozmiObject* obj = ozmiNewObj(nullptr, cls, "racefile", nullptr, 0, file.c_str(), -1, &st);
  if (obj == nullptr || (obj->fileId == nullptr && ozmiNewFileId(obj) != 0)) return nullptr;
  obj->database = db;
  return obj;
}

std::string DirOf(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

long ReadRound(const std::string& path) {
  std::ifstream in(path);
  long round = 0;
  in >> round;
  return round;
}

void WriteRound(const std::string& path, long round) {
  std::ofstream(path, std::ios::trunc) << round << "\n";
}

int Race(ozmiObject* obj, const std::string& dir, long rounds) {
  const std::string roundFile = dir + "/round";
  const std::string holder = dir + "/holder";
  for (;;) {
    if (ReadRound(roundFile) >= rounds) return 0;
    if (ozmLockObj(obj, ozmLockTestUSERID | ozmLockTestPID) != ozmStSUCCESS) {
      ::sched_yield();  // lost: let the holder run
      continue;
    }
    // Inside: nobody else may be here.
    const int marker = ::open(holder.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (marker < 0) {
      std::fprintf(stderr, "second holder in the lock\n");
      return 3;
    }
    ::close(marker);
    const long round = ReadRound(roundFile);
    if (round < rounds) {
      std::printf("won %ld\n", round);
      WriteRound(roundFile, round + 1);
    }
    if (ReadRound(roundFile) != (round < rounds ? round + 1 : round)) {
      std::fprintf(stderr, "round moved under the holder\n");
      return 3;
    }
    ::unlink(holder.c_str());
    if (ozmiReleaseLock(obj, 0, ozmStateNOTOPEN) != ozmStSUCCESS) {
      std::fprintf(stderr, "unlock failed\n");
      return 3;
    }
    // A winner steps back a moment, as a user does: waits for a lock poll,
    // so one that takes it again at once would win every round.
    ::usleep(2000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string file = argv[2];
  ozmiObject* obj = SetUp(file);
  if (obj == nullptr) return 2;
  if (mode == "race" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "bytimes"))) {
    if (argc == 5) os::internal::SetFolderWatching(false);
    return Race(obj, DirOf(file), std::atol(argv[3]));
  }
  if (mode == "hold") {
    if (ozmLockObj(obj, ozmLockTestUSERID | ozmLockTestPID) != ozmStSUCCESS) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return 2;
}
