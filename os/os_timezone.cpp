// The local standard time's offset, as the C runtime's timezone gives it. The
// URL handler libraries build this file in as well, so that the times they
// report are local in exactly the file layer's sense.
#include <cstdlib>
#include <ctime>
#include <string>

#include "os/os.h"

namespace os {

// Asked for every file time: the zone is read again only when TZ changes.
int32_t TimezoneWest() {
  static bool known = false;
  static bool zone_set = false;
  static std::string zone;
  static int32_t west = 0;
  const char* tz = ::getenv("TZ");
  if (!known || zone_set != (tz != nullptr) || (tz != nullptr && zone != tz)) {
    ::tzset();
    west = static_cast<int32_t>(::timezone);
    zone_set = tz != nullptr;
    zone = tz ? tz : "";
    known = true;
  }
  return west;
}

}  // namespace os
