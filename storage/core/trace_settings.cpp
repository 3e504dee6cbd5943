// The trace and debug masks from OZMVERBOSE and OZMDEBUG.
#include <cstring>
#include <string>

#include "runtime/zvpath.h"
#include "storage/core/globals.h"

namespace {

struct Keyword {
  const char* word;
  int bits;
};

const Keyword kVerbose[] = {
    {"LEVEL1", 0x2},     {"LEVEL2", 0x6},    {"LEVEL3", 0xE},   {"LEVEL4", 0x1E},
    {"DBREAD1", 0x20},   {"DBREAD2", 0x60},  {"DBWRITE", 0x80}, {"LOCK", 0x100},
    {"META", 0x400},     {"MEGA", 0x1000},   {"SPATH", 0x4000}, {"ALL", 0xFFFE},
};

const Keyword kDebug[] = {
    {"LEVEL1", 0x1}, {"LEVEL2", 0x2}, {"INTER", 0x4}, {"NOPTR", 0x8}, {"ALL", 0xFFFF},
};

bool Holds(const std::string& value, const char* word) {
  return value.find(word) != std::string::npos;
}

// The mask the keywords of the value give; `none` when none is found and the
// value does not say NONE.
template <size_t N>
int MaskOf(const std::string& value, const Keyword (&keywords)[N], int none) {
  int mask = 0;
  for (const Keyword& k : keywords)
    if (Holds(value, k.word)) mask |= k.bits;
  if (mask == 0 && !Holds(value, "NONE")) mask = none;
  return mask;
}

}  // namespace

int ozmReadTraceSettings(void) {
  ozmTraceMask = 0;
  ozmDebugMask = 0;
  // kzGetenv shares one buffer between calls: each value is copied at once.
  if (const char* verbose = kzGetenv("OZMVERBOSE")) {
    const std::string value = verbose;
    ozmTraceMask = MaskOf(value, kVerbose, 2);
    if (Holds(value, "QUIET") || Holds(value, "TEST")) {
      ozmTraceMask = 1;
    } else if (ozmTraceMask > 1) {
      ozmTrace("\nSetting Hexlane VERBOSE mode to: %s (%d)...", value.c_str(), ozmTraceMask);
    }
  }
  if (const char* debug = kzGetenv("OZMDEBUG")) {
    const std::string value = debug;
    ozmDebugMask = MaskOf(value, kDebug, 1);
    if (ozmDebugMask > 0)
      ozmTrace("\nSetting Hexlane DEBUG mode to: %s (%d)...", value.c_str(), ozmDebugMask);
  }
  return 0;
}
