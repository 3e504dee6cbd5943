// A writer killed in the middle of a long transaction leaves every committed
// change and none of the uncommitted ones; a full disk inside a transaction
// keeps none of it; damaged or foreign files open with a clear failed result.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "db_fixture.h"

using namespace Pellan;

namespace {

constexpr int kBatch = 40;

bool Report(int fd, char what, int batch) {
  std::string line = std::string(1, what) + std::to_string(batch) + "\n";
  return ::write(fd, line.data(), line.size()) == ssize_t(line.size());
}

// The child: adds the block of its round, then writes batches of nets named
// b<batch>_<i> into it, each batch in one transaction, reporting the middle
// ("M") and the commit ("C") of each, until it is killed.
[[noreturn]] void RunWriter(const std::string& path, int round, int fd) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  MutableContainerT<IBlock> block;
  if (!db.OpenPellan(ProjectData(path, "writer", false)) || !db.GetSnapshotByName(snapshot, "main") ||
      !LockerT<ISnapshot>::Lock(snapshot, locked) || !locked->AddBlock(block, "round" + std::to_string(round), false))
    ::_exit(2);
  for (int batch = 1;; ++batch) {
    if (!snapshot->BeginTransaction()) ::_exit(3);
    for (int i = 0; i < kBatch; ++i) {
      MutableContainerT<INet> net;
      std::string label = "b" + std::to_string(batch) + "_" + std::to_string(i);
      if (!block->AddNet(net, label, {eNetTypeSignal}) ||
          !net->SetAttribute("BATCH", std::to_string(batch), eAttrType2))
        ::_exit(4);
      if (i == kBatch / 2 && !Report(fd, 'M', batch)) ::_exit(5);
    }
    if (!snapshot->CommitTransaction() || !Report(fd, 'C', batch)) ::_exit(6);
  }
}

// Reads one report line; false at the end of the pipe.
bool ReadLine(FILE* in, char& what, int& batch) { return std::fscanf(in, " %c%d", &what, &batch) == 2; }

}  // namespace

class ReliabilityTest : public DbTest {};

TEST_F(ReliabilityTest, KilledWriterLeavesExactlyTheCommittedBatches) {
  {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
  }
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int committedBeforeKill = 1 + round % 3;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      RunWriter(path_, round, fds[1]);
    }
    ::close(fds[1]);
    FILE* in = ::fdopen(fds[0], "r");
    char what = 0;
    int batch = 0;
    bool ready = false;
    while (ReadLine(in, what, batch))
      if (what == 'M' && batch == committedBeforeKill + 1) {
        ready = true;
        break;
      }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::fclose(in);
    ASSERT_TRUE(ready) << "the writer stopped early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status));

    PellanPI db;
    ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "checker", false))));
    ContainerT<ISnapshot const> snapshot;
    ListT<BlockInfo> found;
    ContainerT<IBlock const> top;
    ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
    ASSERT_TRUE(Ok(snapshot->FindBlock(found, "round" + std::to_string(round), {})));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(Ok(snapshot->GetBlock(top, found[0].index)));
    IteratorT<INet const> nets;
    ASSERT_TRUE(Ok(top->GetIterNets(nets)));
    std::map<int, int> perBatch;
    for (; nets.IsValid(); ++nets) {
      String label, value;
      ASSERT_TRUE(Ok(nets->GetLabel(label)));
      int b = std::stoi(label.substr(1));
      ASSERT_TRUE(Ok(nets->GetAttribute("BATCH", value, eAttrType2)));
      EXPECT_EQ(value, std::to_string(b));
      ++perBatch[b];
    }
    // Every batch reported committed is whole; any later one is whole or absent.
    ASSERT_GE(int(perBatch.size()), committedBeforeKill);
    int expected = 1;
    for (auto [b, count] : perBatch) {
      EXPECT_EQ(b, expected++);
      EXPECT_EQ(count, kBatch) << "batch " << b;
    }
    ASSERT_TRUE(Ok(db.ClosePellan()));
  }
}

