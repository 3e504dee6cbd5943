// Symbol tables of parsed trees: per-form tables from child name to child for
// rows marked indexed, the keyword table of a context, and named look-ups.
#include <cstdint>
#include <vector>

#include "runtime/kzstr.h"
#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/bnf_tree.h"

namespace bnf {

namespace {

// Gives parsed trees fast look-up by name. A form object keeps in Dlink a hash table from child
// name to child, made when the first name is added; grammar rows carry the flag that says which
// children are entered and the callback that names them. Named look-up trusts that table for
// indexed rows and otherwise walks the children, so the tables have to follow changes to the tree.
// A separate table per context maps keyword names to their indexes, stored as pointer values.
void* AsValue(intptr_t v) { return reinterpret_cast<void*>(v); }

// The first identifier child's text, or null.
const char* FirstIdent(bnfObjTable* t, bnfObject* o) {
  const char* name = nullptr;
  bnfFirstIdent(t, o, &name);
  return name;
}

// Compares the entry's value, not its key, because the object's name may have changed since it was
// entered.
int RemoveIfValue(void* value, void* key, void* table, void* target) {
  if (value == target) kzHashRemove(static_cast<kzHashTable*>(table), key);
  return 1;
}

bool Indexed(const bnfObjTable* t, const bnfObject* o) {
  return (t->rows[o->semId].indexFlags & BNF_ROW_INDEXED) != 0;
}

}  // namespace

// Returns 0 for "not found", so row 0 can never be a result.
int FormRow(const bnfObjTable* t, int formKeyword, int childKeyword) {
  if (!t || formKeyword < 0 || formKeyword >= t->keywordCount) return 0;
  int r = t->keywords[formKeyword].firstRow;
  if (r <= 0) return 0;
  while (r < t->rowCount) {
    if (t->rows[r].keyword == childKeyword) return r;
    // A form's rows run up to the next S_REQ row: with firstRow 5 and the next S_REQ at 8, rows 5,
    // 6 and 7 are searched. The flags of firstRow itself are not tested.
    if (++r >= t->rowCount || t->rows[r].flags == S_REQ) break;
  }
  return 0;
}

// A row callback has the last word, even when it returns null; the object's own identifier and
// then its first identifier child are tried only without one.
const char* SymbolName(bnfObjTable* t, bnfObject* o) {
  if (bnfNameFn name = t->rows[o->semId].data) return name(t, o);
  const char* own = nullptr;
  if (bnfGetIdent(t, o, &own) == 0) return own;
  return FirstIdent(t, o);
}

void Unenter(bnfObjTable* t, bnfObject* o) {
  bnfObject* parent = o->Plink;
  if (!Valid(t, parent) || KwType(t, parent) != KW_FORM || !parent->Dlink) return;
  auto* table = static_cast<kzHashTable*>(parent->Dlink);
  kzHashForEach(table, RemoveIfValue, table, o);
}

void EnterSubtree(bnfObjTable* t, bnfObject* o) {
  if (!bnfHashingEnabledV || !Valid(t, o)) return;
  std::vector<bnfObject*> pending{o};  // o's own siblings are not part of it
  while (!pending.empty()) {
    bnfObject* x = pending.back();
    pending.pop_back();
    if (Indexed(t, x) && Valid(t, x->Plink))
      if (const char* name = SymbolName(t, x)) bnfAddSymbol(t, x->Plink, name, x);
    // Siblings are followed only below o. Since the stack is last in, first out, pushing the
    // sibling before the child means an object's subtree is entered before its next sibling.
    if (x != o && Valid(t, x->Nlink)) pending.push_back(x->Nlink);
    if (Valid(t, x->Clink)) pending.push_back(x->Clink);
  }
}

void Rekey(bnfObjTable* t, bnfObject* o) {
  if (!bnfHashingEnabledV) return;
  auto again = [t](bnfObject* x) {
    if (!Valid(t, x) || !Indexed(t, x) || !Valid(t, x->Plink)) return;
    // The old entry goes first, otherwise the former name would still lead to x. If x has no name
    // now, it simply stays out of the table.
    Unenter(t, x);
    if (const char* name = SymbolName(t, x)) bnfAddSymbol(t, x->Plink, name, x);
  };
  again(o);
  bnfObject* parent = o->Plink;
  // A parent may take its name from its first child, so a change there can also make the parent's
  // key in the grandparent's table stale.
  if (Valid(t, parent) && parent->Clink == o) again(parent);  // the parent is named by o
}

}  // namespace bnf

using bnf::Valid;

int bnfSetRowIndexed(bnfObjTable* t, int formKeyword, int childKeyword, bnfNameFn callback) {
  const int r = bnf::FormRow(t, formKeyword, childKeyword);
  if (!r) return BNF_ROW_NOT_FOUND;
  // The rows are the context's own copy, so this affects no other context. Objects already parsed
  // are not entered here; bnfBuildSymbols does that.
  t->rows[r].indexFlags |= BNF_ROW_INDEXED;
  t->rows[r].data = callback;
  return 0;
}

