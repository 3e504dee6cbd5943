// A copy of examples/sample opened as a program opens it: through
// liblintara.so and its public headers alone, with no stand-in of any of the
// library's seams. A test opens the project (Open: q_lintara_init, then
// qjProjInit in the project's folder) after it started the other members it
// needs: each Member is a process of its own (forked before the project
// opens, as another user when asked) that opens the project itself and
// answers the test's commands.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/names/checker_report.h"
#include "model/names/names.h"
#include "model/nets/net.h"
#include "sheetfiles/load/block_loader.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "support/command_child.h"
#include "support/temp_dir.h"

namespace api_test {

namespace fs = std::filesystem;

inline std::string Examples() { return LINTARA_TEST_DATA "/../../examples"; }

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A path as the library writes it ("\" between folders) in the system's form.
inline std::string SystemPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Another process of the project: started before this one opens it, it opens
// the project in `folder` itself (as the user and group given, when they are
// not -1) and answers the test's questions about MAIN:top.1. A child of
// test_support::CommandChild; its one-letter commands: 'o' open the project
// ('y', 'n', or 'c' when it cannot become the user), 'e' open the sheet for
// editing and keep it open (qjpFileOpen, read and write: its lock), 'l'
// load the sheet and free it again (qjBlockLoad).
class Member {
 public:
  explicit Member(const std::string& folder, uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1))
      : child_([folder, uid, gid](char command) { return Serve(folder, uid, gid, command); }),
        ready_(child_.Ask('o') == 'y') {}

  // Whether it could become the user and open the project.
  bool ready() const { return ready_; }
  pid_t pid() const { return child_.Pid(); }
  // "ok" or "refused".
  std::string Edit() { return child_.Ask('e') == 'y' ? "ok" : "refused"; }
  // "read-only", "writable" or "none".
  std::string Load() {
    const char answer = child_.Ask('l');
    return answer == 'r' ? "read-only" : answer == 'w' ? "writable" : "none";
  }

 private:
  static char Serve(const std::string& folder, uid_t uid, gid_t gid, char command) {
    int status = 0;
    switch (command) {
      case 'o':
        if (gid != static_cast<gid_t>(-1) && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0))
          return 'c';
        if (uid != static_cast<uid_t>(-1) && ::setresuid(uid, uid, uid) != 0) return 'c';
        ::umask(022);
        if (::chdir(folder.c_str()) != 0) return 'n';
        q_lintara_init(true);
        return qjProjInit(q_get_version(), false) == 0 ? 'y' : 'n';
      case 'e':
        return qjpFileOpen(KIND_SCHEMATIC, "MAIN", "top", 1, ozmModeREAD_WRITE, &status) != nullptr && status == 0
                   ? 'y'
                   : 'n';
      case 'l': {
        block* b = qjBlockLoad(KIND_SCHEMATIC, "MAIN", "top", 1, Q_LOAD_EXISTING, &status);
        const char answer = b == nullptr ? 'n' : b->isReadOnly() ? 'r' : 'w';
        if (b != nullptr) q_free_block(b);
        return answer;
      }
      default:
        return '?';
    }
  }

  test_support::CommandChild child_;
  bool ready_;
};

inline std::vector<net*> NetsOf(block* b) {
  std::vector<net*> nets;
  for (object* o : b->GetObjects())
    if (o != nullptr && o->GetType() == OBJ_NET) nets.push_back(static_cast<net*>(o));
  return nets;
}

// A feed-through symbol PARTS:thru: two pins named T (one pin,
// electrically), one X, inverted.
constexpr char kThroughSymbol[] =
    "V 53\nF Case\nY 1\nD 0 0 60 40\nZ 10\ni 3\n"
    "P 1 0 10 10 10 0 2 0\nL 2 12 8 0 1 0 1 0 T\n"
    "P 2 60 10 50 10 0 3 0\nL 52 12 8 0 1 0 1 0 T\n"
    "P 3 60 30 50 30 0 3 1\nL 52 32 8 0 1 0 1 0 X\nE\n";
// MAIN:pass places it: a net SIG on the first T, an unnamed net on the
// second.
constexpr char kThroughSheet[] =
    "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 20\n"
    "N 1\nJ 100 110 1\nJ 200 110 2\nS 1 2\nL 105 112 10 0 1 0 1 0 SIG\n"
    "N 2\nJ 260 110 2\nJ 320 110 1\nS 1 2\n"
    "I 10 parts:THRU 1 200 100 0 1 '\nC 1 2 1 0\nC 2 1 2 0\nE\n";

class SampleProject : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZRB_HOME");
    ::unsetenv("FDIR");
    fs::copy(Examples() + "/sample", Project(), fs::copy_options::recursive);
    cwd_ = fs::current_path().string();
  }
  void TearDown() override {
    for (dtype& kind : q_dtypes) {  // every loaded block ends
      while (!kind.blocks.empty()) {
        block* b = kind.blocks.front();
        b->SetRefCount(1);
        q_free_block(b);
      }
    }
    q_set_block(nullptr);
    qjProjExit();
    fs::current_path(cwd_);
  }

  // Starts the library and opens the project in its folder, as a program does.
  void Open() {
    fs::current_path(Project());
    ASSERT_EQ(q_lintara_init(true), 531);
    ASSERT_EQ(qjProjInit(q_get_version(), false), 0);
  }

  std::string Project(const std::string& rel = "") const {
    return rel.empty() ? dir_.Path("sample") : dir_.Path("sample/" + rel);
  }
  void Write(const std::string& rel, const std::string& text) const { WriteText(Project(rel), text); }

  static block* LoadSheet(const char* library, const char* name, int sheet = 1) {
    int status = 0;
    return qjBlockLoad(KIND_SCHEMATIC, library, name, sheet, Q_LOAD_EXISTING, &status);
  }

  // Writes PARTS:thru and MAIN:pass into the project, opens it and loads
  // MAIN:pass.
  block* OpenThroughSheet() {
    Write("libs/parts/sym/thru.1", kThroughSymbol);
    Write("libs/main/sch/pass.1", kThroughSheet);
    Open();
    return LoadSheet("MAIN", "pass");
  }

  // The two nets of MAIN:pass join through the pair of T pins: both are
  // named SIG, the label of the first.
  static void ExpectNetsJoinThroughThePair(block* sheet) {
    const std::vector<net*> nets = NetsOf(sheet);
    ASSERT_EQ(nets.size(), 2u);
    cell* joined = q_get_all_nets(nets[0], nullptr);
    EXPECT_EQ(q_count_cells(joined), 2);  // the net and the one beyond the pin of the same name
    qCellFree(joined);
    gl_blockptr = sheet;
    for (net* n : nets) {
      int unnamed = 0;
      EXPECT_STREQ(qjGetNetName(n, nullptr, &unnamed, 0), "SIG");
      EXPECT_EQ(unnamed, 0);
    }
    gl_blockptr = nullptr;
  }

  test_support::TempDir dir_;
  std::string cwd_;
};

}  // namespace api_test
