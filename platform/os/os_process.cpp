// Linux implementation of the process id and the process-alive test.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"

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

}  // namespace os
