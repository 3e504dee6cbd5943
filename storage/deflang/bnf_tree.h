// Access to parsed definition-language trees: navigation, typed getters,
// named look-ups and symbol tables, editing with text fragments, writers,
// dumps, and two splitters of reference texts and file names.
//
// Objects are those of a context's table (bnf.h); an object is valid when its
// semId is not negative. Status arguments may be null.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "runtime/export.h"
#include "runtime/kzdlist.h"
#include "storage/deflang/bnf.h"

LINTARA_C_BEGIN

// ---- Navigation: status 0 found, 1 none, 2 invalid object ----
enum { BNF_FOUND = 0, BNF_NONE = 1, BNF_INVALID = 2 };

// The first object of the first page (the first top-level form); null when free.
bnfObject* bnfRoot(bnfObjTable* t, int* keyword);
bnfObject* bnfFirstChild(bnfObjTable* t, bnfObject* o, int* keyword, int* status);
bnfObject* bnfNextSibling(bnfObjTable* t, bnfObject* o, int* keyword, int* status);
// The first child with the keyword; status 2 also when there is none.
bnfObject* bnfFindChild(bnfObjTable* t, bnfObject* o, int keyword, int* status);
// The next sibling with the object's own keyword.
bnfObject* bnfNextSame(bnfObjTable* t, bnfObject* o, int* status);
bnfObject* bnfParent(bnfObjTable* t, bnfObject* o);
bnfObject* bnfGrandParent(bnfObjTable* t, bnfObject* o);
// The object whose Nlink is o, searched backwards through the slots; null
// when none (a first child has none) or o is not an object of the table.
bnfObject* bnfPrevSibling(bnfObjTable* t, bnfObject* o);
// The next object after start (from the first with null) in allocation order
// with the keyword; status 1 at the end, 2 for an invalid start.
bnfObject* bnfFindNext(bnfObjTable* t, int keyword, bnfObject* start, int* status);
int bnfCountObjects(bnfObjTable* t);
// The keyword entry of an index (null outside the table) and its name ("").
const bnfKeyword* bnfKeywordEntry(bnfObjTable* t, int index);
const char* bnfKeywordName(bnfObjTable* t, int index);
// The child with the keyword whose name equals name ignoring case (from the
// form's symbol table when hashing is on and the row is indexed). A child's
// name: the row's callback, else the given callback, else its first child's
// identifier text. Null name: null.
bnfObject* bnfFindNamedChild(bnfObjTable* t, bnfObject* form, int keyword, const char* name,
                             bnfNameFn callback, int* status);

// ---- Typed getters ----
// Kinds: integer (KW_INTTOK), real (KW_REALTOK), number (real, or integer as
// double), string (KW_STRTOK), identifier (KW_IDENT), text (string or
// identifier; the stored text), literal (KW_LIT; the literal's keyword index).

// The object itself: 0 when the kind fits, else 2 (literal: 1 when not one).
int bnfGetInteger(bnfObjTable* t, bnfObject* o, int32_t* value);
int bnfGetReal(bnfObjTable* t, bnfObject* o, double* value);
int bnfGetNumber(bnfObjTable* t, bnfObject* o, double* value);
int bnfGetString(bnfObjTable* t, bnfObject* o, const char** value);
int bnfGetIdent(bnfObjTable* t, bnfObject* o, const char** value);
int bnfGetText(bnfObjTable* t, bnfObject* o, const char** value);
int bnfGetLiteral(bnfObjTable* t, bnfObject* o, int* keyword);
int bnfGetKwType(bnfObjTable* t, bnfObject* o, int* type);
int bnfGetKeyword(bnfObjTable* t, bnfObject* o, int* keyword);
// As bnfGetInteger / bnfGetReal with -1 in place of 2.
int bnfIntegerValue(bnfObjTable* t, bnfObject* o, int32_t* value);
int bnfRealValue(bnfObjTable* t, bnfObject* o, double* value);

// The first child: 2 invalid object, 1 no child or another kind, else 0.
int bnfChildInteger(bnfObjTable* t, bnfObject* o, int32_t* value);
int bnfChildReal(bnfObjTable* t, bnfObject* o, double* value);
int bnfChildString(bnfObjTable* t, bnfObject* o, const char** value);
int bnfChildLiteral(bnfObjTable* t, bnfObject* o, int* keyword);

// The first child, returned when it is of the kind (null otherwise), except
// bnfFirstIdent and bnfFirstText, which return any first child and store the
// value only when it fits. bnfFirstLiteral's status: 0, 1 not a literal,
// 2 invalid object or no child.
bnfObject* bnfFirstInteger(bnfObjTable* t, bnfObject* o, int32_t* value);
bnfObject* bnfFirstReal(bnfObjTable* t, bnfObject* o, double* value);
bnfObject* bnfFirstNumber(bnfObjTable* t, bnfObject* o, double* value);
bnfObject* bnfFirstString(bnfObjTable* t, bnfObject* o, const char** value);
bnfObject* bnfFirstIdent(bnfObjTable* t, bnfObject* o, const char** value);
bnfObject* bnfFirstText(bnfObjTable* t, bnfObject* o, const char** value);
bnfObject* bnfFirstLiteral(bnfObjTable* t, bnfObject* o, int* keyword, int* status);

// The next sibling, returned when it is of the kind, else null.
bnfObject* bnfNextInteger(bnfObjTable* t, bnfObject* o, int32_t* value);
bnfObject* bnfNextReal(bnfObjTable* t, bnfObject* o, double* value);
bnfObject* bnfNextNumber(bnfObjTable* t, bnfObject* o, double* value);
bnfObject* bnfNextString(bnfObjTable* t, bnfObject* o, const char** value);
bnfObject* bnfNextIdent(bnfObjTable* t, bnfObject* o, const char** value);
bnfObject* bnfNextText(bnfObjTable* t, bnfObject* o, const char** value);
bnfObject* bnfNextLiteral(bnfObjTable* t, bnfObject* o, int* keyword);

