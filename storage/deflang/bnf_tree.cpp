// Navigation of parsed trees and typed getters of object values.
#include "storage/deflang/bnf_tree.h"

#include <functional>

#include "runtime/kzstr.h"
#include "storage/deflang/bnf_internal.h"

namespace {

using bnf::KwType;
using bnf::Valid;

// Callers that do not want a result pass null; the typed readers keep the same rule for their
// value pointers.
void Put(int* out, int value) {
  if (out) *out = value;
}

// The keyword is stored only when there is an object, so on BNF_NONE the caller's variable keeps
// its earlier value.
bnfObject* Found(bnfObjTable* t, bnfObject* o, int* keyword, int* status) {
  Put(status, o ? BNF_FOUND : BNF_NONE);
  if (o) Put(keyword, bnf::Keyword(t, o));
  return o;
}

// The page of the table that holds o, or null: pointers from elsewhere are
// never walked from.
bnfObject* PageOf(const bnfObjTable* t, const bnfObject* o) {
  // std::less orders pointers into separately allocated pages, which the built-in < does not
  // promise.
  std::less<const bnfObject*> before;
  // A page is addressed by its first slot, the head, whose Nlink leads to the next page and Clink
  // to the previous one. The range tested is half-open: with 100 slots per page, offsets 0 to 99
  // match and 100 does not.
  for (bnfObject* page = t ? t->firstPage : nullptr; page; page = page->Nlink)
    if (!before(o, page) && before(o, page + t->objectsPerPage)) return page;
  return nullptr;
}

// ---- Values by kind: true when o holds one, stored through v ----

bool IsKind(bnfObjTable* t, bnfObject* o, int type) { return Valid(t, o) && KwType(t, o) == type; }

// On false nothing is stored, and a null v turns the call into a plain test of the kind; the other
// readers behave the same way.
bool Integer(bnfObjTable* t, bnfObject* o, int32_t* v) {
  if (!IsKind(t, o, KW_INTTOK) || !o->Dlink) return false;
  if (v) *v = *static_cast<int32_t*>(o->Dlink);
  return true;
}

// An integer object is refused here; Number is the reader that takes both kinds.
bool Real(bnfObjTable* t, bnfObject* o, double* v) {
  if (!IsKind(t, o, KW_REALTOK) || !o->Dlink) return false;
  if (v) *v = *static_cast<double*>(o->Dlink);
  return true;
}

// An integer 7 comes back as 7.0, and the widening is exact because a double holds every int32_t.
// Anything that is not an integer is left to Real, which decides the result.
bool Number(bnfObjTable* t, bnfObject* o, double* v) {
  int32_t i;
  if (Integer(t, o, &i)) {
    if (v) *v = i;
    return true;
  }
  return Real(t, o, v);
}

// A text of one of the kinds (string, identifier, or both).
bool TextOf(bnfObjTable* t, bnfObject* o, bool string, bool ident, const char** v) {
  if (!Valid(t, o) || !o->Dlink) return false;
  const int kind = KwType(t, o);
  if (!(string && kind == KW_STRTOK) && !(ident && kind == KW_IDENT)) return false;
  // The caller gets a pointer to the text the object holds, not a copy, so it is good only as long
  // as the object keeps that text.
  if (v) *v = static_cast<const char*>(o->Dlink);
  return true;
}
bool String(bnfObjTable* t, bnfObject* o, const char** v) { return TextOf(t, o, true, false, v); }
bool Ident(bnfObjTable* t, bnfObject* o, const char** v) { return TextOf(t, o, false, true, v); }
bool Text(bnfObjTable* t, bnfObject* o, const char** v) { return TextOf(t, o, true, true, v); }

// A literal has no stored value to read through Dlink: its keyword index is the value.
bool Literal(bnfObjTable* t, bnfObject* o, int* keyword) {
  if (!IsKind(t, o, KW_LIT)) return false;
  Put(keyword, bnf::Keyword(t, o));
  return true;
}

// V is deduced from both the value pointer and the reader, so pairing an int32_t pointer with Real
// does not compile.
template <class V>
using Reader = bool (*)(bnfObjTable*, bnfObject*, V*);

// The first child or the next sibling of a valid object, or null.
bnfObject* Child(bnfObjTable* t, bnfObject* o) {
  // A link to an object that is not valid counts as no child. The null result goes straight on
  // into the readers and loops, so they count on Valid turning null away.
  return Valid(t, o) && Valid(t, o->Clink) ? o->Clink : nullptr;
}
bnfObject* Next(bnfObjTable* t, bnfObject* o) {
  return Valid(t, o) && Valid(t, o->Nlink) ? o->Nlink : nullptr;
}

// The calling shapes: the object itself (0 or the failure code), the first
// child's status (2 invalid, 1 missing or another kind), and an object
// returned when its value fits.
template <class V>
int Self(bnfObjTable* t, bnfObject* o, V* v, Reader<V> read, int failure = 2) {
  // An invalid object and one of another kind give the same failure code; callers that must tell
  // them apart test Valid first, as bnfGetLiteral does.
  return read(t, o, v) ? 0 : failure;
}
template <class V>
int ChildStatus(bnfObjTable* t, bnfObject* o, V* v, Reader<V> read) {
  // Tested ahead of the read, since a missing child also makes the reader fail and would otherwise
  // hide an invalid parent behind status 1.
  if (!Valid(t, o)) return 2;
  return read(t, Child(t, o), v) ? 0 : 1;
}
template <class V>
bnfObject* IfFits(bnfObjTable* t, bnfObject* o, V* v, Reader<V> read) {
  return read(t, o, v) ? o : nullptr;
}

}  // namespace

