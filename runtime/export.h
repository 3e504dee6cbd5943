// Export and linkage macros of the public API.
// Symbols are hidden by default; LINTARA_API marks what the library exports.
// A header that declares anything with LINTARA_API is a public header: it
// declares only exported names (besides types and inline functions) and
// includes only public headers; what the library keeps to itself lives in
// headers of its own (named *_internal.h, or stating so in their first lines).
#pragma once

#define LINTARA_API __attribute__((visibility("default")))

// Entry points of the modules the library loads at run time (the URL handler
// libraries): exported by those modules, not by the library.
#define LINTARA_MODULE_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define LINTARA_C_BEGIN extern "C" {
#define LINTARA_C_END }
#else
#define LINTARA_C_BEGIN
#define LINTARA_C_END
#endif
