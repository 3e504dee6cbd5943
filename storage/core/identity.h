// Identity of the running user as the storage manager records it in user
// records and lock files: user id text, host name and host number.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// The decimal text of zvUserId (on a system without the extended version
// query: USERID when set, else "65535"), in a static buffer.
const char* ozmUserIdText(void);
// The name the owner of a lock goes by: USERID when it is set, else the
// login name, else ozmUserIdText; control characters become blanks, blanks
// at either end go, and at most 255 bytes are kept, so that it fits one line
// of a lock file. In a static buffer, read anew at each call.
const char* ozmOwnerNameText(void);
// zvHostName (without the version query: HOSTNAME when set, else
// "localHost"), in a static buffer.
const char* ozmHostText(void);
// Always 44442222.
int ozmHostNumber(void);

// The user number: the sum of the signed byte values of the login name; on a
// system without the extended version query, or when the login name cannot
// be had, USERID when it is a whole decimal number, else 65535.
int zvUserId(void);
// The computer name ("LocalHost" when it cannot be had; HOSTNAME or
// "LocalHost" without the version query), as a new string (qStringFree).
char* zvHostName(void);

LINTARA_C_END
