// Where the URL handler libraries were built: the fallback directory of the
// stream layer's search for them (see runtime/zvstream.h, zvUrlLoad).
#pragma once

namespace url {

// The build's module directory in the engine's path grammar ("\"
// separators), or "" when the build did not say.
const char* BuildModuleDir();

}  // namespace url
