// Inside the portable binary files: what the library's own writers need
// beyond the public handle calls.
#pragma once

#include "runtime/kzdufs.h"

// Frees path and handle and leaves the stream open, the caller's (a stream
// that another owner closes, such as a whole-file rewrite's temporary file).
// 0, or EOF when flushing the stream failed.
int kzDufsBRelease(kzDufsBID* file);
