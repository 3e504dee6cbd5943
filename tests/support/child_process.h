// Running a piece of a test in a child process: with a file-size limit that
// makes every write past it fail as on a full disk (RLIMIT_FSIZE, its signal
// ignored), or to be killed at a random moment. The child inherits the test's
// state and ends with _exit, so nothing of it runs twice.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// Starts a child that takes what `take` takes (a file opened for writing
// under its lock, a rewrite begun, ...), tells the parent so and then waits
// until it is killed, or with `stopped` stops itself (SIGSTOP) as a writer
// the system stopped; its pid once it holds it (and has stopped), or -1 (the
// child reaped) when it could not take it.
inline pid_t StartHolder(const std::function<bool()>& take, bool stopped = false) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const char held = take() ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1 || held != 'y') ::_exit(1);
    if (stopped) ::raise(SIGSTOP);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 'n';
  const bool told = child > 0 && ::read(ready[0], &held, 1) == 1;
  ::close(ready[0]);
  if (told && held == 'y') {
    int status = 0;
    if (stopped) ::waitpid(child, &status, WUNTRACED);
    return child;
  }
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return -1;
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

// Reads the one-byte reports the child writes on `fd` until `count` came (or
// it closed its end), then kills and reaps it and closes `fd`: the reports
// read. `status` gets its exit code, kCrashed when the kill ended it.
inline int KillAfterReports(pid_t child, int fd, int count, int* status) {
  int seen = 0;
  char mark = 0;
  while (seen < count && ::read(fd, &mark, 1) == 1) ++seen;
  ::kill(child, SIGKILL);
  *status = Wait(child);
  ::close(fd);
  return seen;
}

// Exit code of a child that could not set up what it needed (a test skips).
constexpr int kCannot = 77;

// Runs `body` in a child whose files below `dir` live on a tmpfs of `bytes`
// of its own (a disk that fills up for real, not just for the child);
// kCannot when the machine gives none (root and mount namespaces needed).
inline int OnSmallDisk(const std::string& dir, size_t bytes, const std::function<int()>& body) {
  return Wait(Start([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return kCannot;
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) return kCannot;
    return body();
  }));
}

// Fills the file system of `dir` with the file "filler" but for about
// `left` bytes.
inline void FillBut(const std::string& dir, off_t left) {
  const std::string filler = dir + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> chunk(65536, 'x');
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, chunk.data(), chunk.size())) > 0;) size += n;
  if (::ftruncate(fd, size > left ? size - left : 0) != 0) std::perror("ftruncate");
  ::close(fd);
}

// The id of a process that has ended (a child started and reaped).
inline int DeadProcessId() {
  const pid_t child = Start([] { return 0; });
  Wait(child);
  return static_cast<int>(child);
}

}  // namespace child_process
