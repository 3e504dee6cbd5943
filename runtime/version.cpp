/*
 * Both functions return string literals put together by the preprocessor, so the pointers stay
 * valid for the whole process and are not freed.
 */
#include "runtime/version.h"

#ifndef LINTARA_VERSION_TEXT
#define LINTARA_VERSION_TEXT "0.1.0"
#endif

const char* lintara_version(void) { return LINTARA_VERSION_TEXT; }

const char* lintara_build_info(void) {
  return "g++ " __VERSION__ ", C++" 
#if __cplusplus >= 202002L
         "20"
#else
         "17"
#endif
#if defined(__SANITIZE_ADDRESS__)
         ", AddressSanitizer"
#endif
#ifdef NDEBUG
         ", optimised"
#else
         ", debug"
#endif
      ;
}
