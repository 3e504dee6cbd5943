// The location map: logical paths "$NAME" or "$NAME\rest" and the real
// paths they stand for. A name's root comes from, in this order:
//   1. a registration (Qrl::LocationMap::Register; the host or tests);
//   2. the map file "locations.map" in the directory InitLocationMap was
//      given: one "NAME=real path" a line; blank lines and lines whose first
//      non-blank is "#" are skipped; blanks around NAME and the path are cut;
//      a later line for a name replaces an earlier one;
//   3. the environment variable NAME.
// Names compare without regard to ASCII case. Real paths use the engine's "\"
// grammar ("/" given is turned into "\"); a root keeps no trailing "\".
#pragma once

#include <string>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Starts the map for the directory: reads its map file, replacing the roots
// of an earlier map file (registrations stay). The flags are the host's and
// are kept only. Calling it again for the same directory changes nothing. 1.
LINTARA_API int InitLocationMap(const char* directory, int flags);
// The real path of a logical path beginning with "$" into out (size bytes,
// terminated); out empty when the name is unknown or the result does not fit.
// 1 when it was translated.
LINTARA_API int GetHardName(const char* logical, char* out, int size);
// A logical path for a real path into out: the registered or mapped root that
// is the longest prefix of the path (at a "\" boundary, case ignored) gives
// "$NAME" and the rest. Empty when no root fits or the result does not fit
// (the caller uses a result only when it begins with "$"). 1 when there is one.
LINTARA_API int GetSoftName(const char* real, char* out, int size);

LINTARA_C_END

namespace Qrl::LocationMap {

// The directory of the last InitLocationMap, or empty before the first.
LINTARA_API std::string Directory();
// Registers (or with an empty root removes) the root of a name.
LINTARA_API void Register(const std::string& name, const std::string& root);
// GetHardName and GetSoftName without length limits ("" for none).
LINTARA_API std::string HardName(const std::string& logical);
LINTARA_API std::string SoftName(const std::string& real);
// Forgets registrations, map-file roots and the started directory.
LINTARA_API void Reset();

}  // namespace Qrl::LocationMap
