// Linux implementation of the process, environment, time and library services.
#include "os/os.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace os {

const char* GetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

bool SetEnv(const char* name, const char* value) {
  return name && value && ::setenv(name, value, 1) == 0;
}

bool UnsetEnv(const char* name) { return name && ::unsetenv(name) == 0; }

namespace {

// The precise real-time clock: time() may read a coarse clock that lags the
// millisecond clock by a tick at a second boundary.
int64_t SystemNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

int64_t SystemMonotonic() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemSleep(int64_t ms) {
  if (ms <= 0) return;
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

int64_t NowMillis() {
  if (g_now != SystemNow) return g_now() * 1000;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
int64_t MonotonicMillis() { return g_monotonic(); }
void SleepMillis(int64_t ms) { g_sleep(ms); }

void SetClock(NowFn now, NowFn monotonic_millis, SleepFn sleep) {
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
  ::tzset();  // follow changes of TZ, as localtime() does
  ::localtime_r(&tt, &tm);
  return ToCalendar(tm);
}

namespace {

int g_library_error = 0;
std::string g_library_error_text;  // the loader's text of the last failure

void NoteLibraryError(int code) {
  const char* text = ::dlerror();
  g_library_error_text = text ? text : "";
  g_library_error = code;
}

// Directory of the running program, searched first for bare library names
// (as the original platform's loader does).
const std::string& ProgramDir() {
  static const std::string dir = [] {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }();
  return dir;
}

// The error number of a failed load. The loader does not always leave one in
// errno (never for a file that is not a library; sanitizer interceptors may
// clear it), so a missing file is told from an unloadable one here.
int LoadErrorCode(const std::string& path, int err) {
  if (err != 0) return err;
  if (path.find('/') == std::string::npos) {
    bool missing = g_library_error_text.find("cannot open shared object file") != std::string::npos;
    return missing ? ENOENT : ENOEXEC;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno ? errno : ENOENT;
  return ENOEXEC;
}

}  // namespace

void* LibraryOpen(const char* path) {
  if (!path || !*path) {
    g_library_error = ENOENT;
    g_library_error_text = "no library name";
    return nullptr;
  }
  std::string sys(path);
  for (char& c : sys) {
    if (c == '\\') c = '/';
  }
  if (sys.find('/') == std::string::npos && !ProgramDir().empty()) {
    std::string local = ProgramDir() + "/" + sys;
    if (::access(local.c_str(), F_OK) == 0) sys = local;
  }
  errno = 0;
  void* lib = ::dlopen(sys.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    int err = errno;
    NoteLibraryError(0);
    g_library_error = LoadErrorCode(sys, err);
  }
  return lib;
}

// Only the library's own exports count: dlsym also searches the libraries it
// depends on, whose entries of the same name are not the library's.
void* LibrarySymbol(void* lib, const char* name) {
  if (!lib || !name) return nullptr;
  void* sym = ::dlsym(lib, name);
  if (!sym) return nullptr;
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info{};
  if (::dlinfo(lib, RTLD_DI_LINKMAP, &own) != 0 ||
      ::dladdr1(sym, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0 || found != own)
    return nullptr;
  return sym;
}

bool LibraryClose(void* lib) {
  if (!lib) return true;
  if (::dlclose(lib) == 0) return true;
  int err = errno;
  NoteLibraryError(err ? err : EINVAL);
  return false;
}

const char* LibraryError() { return g_library_error_text.c_str(); }

int LibraryErrorCode() { return g_library_error; }

std::string CodeDir() {
  Dl_info info{};
  link_map* map = nullptr;
  void* here = reinterpret_cast<void*>(&CodeDir);
  if (::dladdr1(here, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map ||
      !map->l_name || !*map->l_name) {
    return ProgramDir();  // linked into the program itself
  }
  char* real = ::realpath(map->l_name, nullptr);
  std::string path = real ? real : map->l_name;
  std::free(real);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int ProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

SystemVersion GetSystemVersion() {
  SystemVersion v{true, 0, 2, 0, 0};
  struct utsname u {};
  if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d", &v.major, &v.minor);
  v.version = static_cast<uint32_t>(v.major & 0xFF) | static_cast<uint32_t>(v.minor & 0xFF) << 8;
  return v;
}

// Buffered standard streams are flushed first: nothing already printed is lost.
void ExitProcess(int code) {
  std::fflush(nullptr);
  RemoveLivenessMarks();  // exit handlers do not run here
  ::_exit(code);
}

bool HasConsole() { return ::isatty(STDOUT_FILENO) != 0; }

// ---- Memory ----

void* AllocateLargeBlock() noexcept {
  // Mapped with a block's room to spare, then trimmed to an aligned block:
  // only an aligned range can take a huge page.
  const size_t size = kLargeBlockSize;
  void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + size - 1) & ~uintptr_t(size - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const size_t tail = start + 2 * size - (aligned + size); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  (void)::madvise(block, size, MADV_HUGEPAGE);  // advice only: without it, plain pages
#endif
  return block;
}

void FreeLargeBlock(void* block) noexcept {
  if (block != nullptr) ::munmap(block, kLargeBlockSize);
}

}  // namespace os
