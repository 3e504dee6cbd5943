// Linux implementation of the process id, the process-alive test and running
// a program to its end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/os.h"

namespace os {

namespace {

int SystemProcessId() { return static_cast<int>(::getpid()); }

// kill with signal 0 only asks: ESRCH means no such process; EPERM means one
// exists that we may not signal. Ids 0 and below name process groups, never
// one process, so they are no process.
bool SystemProcessAlive(int pid) {
  if (pid == SystemProcessId()) return true;
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno != ESRCH;
}

ProcessIdFn g_pid = SystemProcessId;
ProcessAliveFn g_alive = SystemProcessAlive;

}  // namespace

int ProcessId() { return g_pid(); }
bool ProcessAlive(int pid) { return g_alive(pid); }

void SetProcessHooks(ProcessIdFn process_id, ProcessAliveFn alive) {
  g_pid = process_id ? process_id : SystemProcessId;
  g_alive = alive ? alive : SystemProcessAlive;
}

int RunAndWait(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return -1;
  std::string program = arguments[0];
  const bool path = program.find_first_of("\\/") != std::string::npos;
  if (path && !ResolvePath(arguments[0], program)) return -1;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(program.data());
  for (size_t i = 1; i < arguments.size(); ++i) argv.push_back(const_cast<char*>(arguments[i].c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);  // what was printed comes before the program's output
  pid_t pid = 0;
  const int started = path ? ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), ::environ)
                           : ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), ::environ);
  if (started != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace os
