// Internals shared by the parser and the tree access: object slots and values,
// line sources, and the parse of text fragments that editing uses.
#pragma once

#include <stdint.h>

#include <string>

#include "storage/deflang/bnf.h"

namespace bnf {

// ---- Objects ----
// True for an object that holds a grammar row (not a free slot or page mark).
inline bool Valid(const bnfObjTable* t, const bnfObject* o) {
  return t && o && o->semId >= 0 && o->semId < t->rowCount;
}
// Keyword of a valid object's row.
inline int Keyword(const bnfObjTable* t, const bnfObject* o) { return t->rows[o->semId].keyword; }
inline int KwType(const bnfObjTable* t, const bnfObject* o) {
  return t->keywords[Keyword(t, o)].type;
}
inline const char* KwName(const bnfObjTable* t, int keyword) {
  return keyword >= 0 && keyword < t->keywordCount ? t->keywords[keyword].name : "";
}

// Gives the context its first page when it has none.
void StartPages(bnfObjTable* t);
// A fresh slot of the current page (a page is appended when it is full);
// every field cleared, semId -1.
bnfObject* NewSlot(bnfObjTable* t);
// Frees the object's value (by its keyword type) and clears Dlink.
void FreeValue(bnfObjTable* t, bnfObject* o);
// Frees the object, its value and every object below it; their slots become
// free. Iterative, so any depth is safe.
void FreeSubtree(bnfObjTable* t, bnfObject* o);
// Frees every page and value; the context keeps no objects.
void FreePages(bnfObjTable* t);

// Slots in allocation order: the first slot, and the one after a slot (page
// marks skipped); null at the end.
bnfObject* FirstSlot(const bnfObjTable* t);
bnfObject* NextSlot(const bnfObjTable* t, const bnfObject* slot);

// Allocation mark: frees every object allocated after it.
struct Mark {
  bnfObject* page;
  bnfObject* slot;
};
Mark CurrentMark(const bnfObjTable* t);
void FreeSince(bnfObjTable* t, Mark mark);

// A text value's copy (counted in the statistics).
char* CopyText(const char* text);
// Leading decimal integer (optional sign, saturating at 32 bits; 0 without
// digits) and leading fixed-point number.
int32_t LeadingInt(const char* text);
double LeadingReal(const char* text);

// ---- Tokens ----
// Characters that continue an atom: all but white space, parentheses and the
// line end.
bool IsAtomChar(unsigned char c);
// The class of an atom's characters (KW_INTTOK, KW_REALTOK, KW_IDENT or
// KW_INVALID), starting as an integer, or as an identifier after a dropped "&"
// (which keeps it an identifier unless the rules end in invalid).
int AtomClass(const char* begin, const char* end, bool amp);

// ---- Input ----
// Where lines come from: a stream, a list of lines or one text split at its
// line ends.
struct LineSource {
  enum Kind { kStream, kList, kText } kind = kText;
  FILE* stream = nullptr;
  kzDlistList* list = nullptr;
  kzDlistCell* cell = nullptr;  // the list's cell read last
  const char* text = nullptr;
};
enum LineResult { kLine, kEnd, kTooLong };
// Reads the next line into buf (size bytes). A line must leave room for the
// terminator and, without a line end, one byte more; a longer one is passed
// over whole and answers kTooLong.
LineResult ReadLine(LineSource& src, char* buf, int size);

// ---- Parses of text fragments ----
// Parses one item from row into *link on the context's tree (objects are
// added to its pages). Success needs no error and the whole text used; the
// first new object is then *link. On failure the objects made are freed and
// *link is restored. False also when a parse is running.
bool ParseFragment(bnfObjTable* t, int row, bnfObject** link, LineSource src);

// Sets the parse status when no parse runs.
void SetParseStatus(int status);

// ---- Symbol tables ----
// The row of childKeyword among formKeyword's rows (table order from the
// form's first row up to the next row flagged exactly S_REQ), or 0.
int FormRow(const bnfObjTable* t, int formKeyword, int childKeyword);
// A child's name for its parent's table: the row's callback, else its own
// identifier text, else its first child's.
const char* SymbolName(bnfObjTable* t, bnfObject* o);
// Removes o from its parent's table.
void Unenter(bnfObjTable* t, bnfObject* o);
// Enters o and everything below it whose row is indexed (hashing on).
void EnterSubtree(bnfObjTable* t, bnfObject* o);
// Enters o again after its value changed, and its parent when o names it.
void Rekey(bnfObjTable* t, bnfObject* o);

// True while a parse of this context runs (it must not be freed or changed).
bool Busy(const bnfObjTable* t);

// "%p" of a pointer, as the dumps and traced writers show it.
std::string PointerText(const void* p);

// Statistics counters of the running process.
bnfStatistics& Stats();

}  // namespace bnf
