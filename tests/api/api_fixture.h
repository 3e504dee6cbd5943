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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "sheetfiles/load/block_loader.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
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
// not -1) and answers one line per command line:
//   "edit LIB NAME N"  opens the sheet for editing (qjpFileOpen, read and
//                      write: its lock), keeps it open: "ok" or "refused"
//   "load LIB NAME N"  loads the sheet (qjBlockLoad) and frees it again:
//                      "read-only", "writable" or "none"
// It ends when the test closes its input (or is killed with the object).
class Member {
 public:
  explicit Member(const std::string& folder, uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1)) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(in[1]);
      ::close(out[0]);
      ::_exit(Serve(folder, uid, gid, in[0], out[1]));
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    ready_ = Answer() == "ready";
  }
  ~Member() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  // Whether it could become the user and open the project.
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  std::string Ask(const std::string& command) {
    if (to_ == nullptr) return "";
    std::fprintf(to_, "%s\n", command.c_str());
    std::fflush(to_);
    return Answer();
  }

 private:
  std::string Answer() {
    char line[256];
    if (from_ == nullptr || std::fgets(line, sizeof line, from_) == nullptr) return "";
    std::string answer = line;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
  }

  static int Serve(const std::string& folder, uid_t uid, gid_t gid, int in, int out) {
    std::FILE* answers = ::fdopen(out, "w");
    auto say = [&](const char* text) {
      std::fprintf(answers, "%s\n", text);
      std::fflush(answers);
    };
    if (gid != static_cast<gid_t>(-1) && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0)) {
      say("cannot");
      return 1;
    }
    if (uid != static_cast<uid_t>(-1) && ::setresuid(uid, uid, uid) != 0) {
      say("cannot");
      return 1;
    }
    ::umask(022);
    if (::chdir(folder.c_str()) != 0) return 1;
    q_lintara_init(true);
    if (qjProjInit(q_get_version(), false) != 0) {
      say("no project");
      return 1;
    }
    say("ready");
    std::FILE* commands = ::fdopen(in, "r");
    char line[256];
    while (std::fgets(line, sizeof line, commands) != nullptr) {
      std::istringstream words(line);
      std::string verb, library, name;
      int sheet = 0;
      words >> verb >> library >> name >> sheet;
      if (verb == "edit") {
        int status = 0;
        ozmiObject* file =
            qjpFileOpen(KIND_SCHEMATIC, library.c_str(), name.c_str(), sheet, ozmModeREAD_WRITE, &status);
        say(file != nullptr && status == 0 ? "ok" : "refused");
      } else if (verb == "load") {
        int status = 0;
        block* b = qjBlockLoad(KIND_SCHEMATIC, library.c_str(), name.c_str(), sheet, Q_LOAD_EXISTING, &status);
        say(b == nullptr ? "none" : b->isReadOnly() ? "read-only" : "writable");
        if (b != nullptr) q_free_block(b);
      } else {
        say("?");
      }
    }
    return 0;
  }

  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  bool ready_ = false;
};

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

  test_support::TempDir dir_;
  std::string cwd_;
};

}  // namespace api_test
