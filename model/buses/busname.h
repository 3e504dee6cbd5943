// Bus and vector names (D[7:0], A[0:3],CLK, {X,Y}2): validation, member counts,
// member iteration, containment, and joining members back into range notation.
#pragma once

#include "runtime/export.h"

// The expansion state of a name: one node per piece or repetition of the
// current token. Opaque outside the engine.
typedef struct vecrec vecrec;

LINTARA_C_BEGIN

// Error code of the last entry: 0 after every success, else 1 bracket error,
// 2 bad character or radix letter, 3 range syntax or repetition count, 4 digit
// not valid in the radix, 5 too large (number, value or 65536+ members), 6 step
// of 0, 7 null argument, 8 output buffer too small for a member.
LINTARA_API extern int q_bus_error;
LINTARA_API int q_get_bus_error(void);

// ---- Process-wide settings ----
// Separator set := the first 19 characters of text ("," at start); null is
// error 7 and leaves the set unchanged.
LINTARA_API void q_set_bus_separators(const char* text);
// What surrounds an index in a member: 1 "[]", 2 "()", anything else nothing
// (0 at start). The bus code sets it from the project's bracket style.
LINTARA_API void q_set_bus_bracket_style(int style);
LINTARA_API int q_get_bus_bracket_style(void);

// ---- Names ----
// Number of members; 0 when the name is invalid or has 65536 members or more.
LINTARA_API int q_bus_width(const char* name);
// Writes the next member of name into buf (size bytes with the terminator) and
// returns the state for the next call; state is null on the first call. The
// first call validates the whole name and copies it into the state (later
// calls ignore name). Returns null after the last member, and on an error
// (invalid name, 65536 members or more, buffer too small); the state is freed
// then.
LINTARA_API vecrec* q_bus_next_member(vecrec* state, const char* name, char* buf, int size);
// Frees the state of an iteration stopped early (null is ignored).
LINTARA_API void q_free_bus_iter(vecrec* state);
// A deep copy of an expansion state that goes on from the same member.
LINTARA_API vecrec* q_bus_copy_vecrec(const vecrec* state);
// 1 when every member of b is a member of a (byte for byte); equal texts are 1
// without expansion; a b without members is 0. The members of the last a are
// kept for the next call with the same a, separators and bracket style.
LINTARA_API int q_bus_contains(const char* a, const char* b);
// 1 when the brackets, ranges or repetitions of some token are invalid (the
// reason in q_bus_error), else 0.
LINTARA_API int q_bus_check_name(const char* name);

// ---- Member lists ----
// The list text with member m joined and runs of consecutive members compacted
// into range notation (D3,D4 + D5 gives D[3:5]). cls "SIGNAL" (any case): text
// is prefix;list and the prefix is kept; "NC": text is the list; anything else
// gives "". insert 0 adds m at the end; otherwise m goes beside its numeric
// neighbours and is not added again when the list holds it. bus (may be null):
// the digits right before its first bracket stay in each member's prefix. The
// result lives in a buffer reused by the next call; member, cls and text all
// null free the buffers.
LINTARA_API const char* q_bus_join_member(const char* m, const char* cls, const char* text,
                                          int insert, const char* bus);
// The list text without the members equal to m (any case), compacted.
LINTARA_API const char* q_bus_remove_member(const char* m, const char* cls, const char* text);

LINTARA_C_END
