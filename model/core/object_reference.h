// Generated references of objects ("$<sheet id><letter><id>") and the shown
// text of a label, which name components, pins and nets without a name text.
#pragma once

#include <string>

#include "runtime/export.h"

class block;
class object;
class text;

// "$", the block's sheet id, then N (net), S (splice component), I (other
// component), P (pin) or W (wire) and the object id. Another object type, or
// no object, gives "$" and the sheet id alone; without any block only "$".
// The block defaults to the owner block of nets, components, pins and wires.
LINTARA_API std::string ObjectReference(const object* o, const block* b);
// The static-buffer form of the flat interface (valid until the next call).
LINTARA_API const char* q_object_reference(const object* o, const block* b);

// The text a label shows: its string, or with the inverted-display bit every
// comma-separated element with "~" in front.
LINTARA_API std::string LabelDisplayString(const text* label);
