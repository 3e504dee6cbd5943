// Wall-clock timer and system probes over the OS layer.
//
// zvTimer mode 0 derives the local offset from the UTC and local calendar
// forms of one instant: the weekday and hour of each may be overridden from
// the environment (for tests of time-zone handling); the minutes of the offset
// (half-hour zones) come from the calendars.
#include "runtime/zvos.h"

#include <charconv>
#include <cstring>

#include "os/os.h"

namespace {

// The environment variable as an integer in [lo, hi], or the fallback when it
// is unset, not a whole decimal number, or out of range.
int Override(const char* name, int lo, int hi, int fallback) {
  const char* text = os::GetEnv(name);
  if (!text) return fallback;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || ptr == text || value < lo || value > hi) return fallback;
  return value;
}

int64_t LocalSeconds(int64_t utc) {
  os::Calendar gm = os::UtcCalendar(utc);
  os::Calendar local = os::LocalCalendar(utc);
  int gm_day = Override("ZV_TIMER_GMDAY", 0, 6, gm.weekday);
  int gm_hour = Override("ZV_TIMER_GMHOUR", 0, 23, gm.hour);
  int local_day = Override("ZV_TIMER_LOCALDAY", 0, 6, local.weekday);
  int local_hour = Override("ZV_TIMER_LOCALHOUR", 0, 23, local.hour);
  int day_diff = local_day - gm_day;
  if (gm_day == 0 && local_day == 6) day_diff = -1;
  if (local_day == 0 && gm_day == 6) day_diff = 1;
  int64_t hours = static_cast<int64_t>(day_diff) * 24 + local_hour - gm_hour;
  return utc + hours * 3600 + static_cast<int64_t>(local.minute - gm.minute) * 60;
}

}  // namespace

int zvTimer(int mode, int32_t* out) {
  if (mode != 0 && mode != 1) return 2;
  int64_t now_ms = os::NowMillis();
  int64_t utc = now_ms / 1000;
  int64_t result;
  if (mode == 0) {
    result = LocalSeconds(utc);
  } else {
    os::Calendar local = os::LocalCalendar(utc);
    int64_t seconds = static_cast<int64_t>(local.hour) * 3600 +
                      static_cast<int64_t>(local.day) * 86400 + local.minute * 60 + local.second -
                      86400;
    result = seconds * 100 + (now_ms % 1000) / 10;
  }
  // 32 bits, as the stored time stamps are (wraps after January 2038).
  if (out) *out = static_cast<int32_t>(result);
  return 0;
}

// The probes ask once; the answer cannot change while the process runs.
int zvOsIsNt(void) {
  static const int nt = [] {
    os::SystemVersion v = os::GetSystemVersion();
    return v.available && (v.version & 0x80000000u) == 0 ? 1 : 0;
  }();
  return nt;
}

int zvOsIsWin9x(void) {
  static const int win9x = [] {
    os::SystemVersion v = os::GetSystemVersion();
    return v.available && v.platform_id == 1 ? 1 : 0;
  }();
  return win9x;
}

int zvOsNoVersionEx(void) {
  static const int none = os::GetSystemVersion().available ? 0 : 1;
  return none;
}

int zvOsCpuCount(void) { return os::ProcessorCount(); }
