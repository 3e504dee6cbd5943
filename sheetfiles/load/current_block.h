// The current-block interface of the flat layer: console messages and the
// prompt used by loading, reading, writing and checking, and the small "jov"
// operations that add objects to the current block (cur_block) and remove
// them from it. q_get_block and q_set_block live with cur_block in the model.
#pragma once

#include <cstdint>

#include "runtime/export.h"

class block;
class component;
class net;
class object;
class pin;
class simple_object;
class text;
struct connection;

LINTARA_C_BEGIN

// ---- Messages and prompts ----
// Message `number` of the application catalogue with its arguments (at most
// five), printed with a line end on standard output; the characters printed.
LINTARA_API int qjPrintMsg(int number, ...);
// Prints the text and a line end on standard output when the level is 2 or
// q_quiet is not set; 1.
LINTARA_API int qjConsolePrint(const char* text, int level);
// Prints the text and a line end unless q_quiet is set.
LINTARA_API void qjQuietPrint(const char* text);
// Prints "<question> ? " and reads one answer line (at most 95 characters
// kept) from the OS layer's input; the end of the input answers "no". The
// answer lives in a buffer the next prompt reuses.
LINTARA_API const char* qjAsk(const char* question);
// Kept for callers of the flat interface: does nothing, 0.
LINTARA_API int q_putline(const char* text);

// ---- Adding to the current block (null without a current block) ----
// A box with its corners ordered (the first has the smaller x and y).
LINTARA_API simple_object* jovBlockAddBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A pin with the next id, outer end (x1, y1), inner end (x2, y2) and the side
// jovPinSide gives.
LINTARA_API pin* jovBlockAddPin(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A label with the text, first in the pin's chain.
LINTARA_API text* jovPinAddLabel(pin* p, const char* label);
// An instance of the symbol (scale and stretch 1, the symbol's date, not out
// of date, a connection record per pin); a value that is not empty becomes
// its REFDES attribute.
LINTARA_API component* jovBlockAddComp(block* symbol, const char* value);
// A net from (x, y) to the pin point of the connection, joined to that pin.
LINTARA_API net* jovBlockAddNetToPin(component* c, connection* cnt, int32_t x, int32_t y);
// The text becomes the owner's first text and joins the owner's block; 0.
LINTARA_API int jovObjectAddText(object* owner, text* t);

// ---- Removing from the current block (objects are not freed) ----
LINTARA_API void jovBlockDelObject(object* o);
// 1 when it was removed, 0 when it is not in the current block.
LINTARA_API int jovBlockDelObjectIf(object* o);
// The pin's texts, then the pin, as far as they are in the current block; 0.
LINTARA_API int jovBlockDelPin(pin* p);

// ---- Pins ----
// The side of the pin from the nearest edge of the block's extents to its
// inner end: 2 left, 3 right, 1 bottom, else 0 (ties go to the earlier); 1.
LINTARA_API int jovPinSide(block* b, pin* p);
// The pin point of the connection's pin through the instance's placement.
LINTARA_API void jovCompPinPoint(component* c, connection* cnt, int32_t* x, int32_t* y);

LINTARA_C_END

// The same for a pin given directly.
LINTARA_API void jovCompPinPoint(component* c, const pin* p, int32_t* x, int32_t* y);
