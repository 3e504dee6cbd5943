// Texts of nets: the label of an object or segment, labels that carry merged
// names after "|", global net names, and the placement of new net texts.
#pragma once

#include <list>
#include <string>

#include "model/core/cell.h"
#include "runtime/export.h"

class net;
class net_comp_or_pin;
class segment;
class text;

// The first label of the object's chain whose sub-object is the segment (any
// label for a null segment). A component without one: the attribute named by
// message 9 in its symbol (owned by the component, else unowned).
LINTARA_API text* q_get_label(const net_comp_or_pin* o, const segment* s);

// Names listed after "|" in a label text, separated by ",".
LINTARA_API std::string GetLabelMainName(const std::string& label);
LINTARA_API void GetLabelMergedNames(const std::string& label, std::list<std::string>& names);
LINTARA_API bool LabelHasMergedNames(const std::string& label);

// 1 when the name is in the global net-name list.
LINTARA_API int q_global_scope(const char* name);

// Places a new net text on the segment, stepping away from visible texts of
// the net that sit at the same point.
LINTARA_API void q_place_seg_text(net* n, const segment* s, text* t);
// A new attribute "name=value" (the name alone for an empty value) on the
// net's first segment, entered in the net's block; null without a segment.
LINTARA_API text* q_add_wire_attribute(net* n, const char* name, const char* value, unsigned visibility,
                                       unsigned markChanged);
