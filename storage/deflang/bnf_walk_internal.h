// Walking a parsed definition-language tree: a form's keyword, and its
// children in order with theirs.
#pragma once

#include "storage/deflang/bnf_tree.h"

// The keyword of a form (-1 when it has none).
inline int KeywordOf(bnfObjTable* t, bnfObject* o) {
  int keyword = -1;
  bnfGetKeyword(t, o, &keyword);
  return keyword;
}

// f(child, keyword) for each child of the form, in order.
template <class F>
void ForChildren(bnfObjTable* t, bnfObject* form, F f) {
  int keyword = -1;
  for (bnfObject* c = bnfFirstChild(t, form, &keyword, nullptr); c != nullptr;
       c = bnfNextSibling(t, c, &keyword, nullptr))
    f(c, KeywordOf(t, c));
}
