// The design-database peer program (tools/dbpeer) started for a test: a
// process of its own, exec'd anew (it inherits no open of the file from the
// test), as another user or after a set-up of its own (a mount namespace),
// asked its serve commands one line at a time, or run to its end.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

constexpr const char kDbPeer[] = LINTARA_BUILD_DIR "/tools/dbpeer/lintara_dbpeer";

// Runs in the child before it execs the peer; false makes the child end
// with status kPeerCannot (the test skips).
using PeerSetUp = std::function<bool()>;
constexpr int kPeerCannot = 77;

// A set-up that makes the child the user `id` (group `id`, with the
// supplementary `groups`).
inline PeerSetUp AsUser(uid_t id, std::vector<gid_t> groups = {}) {
  return [id, groups] {
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(id, id, id) == 0 &&
           ::setresuid(id, id, id) == 0;
  };
}

// A copy of the peer in `dir` that every user may run (the build folder may
// lie where only its owner may enter); its path.
inline std::string PeerCopy(const std::string& dir) {
  const std::string copy = dir + "/lintara_dbpeer";
  std::error_code error;
  std::filesystem::copy_file(kDbPeer, copy, std::filesystem::copy_options::overwrite_existing, error);
  ::chmod(copy.c_str(), 0755);
  return copy;
}

class DbPeer {
 public:
  // Starts `lintara_dbpeer ARGS...`; its standard input and output are the
  // test's to use, its standard error goes to the test's.
  // `program`: the peer's path (a copy another user may run).
  explicit DbPeer(const std::vector<std::string>& args, const PeerSetUp& setUp = {},
                  const std::string& program = kDbPeer) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(down[0], 0) < 0 || ::dup2(up[1], 1) < 0) ::_exit(126);
      if (setUp && !setUp()) ::_exit(kPeerCannot);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = ::fdopen(up[0], "r");
  }
  ~DbPeer() {
    if (to_ >= 0) ::close(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DbPeer(const DbPeer&) = delete;
  DbPeer& operator=(const DbPeer&) = delete;

  pid_t Pid() const { return pid_; }
  // One command and its answer line ("" when the peer ended).
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(to_, line.data(), line.size()) != ssize_t(line.size())) return std::string();
    return ReadLine();
  }
  // The next line the peer printed, without its line end ("" at its end).
  std::string ReadLine() {
    char buf[4096];
    if (from_ == nullptr || std::fgets(buf, sizeof buf, from_) == nullptr) return std::string();
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Ends its input and waits for it: its exit status, -1 when a signal
  // ended it.
  int Finish() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    int status = 0;
    const pid_t waited = pid_ > 0 ? ::waitpid(pid_, &status, 0) : -1;
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  std::FILE* from_ = nullptr;
};

}  // namespace test_support