int bnfSetRowData(bnfObjTable* t, int formKeyword, int childKeyword, bnfNameFn callback) {
  const int r = bnf::FormRow(t, formKeyword, childKeyword);
  if (!r) return BNF_ROW_NOT_FOUND;
  t->rows[r].data = callback;
  return 0;
}

void bnfBuildSymbols(bnfObjTable* t) {
  // Goes through the slots page by page instead of down from a root, so no starting object is
  // needed.
  for (bnfObject* o = bnf::FirstSlot(t); o; o = bnf::NextSlot(t, o)) {
    if (!Valid(t, o) || !(t->rows[o->semId].indexFlags & BNF_ROW_INDEXED)) continue;
    if (!Valid(t, o->Plink)) continue;
    if (const char* name = bnf::SymbolName(t, o)) bnfAddSymbol(t, o->Plink, name, o);
  }
}

int bnfAddSymbol(bnfObjTable* t, bnfObject* form, const char* name, bnfObject* child) {
  if (!Valid(t, form) || bnf::KwType(t, form) != KW_FORM || !name || !child) return -1;
  auto* table = static_cast<kzHashTable*>(form->Dlink);
  if (!table) {
    table = kzHashCreate(11, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
    kzHashSetDynamic(table, 2, 2);
    form->Dlink = table;
  }
  t->rows[form->semId].indexFlags |= BNF_ROW_INDEXED;
  // The table only refers to the child: FreeValue frees the table without freeing the children.
  kzHashInsert(table, name, child);
  if (bnfTraceV >= 1) bnfMessage(1, "\nAdding symbol: %s", name);
  ++bnf::Stats().symbols;
  return 0;
}

int bnfHashKeywords(bnfObjTable* t, int caseSensitive) {
  if (!t) return 1;
  bnfUnhashKeywords(t);
  // A table that ignores case needs a hash that ignores it too.
  kzHashTable* table =
      caseSensitive
          ? kzHashCreate(11, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree)
          : kzHashCreate(11, kzSymCaseHash, kzHashStrCaseEqu, kzHashStrCopy, kzHashStrFree);
  kzHashSetDynamic(table, 2, 2);
  // Index 0 is stored as a null pointer, so a miss needs a value of its own; -1 comes back through
  // bnfKeywordId as "no such keyword".
  kzHashSetDefault(table, bnf::AsValue(-1));
  for (int i = 0; i < t->keywordCount; ++i)
    kzHashInsert(table, t->keywords[i].name, bnf::AsValue(i));
  t->keywordTable = table;
  return 0;
}

int bnfUnhashKeywords(bnfObjTable* t) {
  if (!t || !t->keywordTable) return 1;
  kzHashFree(t->keywordTable, nullptr);
  t->keywordTable = nullptr;
  return 0;
}

int bnfKeywordId(bnfObjTable* t, const char* name) {
  if (!t || !t->keywordTable || !name) return -1;
  return static_cast<int>(reinterpret_cast<intptr_t>(kzHashLookup(t->keywordTable, name)));
}

bnfObject* bnfFindNamedChild(bnfObjTable* t, bnfObject* form, int keyword, const char* name,
                             bnfNameFn callback, int* status) {
  // Set before any exit, so every return without a match reports BNF_NONE unless the form is
  // invalid.
  if (status) *status = BNF_NONE;
  if (!name) return nullptr;
  if (!Valid(t, form)) {
    if (status) *status = BNF_INVALID;
    return nullptr;
  }
  if (bnfHashingEnabledV) {
    const int r = bnf::FormRow(t, bnf::Keyword(t, form), keyword);
    // For an indexed row the table's answer is final: a child that was never entered is not found,
    // even if it hangs on the form.
    if (r && (t->rows[r].indexFlags & BNF_ROW_INDEXED)) {
      bnfObject* found = nullptr;
      if (bnf::KwType(t, form) == KW_FORM && form->Dlink)
        found = static_cast<bnfObject*>(kzHashLookup(static_cast<kzHashTable*>(form->Dlink), name));
      if (found && status) *status = BNF_FOUND;
      return found;
    }
  }
  for (bnfObject* c = bnfFindChild(t, form, keyword, nullptr); c; c = bnfNextSame(t, c, nullptr)) {
    const char* n;
    // The row's own callback takes precedence over the caller's, which keeps names the same as
    // those SymbolName would enter for that row.
    if (bnfNameFn own = t->rows[c->semId].data)
      n = own(t, c);
    else if (callback)
      n = callback(t, c);
    else
      n = bnf::FirstIdent(t, c);
    if (n && kzStrCaseEqu(n, name)) {
      if (status) *status = BNF_FOUND;
      return c;
    }
  }
  return nullptr;
}
