// Numbered messages of the application catalogue printed on standard output,
// as the name and attribute checks report them to the user.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Builds message `number` with its arguments (at most five, as the message
// text asks) and prints it followed by a line break on standard output; the
// number of characters printed.
LINTARA_API int qErrReport(int number, ...);

LINTARA_C_END
