// Version and build identification of the library.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN
// Version text of the library, e.g. "0.1.0".
LINTARA_API const char* lintara_version(void);
// What the library was built with: compiler, build type and options.
LINTARA_API const char* lintara_build_info(void);
LINTARA_C_END
