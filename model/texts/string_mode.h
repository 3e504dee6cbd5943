// Strings of texts by mode (own, occurrence, current), setting them with the
// upper-case rule of older files, and the occurrence-context queries of blocks.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/export.h"

class block;
class text;
struct HatCtxt;
struct HatString;

// ---- Strings of texts ----
// Mode 0 the own combined text; 1 the occurrence text (qjHatOccurrenceText,
// "" without one); any other mode the current combined text. "" for null.
LINTARA_API std::string qjGetString2(const text* t, int mode);
LINTARA_API void qjGetString2(std::string& out, const text* t, int mode);

LINTARA_C_BEGIN

// A heap copy (released with free) of qjGetString2 of the mode; null for a
// null text or when memory runs out.
LINTARA_API char* qjGetStringDup(const text* t, int mode);

// Sets the text's string. Types: 0 own value, 1 occurrence value, 2 the value
// that applies now, 3 own value of a string read from a file. While the
// environment variable KZ_UPPER_OLD_DB is set (read at the first call), a
// string set into a block whose data version is below the current one is
// upper-cased IN PLACE in the caller's buffer: the answer is then 1 for type
// 3 and 5700 for the others, else 0. With HATS off only types 0 and 2 set
// anything (the own value).
LINTARA_API int qjSetString(text* t, char* s, int type, block* b);
// Type 2 becomes 1 when the occurrence text is not empty, else 0; the setting
// ABSOLUTE_OATS is set to 1 and back (its listeners see both); then qjSetString.
LINTARA_API int qjResetString(text* t, char* s, int type, block* b);
// The same without touching ABSOLUTE_OATS.
LINTARA_API int qjResetStringAbsolute(text* t, char* s, int type, block* b);
// The text of the first item of the current occurrence context that applies
// to the text (array components: the element the component's reserved words
// select); null while HATS is off or without a match. The flag is not used.
LINTARA_API const char* qjGetStringListString(const HatString* items, const text* t, int flag);
// Gives an unowned "@PATH" attribute of the block the own value "@PATH=<path>".
LINTARA_API void qjUpdateBlockPathAttribute(block* b, const char* path);

// ---- HATS mode and occurrence contexts ----
// HATS on and the text has occurrence items.
LINTARA_API int qjHatHasAnyOats(const text* t);
// With HATS on, the current top name when set and not empty; else null.
LINTARA_API const char* qjHatFindCurrentContextTopName(void);
// The context of the current occurrence path in the current top block (the
// cached one when caching is on); null when HATS is off or none matches.
LINTARA_API HatCtxt* qjHatFindCurrentContext(void);
// The same searched in every loaded schematic sheet, matching the block by
// name (ignoring case).
LINTARA_API HatCtxt* qjHatFindMatchingCurrentContext(void);
LINTARA_API void qjMarkTopOfContextList(block* b);
// 1 when one of the block's contexts has exactly that path.
LINTARA_API int qjHatBlockHasHats(const block* b, const char* path);
// With HATS on, a schematic that a loaded occurrence set names (name and
// library alias) and that is loaded.
LINTARA_API int qjHatBlockReferenced(const block* b);
LINTARA_API int qjHatTopBlockReferenced(const block* b);
LINTARA_API int qjConstraintTopBlockReferenced(const block* b);
LINTARA_API int qjSchematicBlock(const block* b);
// With HATS on and a schematic: whether the occurrence file of the top design
// changed since its set was loaded (always 0: file times are not kept).
LINTARA_API int qjBlockOatsFileOutOfSync(const block* b);
// With HATS on and a schematic: every loaded set gets its file's time.
LINTARA_API void qjBlockOatsFileSetTimes(const block* b);
// With HATS on: releases every loaded set and applies the occurrence
// attributes again to every loaded schematic sheet.
LINTARA_API void qjHatReloadAllHashes(void);

LINTARA_C_END