// ---- Navigation ----

bnfObject* bnfRoot(bnfObjTable* t, int* keyword) {
  // Slot 0 of a page is its head, so the first object sits one slot further on.
  bnfObject* root = t && t->firstPage ? t->firstPage + 1 : nullptr;
  if (!Valid(t, root)) return nullptr;
  Put(keyword, bnf::Keyword(t, root));
  return root;
}

bnfObject* bnfFirstChild(bnfObjTable* t, bnfObject* o, int* keyword, int* status) {
  // The comma expression stores the status and then yields null; the keyword is left as it was.
  if (!Valid(t, o)) return Put(status, BNF_INVALID), nullptr;
  return Found(t, Child(t, o), keyword, status);
}

bnfObject* bnfNextSibling(bnfObjTable* t, bnfObject* o, int* keyword, int* status) {
  if (!Valid(t, o)) return Put(status, BNF_INVALID), nullptr;
  return Found(t, Next(t, o), keyword, status);
}

bnfObject* bnfFindChild(bnfObjTable* t, bnfObject* o, int keyword, int* status) {
  for (bnfObject* c = Child(t, o); c; c = Next(t, c))
    if (bnf::Keyword(t, c) == keyword) return Put(status, BNF_FOUND), c;
  // An invalid form has no first child, so it skips the loop and ends here too.
  Put(status, BNF_INVALID);
  return nullptr;
}

bnfObject* bnfNextSame(bnfObjTable* t, bnfObject* o, int* status) {
  if (!Valid(t, o)) return Put(status, BNF_INVALID), nullptr;
  const int keyword = bnf::Keyword(t, o);
  // The search starts after o, so o itself is never the answer, and feeding each result back in
  // steps through the siblings that share its keyword.
  for (bnfObject* s = Next(t, o); s; s = Next(t, s))
    if (bnf::Keyword(t, s) == keyword) return Put(status, BNF_FOUND), s;
  Put(status, BNF_NONE);
  return nullptr;
}

// Plink is handed out as stored, whereas child and sibling links are tested with Valid first.
bnfObject* bnfParent(bnfObjTable* t, bnfObject* o) { return Valid(t, o) ? o->Plink : nullptr; }

