// The operating-system layer: the only code that calls the system directly.
// Paths handed to it use the engine's "\" grammar; it maps them to "/".
#pragma once

#include <cstdint>
#include <string>

namespace os {

// ---- Environment ----
// Value of an environment variable, or null when unset. Stays valid until the
// variable is changed through SetEnv/UnsetEnv.
const char* GetEnv(const char* name);
bool SetEnv(const char* name, const char* value);
bool UnsetEnv(const char* name);

// ---- Time ----
// Seconds since 1970-01-01 UTC. Replaceable so that tests need not wait.
int64_t Now();
// Monotonic milliseconds, for elapsed times.
int64_t MonotonicMillis();
void SleepMillis(int64_t ms);

using NowFn = int64_t (*)();
using SleepFn = void (*)(int64_t ms);
// Replaces the wall clock / sleep (null restores the system's). For tests.
void SetClock(NowFn now, NowFn monotonic_millis, SleepFn sleep);

// Calendar fields of a time (seconds since 1970), in UTC or local time.
struct Calendar {
  int year;     // e.g. 2026
  int month;    // 0-11
  int day;      // 1-31
  int hour, minute, second;
  int weekday;  // 0 = Sunday
  int yearday;  // 0-365
};
Calendar UtcCalendar(int64_t t);
Calendar LocalCalendar(int64_t t);

// ---- Dynamic libraries ----
void* LibraryOpen(const char* path);          // null on failure
void* LibrarySymbol(void* lib, const char* name);
void LibraryClose(void* lib);
const char* LibraryError();                    // last failure text, or ""

// ---- Process ----
int ProcessorCount();
int ProcessId();
// Ends the process at once with the code (no static destructors).
[[noreturn]] void ExitProcess(int code);
// Whether standard output is a terminal ("the process has a console").
bool HasConsole();

}  // namespace os
