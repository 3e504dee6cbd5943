// Walking and editing the linked lists of storage records (each record links
// through a field named next; the doubly linked ones also through prev).
#pragma once

#include "runtime/kzstr.h"

namespace ozmi {

// The first record of the list that the predicate accepts, or null.
template <class T, class Pred>
T* FindIf(T* first, Pred pred) {
  for (T* r = first; r != nullptr; r = r->next)
    if (pred(r)) return r;
  return nullptr;
}

// Appends at the end of a singly linked list that keeps no tail.
template <class T>
void AppendTail(T** head, T* record) {
  record->next = nullptr;
  T** slot = head;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = record;
}

// Unlinks the record from a singly linked list; false when it is not there.
template <class T>
bool UnlinkSingle(T** head, T* record) {
  for (T** slot = head; *slot != nullptr; slot = &(*slot)->next) {
    if (*slot == record) {
      *slot = record->next;
      record->next = nullptr;
      return true;
    }
  }
  return false;
}

// Appends to a doubly linked list with first and last links.
template <class T>
void AppendDouble(T** first, T** last, T* record) {
  record->next = nullptr;
  record->prev = *last;
  if (*last != nullptr) {
    (*last)->next = record;
  } else {
    *first = record;
  }
  *last = record;
}

// Unlinks the record from a doubly linked list, mending first and last.
template <class T>
void UnlinkDouble(T** first, T** last, T* record) {
  if (record->prev != nullptr) {
    record->prev->next = record->next;
  } else if (*first == record) {
    *first = record->next;
  }
  if (record->next != nullptr) {
    record->next->prev = record->prev;
  } else if (*last == record) {
    *last = record->prev;
  }
  record->prev = record->next = nullptr;
}

// Where a status goes when the caller passes no slot for it.
inline int* StatusOut(int* status) {
  static int ignored;
  return status != nullptr ? status : &ignored;
}

// Replaces an owned text by a copy of another (null allowed).
inline void SetText(char** slot, const char* text) {
  char* copy = kzStringDup(text);
  qStringFree(*slot);
  *slot = copy;
}

inline void FreeText(char** slot) {
  qStringFree(*slot);
  *slot = nullptr;
}

}  // namespace ozmi
