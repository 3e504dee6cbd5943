// The attribute reset rules as the library keeps them.
#pragma once

#include "model/texts/attr_rules.h"

LINTARA_C_BEGIN

// The first rule (cells: value1 the name, value2 the word or null); null
// when there is none.
dclist* AttrResetRules(void);
// The rule of a name (ignoring case), or null.
dclist* qjFindAttrResetRule(const char* name);
// Releases every rule with its texts; the list becomes empty.
void qjFreeNameValueList(void);

LINTARA_C_END
