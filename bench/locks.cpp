// Taking and releasing the lock file of one file, 1,000 times, against the
// least a lock file needs: open(O_CREAT|O_EXCL), write, close and unlink.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_dir.h"
#include "storage/core/globals.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/objects.h"

namespace {

constexpr int kCycles = 1000;

// A lockable file object in the benchmark's directory.
struct Locked {
  MasterTable* master = nullptr;
  ozmiObject* obj = nullptr;

  // Builds what a lock call works on: a master, a file class, a database whose lock mode is ALL,
  // and an object tied to all three. The lock subfolder is created first, next to where top.sch
  // would be; top.sch itself is not written here.
  Locked() {
    const std::string dir = bench::TempDir("ozmlock");
    const std::string file = dir + "/top.sch";
    std::filesystem::create_directories(dir + "/lock");
    int st = 0;
    master = ozmiNewMaster("bench", &st);
    ozmiNewUserInfo(master, 4, "bench", "bench");
    ozmiGlobals.mainMaster = ozmiGlobals.curMaster = master;
    ClassTable* cls = ozmiNewClass(master, "FILE", &st);
    cls->physType = ozmPhysTypeFILE;
    DatabaseTable* db = ozmiNewDatabase(master, "Lib", &st);
    db->lockMode = ozmLockModeALL;
    obj = ozmiNewObj(nullptr, cls, "top", "sch", 0, file.c_str(), -1, &st);
    // An object may already have a file id after creation; one is made only when it is missing.
    if (obj->fileId == nullptr) ozmiNewFileId(obj);
    obj->database = db;
  }
  // Frees the file id while its object still exists, then the object, then the master. The globals
  // still point at that master, so they are reset straight afterwards.
  ~Locked() {
    ozmiFreeFileId(obj);
    ozmiFreeObj(obj);
    ozmiFreeMaster(master);
    ozmiResetGlobals();
  }
};

void BM_LockAndRelease(benchmark::State& state) {
  Locked locked;
  for (auto _ : state) {
    for (int i = 0; i < kCycles; ++i) {
      // The release runs only if the lock was taken, and each cycle has to end unlocked so that
      // the next starts from the same state.
      if (ozmLockObj(locked.obj, ozmLockTestUSERID) != 0 ||
          ozmiReleaseLock(locked.obj, 0, ozmStateNOTOPEN) != 0) {
        state.SkipWithError("lock failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BM_LockAndRelease)->Unit(benchmark::kMillisecond);

void BM_OpenExclUnlink(benchmark::State& state) {
  const std::string dir = bench::TempDir("ozmlock");
  // Made here too, since this benchmark may be run without the other; an existing folder is not an
  // error.
  std::filesystem::create_directories(dir + "/lock");
  const std::string path = dir + "/lock/peer.sch";
  // As many bytes as a lock file holds.
  const std::string text(400, 'x');
  for (auto _ : state) {
    for (int i = 0; i < kCycles; ++i) {
      // O_EXCL makes the open fail if the file exists, so each cycle depends on the unlink of the
      // one before.
      const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
      if (fd < 0 || ::write(fd, text.data(), text.size()) < 0 || ::close(fd) != 0 ||
          ::unlink(path.c_str()) != 0) {
        state.SkipWithError("peer failed");
        return;
      }
    }
  }
  // One item is one full cycle, as in BM_LockAndRelease, so the two item rates compare directly.
  state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BM_OpenExclUnlink)->Unit(benchmark::kMillisecond);

}  // namespace