bnfObject* bnfGrandParent(bnfObjTable* t, bnfObject* o) {
  bnfObject* parent = bnfParent(t, o);
  return parent ? bnfParent(t, parent) : nullptr;
}

bnfObject* bnfPrevSibling(bnfObjTable* t, bnfObject* o) {
  if (!Valid(t, o)) return nullptr;
  // The scan below recognises the start of a page by its address, so it must begin inside a page
  // of this table; otherwise it would run on through foreign memory.
  bnfObject* page = PageOf(t, o);
  if (!page) return nullptr;
  for (bnfObject* s = o - 1;; --s) {
    if (s == page) {  // the page head: on to the previous page's last object
      page = page->Clink;
      if (!page) return nullptr;
      s = page + (t->objectsPerPage - 1);
      continue;
    }
    // Page heads must be dealt with before this test, because their Nlink joins pages and not
    // siblings.
    if (Valid(t, s) && s->Nlink == o) return s;
  }
}

bnfObject* bnfFindNext(bnfObjTable* t, int keyword, bnfObject* start, int* status) {
  bnfObject* s;
  if (!start) {
    s = bnf::FirstSlot(t);
  } else {
    // PageOf adds the check that start lies in this table, since the slot walk goes on from it.
    if (!Valid(t, start) || !PageOf(t, start)) return Put(status, BNF_INVALID), nullptr;
    s = bnf::NextSlot(t, start);
  }
  // The walk follows slots rather than tree links, so it crosses form boundaries and has to pass
  // over slots without a valid object.
  for (; s; s = bnf::NextSlot(t, s))
    if (Valid(t, s) && bnf::Keyword(t, s) == keyword) return Put(status, BNF_FOUND), s;
  Put(status, BNF_NONE);
  return nullptr;
}

int bnfCountObjects(bnfObjTable* t) {
  int n = 0;
  for (bnfObject* s = bnf::FirstSlot(t); s; s = bnf::NextSlot(t, s))
    if (Valid(t, s)) ++n;
  return n;
}

const bnfKeyword* bnfKeywordEntry(bnfObjTable* t, int index) {
  // With 50 keywords, indices 0 to 49 give an entry; the -1 that bnfKeywordId returns for an
  // unknown name gives null.
  return t && index >= 0 && index < t->keywordCount ? &t->keywords[index] : nullptr;
}

const char* bnfKeywordName(bnfObjTable* t, int index) {
  const bnfKeyword* kw = bnfKeywordEntry(t, index);
  return kw ? kw->name : "";
}

// ---- Getters: the object itself ----

int bnfGetInteger(bnfObjTable* t, bnfObject* o, int32_t* v) { return Self(t, o, v, Integer); }
int bnfGetReal(bnfObjTable* t, bnfObject* o, double* v) { return Self(t, o, v, Real); }
int bnfGetNumber(bnfObjTable* t, bnfObject* o, double* v) { return Self(t, o, v, Number); }
int bnfGetString(bnfObjTable* t, bnfObject* o, const char** v) { return Self(t, o, v, String); }
int bnfGetIdent(bnfObjTable* t, bnfObject* o, const char** v) { return Self(t, o, v, Ident); }
int bnfGetText(bnfObjTable* t, bnfObject* o, const char** v) { return Self(t, o, v, Text); }
int bnfIntegerValue(bnfObjTable* t, bnfObject* o, int32_t* v) { return Self(t, o, v, Integer, -1); }
int bnfRealValue(bnfObjTable* t, bnfObject* o, double* v) { return Self(t, o, v, Real, -1); }

int bnfGetLiteral(bnfObjTable* t, bnfObject* o, int* keyword) {
  if (!Valid(t, o)) return 2;
  return Literal(t, o, keyword) ? 0 : 1;
}