// A file system that fills up in the middle of a client's transaction (the
// file size limit of a child process): the call that meets it fails, and
// when SQLite ended the transaction every later write and the commit fail
// until the client rolls back. Nothing of the transaction reaches the file,
// not even the writes after the disk has room again.
TEST_F(ReliabilityTest, AFullDiskInsideATransactionKeepsNoneOfIt) {
  MakeDesign();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    auto report = [&](char what, const Result& r) {
      std::string line = std::string(1, what) + std::to_string(r.GetErrorCategory()) + " " +
                         std::to_string(r.GetErrorCode()) + "\n";
      if (::write(fds[1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(5);
    };
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    ListT<BlockInfo> found;
    ContainerT<IBlock const> block;
    MutableContainerT<IBlock> top;
    if (!db.OpenPellan(ProjectData(path_, "writer", false)) || !db.GetSnapshotByName(snapshot, "main") ||
        !snapshot->FindBlock(found, "top", {}) || found.size() != 1 || !snapshot->GetBlock(block, found[0].index) ||
        !LockerT<IBlock>::Lock(block, top) || !snapshot->BeginTransaction())
      ::_exit(2);
    for (int i = 0; i < 20; ++i) {
      MutableContainerT<INet> net;
      if (!top->AddNet(net, "before" + std::to_string(i), {eNetTypeSignal})) ::_exit(3);
    }
    // Changed pages stay in memory until the commit; the journal takes the
    // old content of each page a call first changes, and soon meets the
    // limit (as the file would, were it to grow).
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = 8192;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Result r;
    for (int i = 0; r && i < 20000; ++i) {
      MutableContainerT<INet> net;
      r = top->AddNet(net, "big" + std::to_string(i), {eNetTypeSignal});
      if (r) r = net->SetAttribute("DATA", std::string(2000, char('a' + i % 26)), eAttrType2);
    }
    report('F', r);
    limit.rlim_cur = unlimited;  // room again
    ::setrlimit(RLIMIT_FSIZE, &limit);
    MutableContainerT<INet> after;
    report('A', top->AddNet(after, "after", {eNetTypeSignal}));
    report('C', snapshot->CommitTransaction());
    report('R', snapshot->IsTransactionActive() ? snapshot->RollbackTransaction() : Result::Success());
    ::_exit(0);
  }
  ::close(fds[1]);
  FILE* in = ::fdopen(fds[0], "r");
  std::map<char, std::pair<int, int>> reports;
  char what = 0;
  int category = 0, code = 0;
  while (std::fscanf(in, " %c%d %d", &what, &category, &code) == 3) reports[what] = {category, code};
  std::fclose(in);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports['F'].first, eCategoryIo);  // the full disk, as it happened
  // The later write either joined the transaction SQLite kept (the failed
  // call undone whole) or was refused with the failed transaction; the
  // commit likewise; the rollback worked.
  const std::pair<int, int> failed(eCategoryTransaction, eCodeTransactionFailed);
  if (reports['A'].first != 0) {
    EXPECT_EQ(reports['A'], failed);
    EXPECT_EQ(reports['C'], failed);
  }
  EXPECT_EQ(reports['R'].first, 0);

  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ListT<BlockInfo> found;
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "checker", false))));
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  ASSERT_TRUE(Ok(snapshot->FindBlock(found, "top", {})));
  ASSERT_TRUE(Ok(snapshot->GetBlock(top, found[0].index)));
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(top->GetIterNets(nets)));
  std::vector<std::string> kept;
  for (; nets.IsValid(); ++nets) {
    String label;
    ASSERT_TRUE(Ok(nets->GetLabel(label)));
    kept.push_back(label);
  }
  EXPECT_TRUE(kept.empty()) << kept.size() << " nets, the first " << kept.front();
}

