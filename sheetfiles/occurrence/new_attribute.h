// New attribute texts made for an owner: created with the block's next
// attribute id and the settings' text size, origin and visibility, attached
// to the owner, and placed beside it (above the texts already there).
#pragma once

#include "runtime/export.h"

class block;
class object;
class text;

LINTARA_C_BEGIN

// A new attribute "NAME=VALUE" (own value, or the occurrence value when mode
// is not 0), added to the block and, with an owner, attached and placed. Null
// for a net or wire owner without a segment.
LINTARA_API text* qjNewAttribute(block* b, const char* name, object* owner, void* sub, int mode);
// Sets the position of a new attribute from its owner; 0 for a net or wire
// owner without a segment (the position is then left as it is), else 1.
LINTARA_API int qjPlaceNewAttribute(block* b, text* t);
// Puts the text first in the owner's chain (nets, wires and components with
// the sub-object, pins without); other owners are not attached. 1.
LINTARA_API int qjAttachAttribute(void* sub, object* owner, text* t);
// qjNewAttribute; for a component owner the new text takes the colour, styles,
// size, origin, orientation and visibility of the symbol's attribute of the
// same name (and pin), at that attribute's point placed on the sheet. Null
// when an owner is given that is not a net, wire, component or pin.
LINTARA_API text* qjJovAAttribute(block* b, const char* name, object* owner, void* sub, int mode);

LINTARA_C_END
