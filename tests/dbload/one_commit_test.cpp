// Every read of the design database sees one commit: while the owner stores
// two versions of a design by turns (the host's store job), users who may
// only read read it at once, in read scopes (every net of every block) and
// through the public loads (a sheet with its symbols); each read is wholly
// one version, and every store finishes within the lock time-out.
// bench/db_one_commit.sh runs the same at length, with the counts it reads
// from LINTARA_ONE_COMMIT_SHEETS, _GATES, _STORES and _READERS (of each
// kind).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sheetfiles/checker/sample_fixture.h"
#include "support/db_peer.h"
#include "support/design_file.h"

namespace {

constexpr uid_t kReadOnlyUser = 65534;

long Setting(const char* name, long fallback) {
  const char* text = ::getenv(name);
  return text != nullptr && std::atol(text) > 0 ? std::atol(text) : fallback;
}

// A sheet of `gates` gates (the sample's PARTS:nand2) in a row, gate k
// driving net <letter><sheet>n<k>, which feeds input A of gate k+1.
std::string VersionSheet(char letter, int sheet, int gates) {
  std::string out = "V 53\nF Case\nY 0\nD 0 0 10000 4000\nZ 10\ni 0\n";
  char buf[256];
  for (int k = 0; k < gates; ++k) {
    const int x = k * 100;
    std::snprintf(buf, sizeof buf, "N %d\nJ %d 20 2\nJ %d 20 %d\n", k + 1, x + 60, x + 70, k + 1 < gates ? 5 : 1);
    out += buf;
    if (k + 1 < gates) {
      std::snprintf(buf, sizeof buf, "J %d 10 2\nS 1 2\nS 2 3\n", x + 100);
      out += buf;
    } else {
      out += "S 1 2\n";
    }
    std::snprintf(buf, sizeof buf, "L %d 22 10 0 1 0 1 0 %c%dn%d\n", x + 62, letter, sheet, k);
    out += buf;
  }
  for (int k = 0; k < gates; ++k) {
    std::snprintf(buf, sizeof buf, "I %d parts:NAND2 1 %d 0 0 1 '\nA %d -10 10 0 1 3 REFDES=U%d\n", gates + k + 1,
                  k * 100, k * 100, k);
    out += buf;
    if (k >= 1) out += "C " + std::to_string(k) + " 3 1 0\n";
    out += "C " + std::to_string(k + 1) + " 1 3 0\n";
  }
  return out + "E\n";
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A project of the version: the sample's libraries, `sheets` sheets.
std::string MakeVersion(const std::string& dir, char letter, int sheets, int gates) {
  const std::string sample = LINTARA_TEST_DATA "/../../examples/sample";
  WriteText(dir + "/tarn.ini", "DIR [pw] libs\\main (MAIN)\nDIR [r] libs\\parts (PARTS)\n");
  std::filesystem::copy(sample + "/lintara-settings.xml", dir + "/lintara-settings.xml");
  std::filesystem::create_directories(dir + "/libs/parts/sym");
  std::filesystem::create_directories(dir + "/libs/main/wir");
  for (const char* f : {"nand2.1", "nand2.pin"})
    std::filesystem::copy(sample + "/libs/parts/sym/" + f, dir + "/libs/parts/sym/" + f);
  for (int s = 0; s < sheets; ++s)
    WriteText(dir + "/libs/main/sch/s" + std::to_string(s) + ".1", VersionSheet(letter, s, gates));
  return dir;
}

}  // namespace

class OneCommit : public sheet_test::SampleProject {};

TEST_F(OneCommit, EveryReadBesideAStoringOwnerIsWhollyOneVersion) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a user who may only read";
  const int sheets = int(Setting("LINTARA_ONE_COMMIT_SHEETS", 4));
  const int gates = int(Setting("LINTARA_ONE_COMMIT_GATES", 12));
  const long stores = Setting("LINTARA_ONE_COMMIT_STORES", 4);
  const int extra = 3;  // version B has more gates on each sheet: nets come and go
  const std::string versions[2] = {MakeVersion(temp_ + "/a", 'A', sheets, gates),
                                   MakeVersion(temp_ + "/b", 'B', sheets, gates + extra)};
  const std::string folder = temp_ + "/designs", path = folder + "/design.db";
  std::filesystem::create_directory(folder);
  const auto store = [&](int version) {
    const lintara_host::RoundTripSummary summary = test_support::StoreProject(versions[version], path);
    EXPECT_TRUE(summary.stored && summary.failure.empty()) << summary.failure << summary.notStored;
  };
  store(0);
  ASSERT_EQ(::chmod(temp_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const std::string peer = test_support::PeerCopy(folder);
  const std::string a = std::to_string(gates), b = std::to_string(gates + extra);
  std::vector<std::unique_ptr<test_support::DbPeer>> readers;
  for (long i = 0; i < Setting("LINTARA_ONE_COMMIT_READERS", 1); ++i) {
    readers.push_back(std::make_unique<test_support::DbPeer>(std::vector<std::string>{"rounds", path, "0", a, b},
                                                             test_support::AsUser(kReadOnlyUser), peer));
    readers.push_back(std::make_unique<test_support::DbPeer>(
        std::vector<std::string>{"loads", path, "0", std::to_string(sheets), a, b},
        test_support::AsUser(kReadOnlyUser), peer));
  }
  for (auto& reader : readers) {
    const std::string line = reader->ReadLine();
    if (line.empty() && reader->Finish() == test_support::kPeerCannot)
      GTEST_SKIP() << "cannot become another user here";
    ASSERT_EQ(line, "under way");
  }
  for (long i = 1; i <= stores; ++i) store(int(i % 2));
  // Its input ended, each reader reports: "reads N failed F mixed M seen L".
  long counted[2] = {0, 0};
  for (size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE(i % 2 == 0 ? "scoped rounds" : "public loads");
    const int status = readers[i]->Finish();
    const std::string told = readers[i]->ReadLine();
    long reads = 0, failed = -1, mixed = -1;
    char seen[8] = {};
    ASSERT_EQ(std::sscanf(told.c_str(), "reads %ld failed %ld mixed %ld seen %7s", &reads, &failed, &mixed, seen), 4)
        << told;
    EXPECT_EQ(status, 0) << told;
    EXPECT_EQ(failed, 0) << told;
    EXPECT_EQ(mixed, 0) << told;
    EXPECT_GT(reads, 0) << told;
    counted[i % 2] += reads;
  }
  std::fprintf(stderr, "%ld stores; %ld scoped rounds and %ld public loads beside them, each one version\n", stores,
               counted[0], counted[1]);
}
