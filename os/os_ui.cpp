// Console, windows and message boxes where there is no windowing system: the
// error reporter's outputs for a process without a console, and commands.
//
// A process "has a console" while its error stream is an open descriptor, as a
// console program of the original platform does even when its output is
// redirected. Without windows, a new console and a message box write to the
// controlling terminal (or, failing that, the error stream); no window of
// another process exists. Tests replace these routines through SetUiHooks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"

namespace os {

namespace {

UiHooks g_hooks{};

// Writes the text whole to the terminal, else to the error stream.
void WriteToUser(const std::string& text) {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  bool own = fd >= 0;
  if (!own) fd = STDERR_FILENO;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (own) ::close(fd);
}

}  // namespace

bool HasErrorConsole() {
  if (g_hooks.has_console) return g_hooks.has_console();
  return ::fcntl(STDERR_FILENO, F_GETFD) != -1;
}

void NewConsoleWrite(const char* text) {
  if (!text) return;
  if (g_hooks.new_console_write) {
    g_hooks.new_console_write(text);
    return;
  }
  WriteToUser(text);
}

bool SendToWindow(const char* title, uint32_t id, const void* data, size_t size) {
  if (g_hooks.send_to_window) return g_hooks.send_to_window(title, id, data, size);
  return false;  // no windows here
}

void MessageBox(const char* text, const char* caption, bool foreground) {
  if (!text) text = "";
  if (g_hooks.message_box) {
    g_hooks.message_box(text, caption, foreground);
    return;
  }
  std::string shown;
  if (caption && *caption) shown = std::string(caption) + ": ";
  shown += text;
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  WriteToUser(shown);
}

void SetUiHooks(const UiHooks* hooks) { g_hooks = hooks ? *hooks : UiHooks{}; }

int RunCommand(const char* command) {
  if (!command) return -1;
  std::fflush(nullptr);
  return std::system(command);
}

}  // namespace os
