// The location map: logical paths that begin with "$" and the real paths
// they stand for, kept for the directory the map was started in. This
// stand-in holds no entries of its own: every logical path stays
// untranslated and no real path has a logical name, which is what callers
// do when the host installs no map.
#pragma once

#include <string>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Starts the map for the directory (its real path, "\" grammar, ending in
// "\"); the flags are the host's and are kept only. 1.
LINTARA_API int InitLocationMap(const char* directory, int flags);
// The real path of a logical path beginning with "$" into out (size bytes,
// terminated); out empty when the path cannot be translated. 1 when it was.
LINTARA_API int GetHardName(const char* logical, char* out, int size);
// A logical path for a real path into out; empty when there is none (the
// caller uses a result only when it begins with "$"). 1 when there is one.
LINTARA_API int GetSoftName(const char* real, char* out, int size);

LINTARA_C_END

namespace Qrl::LocationMap {

// The directory of the last InitLocationMap, or empty before the first.
LINTARA_API std::string Directory();

}  // namespace Qrl::LocationMap
