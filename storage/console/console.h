// Interactive debug consoles of the storage manager: the debugger started
// under OZMDEBUG INTER, and its database browser, class browser, class
// selector and programming-interface driver.
//
// Every console reads its lines through the OS layer's input and writes to
// standard output; the end of input leaves it as its quit command would.
// Their selections persist between calls, as process-wide state.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// A driver listing keeps this many objects; a longer listing shows the rest
// but only these can be selected.
#define OZM_DRIVER_TABLE 64

LINTARA_C_BEGIN

void ozmDebugger(void);
void ozmDbBrowser(void);
// Starts on the object's database, schema, master and class (none for null).
void ozmClassBrowser(ozmiObject* obj);
// Lists the parent classes (direction 0) or child classes of the class and
// answers the one chosen by number; null for an empty answer or a number
// outside the list.
ClassTable* ozmPickClass(ClassTable* cls, int direction);
void ozmApiDriver(void);

// Project operations the driver calls (ozmReadProjectList, ozmOpenProject),
// installed by the library layer when the library is loaded; a missing one
// would make its command answer 12.
extern int (*ozmiDriverReadProjectList)(const char* directory);
extern ozmiObject* (*ozmiDriverOpenProject)(const char* path, const char* name, const char* view,
                                            uint32_t mode, int* status);

// Forgets the consoles' selections and closes the driver's command file.
void ozmiResetConsoles(void);

LINTARA_C_END
