// Editing parsed trees: text fragments parsed into a form or in an object's
// place, deletion of subtrees, and new values. A fragment that does not parse
// whole leaves the tree as it was.
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/bnf_tree.h"

namespace {

using bnf::KwType;
using bnf::Valid;

bnfObject* Failed(int* status) {
  if (status) *status = 1;
  return nullptr;
}

bool IsForm(bnfObjTable* t, bnfObject* o) { return Valid(t, o) && KwType(t, o) == KW_FORM; }

int FirstRow(bnfObjTable* t, bnfObject* form) {
  return t->keywords[bnf::Keyword(t, form)].firstRow;
}

// The form's first row that is not required, before its end-of-form row; 0.
int FirstOptionalRow(bnfObjTable* t, bnfObject* form) {
  // Goes by row number, not by the next links, since a form's rows are consecutive. For
  // storageManagerDef with first row f, f is the identifier and f+1 to f+3 the ( ) alternatives,
  // so f+4 is returned.
  for (int r = FirstRow(t, form); r > 0 && r < t->rowCount; ++r) {
    const bnfGrammarRow& row = t->rows[r];
    if (t->keywords[row.keyword].type == KW_EOFORM) break;
    if (!(row.flags & (S_REQ | S_REQG))) return r;
  }
  return 0;
}

// The link that holds o among its parent's children, or null.
bnfObject** LinkTo(bnfObjTable* t, bnfObject* parent, bnfObject* o) {
  // Gives the address of the pointer rather than the previous child, so a first and a later child
  // are spliced alike.
  for (bnfObject** link = &parent->Clink; Valid(t, *link); link = &(*link)->Nlink)
    if (*link == o) return link;
  return nullptr;
}

bnfObject* Append(bnfObjTable* t, bnfObject* form, const bnf::LineSource& src, int* status) {
  if (!IsForm(t, form) || bnf::Busy(t)) return Failed(status);
  bnfObject** link = &form->Clink;
  int row = FirstRow(t, form);
  // An empty form takes the text from its first row, required items included. Once it has
  // children, the text must fit from the first optional row on, and a form without one refuses it.
  if (Valid(t, form->Clink)) {
    bnfObject* lastChild = form->Clink;
    while (Valid(t, lastChild->Nlink)) lastChild = lastChild->Nlink;
    link = &lastChild->Nlink;
    row = FirstOptionalRow(t, form);
  }
  if (!row || !bnf::ParseFragment(t, row, link, src)) return Failed(status);
  // The parse sets parents only inside nested forms, so the new top objects get theirs here,
  // before they are entered in symbol tables.
  for (bnfObject* x = *link; Valid(t, x); x = x->Nlink) {
    x->Plink = form;
    bnf::EnterSubtree(t, x);
  }
  if (status) *status = 0;
  return *link;
}

// Removes o (known to hang at link) with its subtree.
void Remove(bnfObjTable* t, bnfObject** link, bnfObject* o) {
  // Must come first, while the object's name and parent link still exist.
  bnf::Unenter(t, o);
  *link = o->Nlink;
  o->Nlink = nullptr;
  bnf::FreeSubtree(t, o);
}

}  // namespace

bnfObject* bnfAppendText(bnfObjTable* t, bnfObject* form, const char* text, int* status) {
  bnf::LineSource src;
  src.kind = bnf::LineSource::kText;
  src.text = text;
  return Append(t, form, src, status);
}

bnfObject* bnfAppendLines(bnfObjTable* t, bnfObject* form, kzDlistList* lines, int* status) {
  bnf::LineSource src;
  src.kind = bnf::LineSource::kList;
  src.list = lines;
  return Append(t, form, src, status);
}

bnfObject* bnfInsertText(bnfObjTable* t, bnfObject* o, kzDlistList* lines, int* status) {
  if (!Valid(t, o) || !IsForm(t, o->Plink) || bnf::Busy(t)) return Failed(status);
  bnfObject* parent = o->Plink;
  bnfObject** link = LinkTo(t, parent, o);
  if (!link) return Failed(status);
  const int row = link == &parent->Clink ? FirstRow(t, parent) : FirstOptionalRow(t, parent);
  bnf::LineSource src;
  src.kind = bnf::LineSource::kList;
  src.list = lines;
  // A successful parse overwrites *link, so o hangs nowhere until it is joined behind the last new
  // object; after a failure *link holds o again.
  if (!row || !bnf::ParseFragment(t, row, link, src)) return Failed(status);
  bnfObject* first = *link;
  bnfObject* tail = first;
  while (Valid(t, tail->Nlink)) tail = tail->Nlink;
  tail->Nlink = o;
  for (bnfObject* c = parent->Clink; Valid(t, c); c = c->Nlink) c->Plink = parent;
  for (bnfObject* x = first; x != o; x = x->Nlink) bnf::EnterSubtree(t, x);
  if (status) *status = 0;
  return first;
}

// Inserts before it removes, so lines that fail to parse leave o in place. On success o is freed
// and the caller's pointer to it is dead.
bnfObject* bnfReplaceText(bnfObjTable* t, bnfObject* o, kzDlistList* lines, int* status) {
  bnfObject* first = bnfInsertText(t, o, lines, status);
  if (!first) return nullptr;
  // The old object goes whatever its row: its place is taken.
  bnfObject** link = LinkTo(t, o->Plink, o);
  if (link) Remove(t, link, o);
  return first;
}

// Answers 0 when deleted, -1 for an invalid object or a running parse, -2 for a row flagged S_REQ
// and -3 when no parent holds the object.
int bnfDeleteObject(bnfObjTable* t, bnfObject* o) {
  if (!Valid(t, o) || bnf::Busy(t)) return -1;
  if (t->rows[o->semId].flags & S_REQ) return -2;
  if (!Valid(t, o->Plink)) return -3;
  bnfObject** link = LinkTo(t, o->Plink, o);
  if (!link) return -3;
  Remove(t, link, o);
  return 0;
}

int bnfSetValue(bnfObjTable* t, bnfObject* o, const char* text) {
  if (!Valid(t, o) || !text || bnf::Busy(t)) return -1;
  switch (KwType(t, o)) {
    case KW_INTTOK:
      if (!o->Dlink) o->Dlink = kzMemAlloc(sizeof(int32_t), "bnfInt");
      *static_cast<int32_t*>(o->Dlink) = bnf::LeadingInt(text);
      return 0;
    case KW_REALTOK:
      if (!o->Dlink) o->Dlink = kzMemAlloc(sizeof(double), "bnfReal");
      *static_cast<double*>(o->Dlink) = bnf::LeadingReal(text);
      return 0;
    case KW_STRTOK:
    case KW_IDENT: {
      // Copied before the old value is freed, as text may point into that very value.
      char* copy = bnf::CopyText(text);
      qStringFree(o->Dlink);
      o->Dlink = copy;
      // The identifier may be the key of o or of its parent, so the symbol tables must follow the
      // change.
      bnf::Rekey(t, o);
      return 0;
    }
    default:
      return -1;
  }
}
