// The conversion of a text master definition file into its binary form.
#pragma once

#include "storage/core/records.h"

LINTARA_C_BEGIN

// Reads the text definition file (registering facId and facVersion as the
// reading user) and writes the master it defines as a binary file: 0; 12
// when the text file is missing or any definition in it failed, or the
// binary file cannot be written (it is then as it was). A file already
// read into its master is converted as it stands. The answer is also put
// in *status.
int ozmConvertDefinitionFile(int facId, const char* facVersion, const char* textPath,
                             const char* binaryPath, int* status);

LINTARA_C_END
