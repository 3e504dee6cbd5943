// Export and linkage macros of the public API.
// Symbols are hidden by default; LINTARA_API marks what the library exports.
#pragma once

#define LINTARA_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define LINTARA_C_BEGIN extern "C" {
#define LINTARA_C_END }
#else
#define LINTARA_C_BEGIN
#define LINTARA_C_END
#endif