int bnfGetKwType(bnfObjTable* t, bnfObject* o, int* type) {
  if (!Valid(t, o)) return 2;
  Put(type, KwType(t, o));
  return 0;
}

int bnfGetKeyword(bnfObjTable* t, bnfObject* o, int* keyword) {
  if (!Valid(t, o)) return 2;
  Put(keyword, bnf::Keyword(t, o));
  return 0;
}

// ---- Getters: the first child, status shape ----

int bnfChildInteger(bnfObjTable* t, bnfObject* o, int32_t* v) {
  return ChildStatus(t, o, v, Integer);
}
int bnfChildReal(bnfObjTable* t, bnfObject* o, double* v) { return ChildStatus(t, o, v, Real); }
int bnfChildString(bnfObjTable* t, bnfObject* o, const char** v) {
  return ChildStatus(t, o, v, String);
}
int bnfChildLiteral(bnfObjTable* t, bnfObject* o, int* keyword) {
  return ChildStatus(t, o, keyword, Literal);
}

// ---- Getters: the first child, object shape ----

bnfObject* bnfFirstInteger(bnfObjTable* t, bnfObject* o, int32_t* v) {
  return IfFits(t, Child(t, o), v, Integer);
}
bnfObject* bnfFirstReal(bnfObjTable* t, bnfObject* o, double* v) {
  return IfFits(t, Child(t, o), v, Real);
}
bnfObject* bnfFirstNumber(bnfObjTable* t, bnfObject* o, double* v) {
  return IfFits(t, Child(t, o), v, Number);
}
bnfObject* bnfFirstString(bnfObjTable* t, bnfObject* o, const char** v) {
  return IfFits(t, Child(t, o), v, String);
}
bnfObject* bnfFirstIdent(bnfObjTable* t, bnfObject* o, const char** v) {
  bnfObject* c = Child(t, o);
  // The reader's result is dropped on purpose: the child is returned whatever its kind, so a
  // caller has to preset v or check the kind to know whether a value was stored.
  Ident(t, c, v);
  return c;
}
bnfObject* bnfFirstText(bnfObjTable* t, bnfObject* o, const char** v) {
  bnfObject* c = Child(t, o);
  Text(t, c, v);
  return c;
}
bnfObject* bnfFirstLiteral(bnfObjTable* t, bnfObject* o, int* keyword, int* status) {
  bnfObject* c = Child(t, o);
  // The keyword is stored during this test; the return below repeats it with null, purely to
  // choose the result.
  Put(status, !c ? 2 : Literal(t, c, keyword) ? 0 : 1);
  return c && Literal(t, c, nullptr) ? c : nullptr;
}

// ---- Getters: the next sibling ----

bnfObject* bnfNextInteger(bnfObjTable* t, bnfObject* o, int32_t* v) {
  return IfFits(t, Next(t, o), v, Integer);
}
bnfObject* bnfNextReal(bnfObjTable* t, bnfObject* o, double* v) {
  return IfFits(t, Next(t, o), v, Real);
}
bnfObject* bnfNextNumber(bnfObjTable* t, bnfObject* o, double* v) {
  return IfFits(t, Next(t, o), v, Number);
}
bnfObject* bnfNextString(bnfObjTable* t, bnfObject* o, const char** v) {
  return IfFits(t, Next(t, o), v, String);
}
// Unlike bnfFirstIdent, this returns null for a sibling of another kind, so a non-null result
// means the value fitted.
bnfObject* bnfNextIdent(bnfObjTable* t, bnfObject* o, const char** v) {
  return IfFits(t, Next(t, o), v, Ident);
}
bnfObject* bnfNextText(bnfObjTable* t, bnfObject* o, const char** v) {
  return IfFits(t, Next(t, o), v, Text);
}
bnfObject* bnfNextLiteral(bnfObjTable* t, bnfObject* o, int* keyword) {
  return IfFits(t, Next(t, o), keyword, Literal);
}
