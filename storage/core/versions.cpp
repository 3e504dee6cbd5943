// Version texts and time texts of the storage layer.
#include "storage/core/versions.h"

#include <cstring>

#include "runtime/kzcvt.h"
#include "runtime/kzformat.h"

// Finds a version text's position in an oldest-first list, so that positions can be compared as
// ages, and formats local time stamps with the month names of ozmMonthName, into one buffer that
// each call overwrites.
const char* const ozmVersionList[] = {"5.0", "5.1", "5.1.1", "5.1dm", "5.2.0", ""};

const char* ozmCurrentVersion(void) { return "5.2.0"; }

int ozmVersionIndex(const char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  // The empty last text ends the walk, so it must stay last; "5.1dm" gives 3.
  for (int i = 0; ozmVersionList[i][0] != '\0'; ++i)
    if (std::strcmp(ozmVersionList[i], text) == 0) return i;
  return -1;
}

const char* ozmMonthName(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : nullptr;
}

const char* ozmTimeText(int64_t seconds) {
  static char text[64];
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The stamp is local time already: split it as it stands.
  kzCvtTime(seconds, &month, &day, &year, &hour, &minute, &second);
  const char* name = ozmMonthName(month);
  // A month outside 1 to 12 yields null, which becomes an empty text here.
  kzSnprintf(text, static_cast<int>(sizeof text), "%s %d %d %d:%02d:%02d", name ? name : "", day, year, hour,
                minute, second);
  return text;
}
