// Linux implementation of the process, environment, time and library services.
#include "platform/os/os.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace os {

// Wraps the C library's calls for environment, time, shared libraries and process facts. Now,
// MonotonicMillis and SleepMillis go through function pointers that SetClock swaps, while the
// calendar conversions depend on the time passed in. Environment and library calls turn null
// arguments away before they reach the system.
const char* GetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

bool SetEnv(const char* name, const char* value) {
  return name && value && ::setenv(name, value, 1) == 0;
}

bool UnsetEnv(const char* name) { return name && ::unsetenv(name) == 0; }

namespace {

int64_t SystemNow() { return static_cast<int64_t>(::time(nullptr)); }

int64_t SystemMonotonic() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The fraction is cut, not rounded: 2 s and 345678901 ns give 2345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemSleep(int64_t ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the remaining time back into ts, so a
  // sleep interrupted by a signal resumes instead of starting over.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

NowFn g_now = SystemNow;
NowFn g_monotonic = SystemMonotonic;
SleepFn g_sleep = SystemSleep;

Calendar ToCalendar(const struct tm& tm) {
  return Calendar{tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour,
                  tm.tm_min,         tm.tm_sec, tm.tm_wday, tm.tm_yday};
}

}  // namespace

int64_t Now() { return g_now(); }
int64_t MonotonicMillis() { return g_monotonic(); }
void SleepMillis(int64_t ms) { g_sleep(ms); }

void SetClock(NowFn now, NowFn monotonic_millis, SleepFn sleep) {
  // Each pointer falls back separately, so one can be replaced while the others stay the system's.
  g_now = now ? now : SystemNow;
  g_monotonic = monotonic_millis ? monotonic_millis : SystemMonotonic;
  g_sleep = sleep ? sleep : SystemSleep;
}

Calendar UtcCalendar(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  ::gmtime_r(&tt, &tm);
  return ToCalendar(tm);
}

Calendar LocalCalendar(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  ::localtime_r(&tt, &tm);
  return ToCalendar(tm);
}

// RTLD_NOW makes an unresolved function fail here rather than at its first call.
void* LibraryOpen(const char* path) { return path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* LibrarySymbol(void* lib, const char* name) { return lib && name ? ::dlsym(lib, name) : nullptr; }

void LibraryClose(void* lib) {
  if (lib) ::dlclose(lib);
}

const char* LibraryError() {
  // dlerror clears the message it returns, so a second call in a row gives "".
  const char* e = ::dlerror();
  return e ? e : "";
}

int ProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int ProcessId() { return static_cast<int>(::getpid()); }

void ExitProcess(int code) { ::_exit(code); }

bool HasConsole() { return ::isatty(STDOUT_FILENO) != 0; }

}  // namespace os
