// Associated texts (attributes and labels chained on their owners), splices
// of cabling components, the label display record and the text transforms.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/export.h"

class block;
class component;
class net;
class object;
class segment;
class text;

// Display properties of a label. Every field starts at zero and the text
// empty; copies copy every field.
struct LINTARA_API tagLABELPROP {
  tagLABELPROP() = default;
  tagLABELPROP(const tagLABELPROP&) = default;
  tagLABELPROP& operator=(const tagLABELPROP&) = default;
  ~tagLABELPROP() = default;

  int reserved = 0;     // read and written by nothing
  int x = 0, y = 0;     // 0x80000000 when not placed
  int size = 0;         // in-memory units
  int orientation = 0;  // 0-7
  int origin = 0;       // 0-15
  int visibility = 0;   // 0-3
  int inverted = 0;     // 0 or 1
  int scope = 0;        // 0-3
  std::string text;     // the label's combined text
  int color = 0;        // -1: the default colour of the object kind
  int fillStyle = 0;    // the 5-bit fill style of the object flags
};

namespace Qrl::Model {

// The block the sheet writer is writing (null when none); cleared when that
// block is destroyed.
LINTARA_API void SetWriterBlock(block* b);

// The label the net naming finds for a segment (the naming rules with the
// bus check off), for segments whose net and segment carry no label of their
// own. Installed by the net-naming code when the library is loaded; without
// it none is found.
using SegmentLabelFn = text* (*)(net* n, segment* s);
LINTARA_API void SetSegmentLabelFinder(SegmentLabelFn finder);
LINTARA_API SegmentLabelFn GetSegmentLabelFinder();

}  // namespace Qrl::Model

LINTARA_C_BEGIN

// ---- Associated texts ----
// 1 for texts (2), attributes (6) and labels (8).
LINTARA_API int q_text_object(const object* o);
// 1 for an attribute or label that has an owner.
LINTARA_API int q_text_associated(const text* t);
// An attribute's or label's next-text link becomes `next`; other texts get a
// message on standard error and stay unchanged. Returns t.
LINTARA_API text* q_ins_associate(text* t, text* next);
// Unlinks t from the chain beginning at first (t keeps its own link); the new
// first text.
LINTARA_API text* q_del_associate(text* t, text* first);

// ---- Splices ----
// 1 for a component of cabling object type 1 (SPLICE).
LINTARA_API int q_is_comp_splice(const component* c);
// Sets the component's REFDES attribute to REFDES=value; 0 without one, else 1.
LINTARA_API int q_add_splice_refdes(component* c, const char* value);
// The component's label (q_get_label) unless that is an attribute.
LINTARA_API text* q_get_splice_label(component* c);

// ---- Labels ----
// Fills the record from the settings (unplaced, text empty, colour -1); 0.
// A null record raises "qjLabel error" (class 2).
LINTARA_API int qjLabelGetDefaultProperties(tagLABELPROP* r);
// Fills the record from the text (defaults for null); the text member only
// when flags is 0 or has bit 0 set. 0; a null record raises as above.
LINTARA_API int qjLabelGetProperties(const text* t, tagLABELPROP* r, int flags);
LINTARA_API int qjNetSegGetLabelProperties(net* n, segment* s, const text* t, tagLABELPROP* r, int flags);
// Empties the record's text; 0.
LINTARA_API int qjLabelFreePropertyStrings(const text* t, tagLABELPROP* r);
// The label of the net's segment, else the label its name comes from when
// labels are allowed on the segment; null for none.
LINTARA_API text* qjNetSegGetLabel(net* n, segment* s);
// Net and segment given and the segment carries a bus.
LINTARA_API int qjNetSegIsSegmentBus(const net* n, const segment* s);

// ---- Text transform stack ----
// Orientation not 0: pushes that standard orientation moved to the text's
// position and sets x and y to 0; orientation 0: x and y become the position
// and nothing is pushed. 1 (0 for a null text).
LINTARA_API int q_push_text_tr(const text* t, int32_t* x, int32_t* y);
// Pops what q_push_text_tr pushed for the text; 1.
LINTARA_API int q_pop_text_tr(const text* t);
// Three transforms: points move by (-x, -y), are turned by the standard
// orientation (orientation not 0) or scaled (orientation 0), and move back.
LINTARA_API int push_xform_tr(int orientation, double scale, int32_t x, int32_t y);
LINTARA_API int pop_xform_tr(void);
// Turns and scales the text about (x, y): orientation composed with the
// text's own, size scaled (at least 1), position mapped; the current block
// registers the change. 1 (0 for a null text).
LINTARA_API int q_xform_text(text* t, int orientation, double scale, int32_t x, int32_t y);

LINTARA_C_END
