// Running a piece of a test in a child process: with a file-size limit that
// makes every write past it fail as on a full disk (RLIMIT_FSIZE, its signal
// ignored), or to be killed at a random moment. The child inherits the test's
// state and ends with _exit, so nothing of it runs twice.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace child_process {

// Exit code of a child that did not end by itself.
constexpr int kCrashed = -1;

// Runs `body` in a child whose files cannot grow past `limit` bytes; its
// answer (0 to 255) is the exit code, kCrashed when it died of a signal.
inline int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return kCrashed;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCrashed;
}

// Starts `body` in a child (its answer as exit code); the child's pid.
inline pid_t Start(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  return child;
}

// Waits for the child: its exit code, kCrashed when a signal ended it.
inline int Wait(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return kCrashed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCrashed;
}

// Kills the child at once and reaps it.
inline void Kill(pid_t child) {
  ::kill(child, SIGKILL);
  Wait(child);
}

// The id of a process that has ended (a child started and reaped).
inline int DeadProcessId() {
  const pid_t child = Start([] { return 0; });
  Wait(child);
  return static_cast<int>(child);
}

}  // namespace child_process
