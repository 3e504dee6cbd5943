// A process of its own for tests of modes decided once, and the environment
// put back after every test (see fresh_process.h).
#include "support/fresh_process.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace fresh_process {
namespace {

// What the program started with.
struct Start {
  std::vector<std::string> env;  // "NAME=value"
  std::string cwd;
};

const Start& Initial() {
  static const Start start = [] {
    Start s;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) s.env.emplace_back(*e);
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) s.cwd = buf;
    return s;
  }();
  return start;
}

void RestoreEnvironment() {
  const std::vector<std::string>& start = Initial().env;
  const std::set<std::string> wanted(start.begin(), start.end());
  std::vector<std::string> now;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) now.emplace_back(*e);
  for (const std::string& entry : now) {
    if (wanted.count(entry) != 0) continue;
    ::unsetenv(entry.substr(0, entry.find('=')).c_str());
  }
  for (const std::string& entry : start) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq);
    const char* value = ::getenv(name.c_str());
    if (value == nullptr || entry.compare(eq + 1, std::string::npos, value) != 0)
      ::setenv(name.c_str(), entry.c_str() + eq + 1, 1);
  }
}

int g_started = 0;  // tests started in this process

class Watcher : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ++g_started; }
  void OnTestEnd(const ::testing::TestInfo&) override { RestoreEnvironment(); }
};

[[maybe_unused]] const bool g_registered = [] {
  Initial();
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watcher);
  return true;
}();

// Runs this program on the one test with the starting environment (without
// the test framework's own variables: the command line says what counts);
// its exit status, and its output in *out.
int RunAlone(const std::string& test, std::string* out) {
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + test, "--gtest_repeat=1",
                                   "--gtest_shuffle=0", "--gtest_color=no"};
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) args[0].assign(self, static_cast<size_t>(n));
  std::vector<std::string> env;
  for (const std::string& entry : Initial().env)
    if (entry.compare(0, 6, "GTEST_") != 0) env.push_back(entry);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* cwd = Initial().cwd.c_str();

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -1;
  }
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (*cwd != '\0' && ::chdir(cwd) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buf, sizeof buf);
    if (got > 0) {
      out->append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool Here() {
  // The one test of its process (as under ctest), on its first round: the
  // test runs here. Even the first of many runs apart, as what it sets would
  // stay for the others.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() <= 1 && g_started <= 1) return true;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  std::string output;
  const int status = RunAlone(test, &output);
  if (status != 0 || output.find("[  PASSED  ] 1 test.") == std::string::npos)
    ADD_FAILURE() << "Run alone in a new process, the test failed (exit status " << status
                  << "):\n" << output;
  return false;
}

}  // namespace fresh_process