// ---- Symbol tables ----
#define BNF_ROW_NOT_FOUND 8

// Marks the row of childKeyword among formKeyword's rows indexed, with the
// callback as its name routine (bnfSetRowData sets only the routine). The
// rows are searched in table order from the form's first row, up to the next
// row whose flag word is exactly S_REQ. 0, or BNF_ROW_NOT_FOUND.
int bnfSetRowIndexed(bnfObjTable* t, int formKeyword, int childKeyword, bnfNameFn callback);
int bnfSetRowData(bnfObjTable* t, int formKeyword, int childKeyword, bnfNameFn callback);
// Enters every valid object whose row is indexed into its parent's table.
void bnfBuildSymbols(bnfObjTable* t);
// Enters child under name into the form's table (made on first use; the
// form's row becomes indexed). 0, or -1 for a bad argument or a form that is
// not one.
int bnfAddSymbol(bnfObjTable* t, bnfObject* form, const char* name, bnfObject* child);
// Keyword symbol table of the context (replacing one it has): 0 built.
int bnfHashKeywords(bnfObjTable* t, int caseSensitive);
// 0 when freed, 1 when there was none.
int bnfUnhashKeywords(bnfObjTable* t);
// The keyword index of a name, -1 when missing or without a table.
int bnfKeywordId(bnfObjTable* t, const char* name);

// ---- Editing ----
// Parses text as further contents of a form: its first items when it has no
// children, else after its last child from its first row that is not
// required. The first new object (status 0), or null with status 1 when the
// text does not parse whole; the tree is then unchanged.
bnfObject* bnfAppendText(bnfObjTable* t, bnfObject* form, const char* text, int* status);
bnfObject* bnfAppendLines(bnfObjTable* t, bnfObject* form, kzDlistList* lines, int* status);
// Parses lines as items in the object's place and links them before it.
bnfObject* bnfInsertText(bnfObjTable* t, bnfObject* o, kzDlistList* lines, int* status);
// Inserts as above, then removes the old object with its subtree.
bnfObject* bnfReplaceText(bnfObjTable* t, bnfObject* o, kzDlistList* lines, int* status);
// Unlinks and frees the object with its subtree: 0; -1 null or invalid
// object; -2 its row is required; -3 no parent or not among its children.
int bnfDeleteObject(bnfObjTable* t, bnfObject* o);
// New value from text: integer and real by their leading number, string and
// identifier by a copy (symbol tables follow). 0; -1 invalid object or one
// without a value.
int bnfSetValue(bnfObjTable* t, bnfObject* o, const char* text);

// ---- Writers ----
// Writes the root's tree as definition-language text (file, or standard
// output for null) and sets the trace level to 1. 0; 5 when the file cannot
// be opened or written ("\ncan't open file: %s" or "\ncan't write file: %s"
// on standard output, parse status 5). The file is replaced whole: a failed
// write leaves the old one as it was.
int bnfWriteTree(bnfObjTable* t, const char* fileName);
// The same tokens, a line ended before every form and whenever the width
// estimate (forms 40, numbers 20, texts 40) passes half the width.
int bnfWriteTreeWrapped(bnfObjTable* t, const char* fileName, int width);
// Appends the tree of o, indented from depth, to a list of lines (new texts,
// released with qStringFree): one per form opening, value and ")". 0; -1 for
// an invalid object.
int bnfTreeToLines(bnfObjTable* t, bnfObject* o, int depth, kzDlistList* lines);
// Whether two subtrees hold the same rows and values.
int bnfTreeEqual(bnfObjTable* a, bnfObject* x, bnfObjTable* b, bnfObject* y);

// ---- Dumps (text hook, forced) ----
void bnfDumpObject(bnfObjTable* t, bnfObject* o);
// "S_DUMMY" and " | S_..." per flag bit, in a static buffer.
const char* bnfFlagText(int flags);
// KW_DUMMY .. KW_EOFILE, "" otherwise.
const char* bnfKwTypeName(int type);
// Every slot of every page (standard output for null).
void bnfDumpObjTable(bnfObjTable* t, FILE* file);
void bnfPrintGrammar(bnfObjTable* t, int keyword);
void bnfWhereUsed(bnfObjTable* t, int keyword);
// 0 no keyword of that name (and type, unless 0); 1 inactive; 2 active. The
// index goes to *index when found.
int bnfLookupKeyword(bnfObjTable* t, const char* name, int type, int* index);
void bnfPrintStatistics(void);

// ---- Splitters ----
// Status of the last component of a reference (a storage status without text).
#define OZMI_LAST_COMPONENT 62

// Takes the next component of an object reference at *cursor (a writable
// text): class before the last ":", name, modifier after the last "@",
// version in the last "(" ")" ("*" -1, digits, empty 0). Terminators are
// written in place; absent parts are null. ozmStSUCCESS more components
// follow (cursor past the "\"), OZMI_LAST_COMPONENT the last one,
// ozmStPARENTHESES unmatched parentheses.
int ozmiSplitRef(char** cursor, char** className, char** name, char** modifier, int* version);
// Splits a file name at its last point into stem and extension (without the
// point; empty without one). 0; -1 for a null name or buffers too small.
int bnfSplitExt(const char* fileName, char* stem, int stemSize, char* extension, int extSize);

LINTARA_C_END