// A process killed inside a checkpoint leaves the file's header page new and
// the pages after it old or missing, with the log that holds them beside it:
// the file opens and reads from the log.
TEST_F(ReliabilityTest, ACheckpointCutShortOpensFromItsLog) {
  MakeDesign(500);
  // Every page rewritten into the log and not checkpointed (as an older
  // version kept the file while a writer had it): the copy taken now is
  // what a checkpoint killed after its first page leaves.
  const std::string cut = dir_ + "/cut.db";
  {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; VACUUM;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::filesystem::copy_file(path_, cut);
    std::filesystem::copy_file(path_ + "-wal", cut + "-wal");
    sqlite3_close(writer);
  }
  ASSERT_GT(std::filesystem::file_size(cut), 8192u);
  std::filesystem::resize_file(cut, 8192);
  PellanPI db;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(cut, "t", false))));
  ContainerT<ISnapshot const> snapshot;
  ListT<BlockInfo> found;
  ContainerT<IBlock const> top;
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  ASSERT_TRUE(Ok(snapshot->FindBlock(found, "top", {})));
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(Ok(snapshot->GetBlock(top, found[0].index)));
  ASSERT_TRUE(Ok(top->GetIterNets(nets)));
  int count = 0;
  for (; nets.IsValid(); ++nets) ++count;
  EXPECT_EQ(count, 500);
}

TEST_F(ReliabilityTest, DamagedAndForeignFilesFailClearly) {
  // A design with enough rows to span many pages.
  MakeDesign(2000);
  std::string good;
  {
    std::ifstream in(path_, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 16384u);
  auto write = [&](const std::string& bytes) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes; };
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  };
  const Case cases[] = {
      {"garbage header", std::string(8192, 'x'), eCodeNotADatabase},
      {"cut to half", good.substr(0, good.size() / 2), eCodeDamaged},
      {"cut inside the header", good.substr(0, 60), eCodeDamaged},
      {"cut inside a page", good.substr(0, good.size() - 100), eCodeDamaged},
      {"empty", "", eCodeNotADatabase},
  };
  for (const Case& k : cases) {
    write(k.bytes);
    for (int attempt = 0; attempt < 2; ++attempt) {  // no half-open session is left behind
      PellanPI db;
      EXPECT_TRUE(Fails(db.OpenPellan(ProjectData(path_, "t", false)), eCategoryIo, k.code)) << k.what;
      EXPECT_FALSE(db.IsOpen());
    }
  }

  // A file of another program, and one written by a newer version.
  std::remove(path_.c_str());
  Sql("CREATE TABLE t(x)");
  PellanPI db;
  EXPECT_TRUE(Fails(db.OpenPellan(ProjectData(path_, "t", true)), eCategoryIo, eCodeNotADatabase));
  write(good);
  Sql("UPDATE meta SET value = 99 WHERE key = 'format'");
  EXPECT_TRUE(Fails(db.OpenPellan(ProjectData(path_, "t", false)), eCategoryIo, eCodeNewerFormat));
  EXPECT_TRUE(Fails(db.OpenPellan(ProjectData(dir_ + "/missing.db", "t", false)), eCategoryIo, eCodeCannotOpen));
  EXPECT_TRUE(Fails(db.OpenPellan(ProjectData(dir_ + "/no/such.db", "t", true)), eCategoryIo, eCodeCannotOpen));

  // Damaged pages in the middle: every call answers, none crashes.
  std::string scribbled = good;
  for (size_t i = 3 * 4096; i < scribbled.size() - 4096; i += 7 * 4096)
    for (size_t j = 0; j < 4096; ++j) scribbled[i + j] = char((i + j * 31) & 0xFF);
  write(scribbled);
  if (db.OpenPellan(ProjectData(path_, "t", false))) {
    ContainerT<ISnapshot const> snapshot;
    ListT<BlockInfo> found;
    ContainerT<IBlock const> top;
    IteratorT<INet const> nets;
    Result r = db.GetSnapshotByName(snapshot, "main");
    if (r) r = snapshot->FindBlock(found, "top", {});
    if (r && !found.empty()) r = snapshot->GetBlock(top, found[0].index);
    if (r) r = top->GetIterNets(nets);
    for (; r && nets.IsValid(); ++nets) {
      String label;
      r = nets->GetLabel(label);
    }
    if (!r) {
      EXPECT_EQ(r.GetErrorCategory(), eCategoryIo) << r.GetDescription();
    }
    db.ClosePellan();
  }
  // An empty file may be made a design database when asked to.
  write("");
  EXPECT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "t", true))));
}
