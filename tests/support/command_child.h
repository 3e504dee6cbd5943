// A forked child that answers one-letter commands over a pipe pair: a second
// process holding locks, or stopped, or killed, at the test's command.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace test_support {

class CommandChild {
 public:
  // `serve` gets each command and answers with a letter.
  explicit CommandChild(const std::function<char(char)>& serve) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      char command;
      while (::read(down[0], &command, 1) == 1) {
        char answer = serve(command);
        if (::write(up[1], &answer, 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~CommandChild() {
    ::close(to_);
    ::close(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CommandChild(const CommandChild&) = delete;
  CommandChild& operator=(const CommandChild&) = delete;

  pid_t Pid() const { return pid_; }
  // False when the child is gone.
  bool Send(char command) { return ::write(to_, &command, 1) == 1; }
  // '?' when the child ended without an answer.
  char Receive() {
    char answer = 0;
    return ::read(from_, &answer, 1) == 1 ? answer : '?';
  }
  char Ask(char command) { return Send(command) ? Receive() : '?'; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace test_support
