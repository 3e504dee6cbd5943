// The object table of a parse context: pages of fixed-size slots, the values
// hung on objects, and line sources.
//
// Invariants: a page is objectsPerPage slots; slot 0 is its head (semId -2,
// Clink previous page, Nlink next page, Dlink the context), the last its tail
// (semId -3). Slots are handed out in order and never reused; a freed object
// keeps its slot with semId -1. Values belong to their object.
#include <charconv>
#include <climits>
#include <cstring>

#include "runtime/ascii.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "storage/deflang/bnf_internal.h"

namespace bnf {

namespace {

bnfObject* NewPage(bnfObjTable* t) {
  const int n = t->objectsPerPage;
  auto* page =
      static_cast<bnfObject*>(kzMemAlloc(n * static_cast<int>(sizeof(bnfObject)), "bnfPage"));
  for (int i = 0; i < n; ++i) page[i] = bnfObject{-1, 0, nullptr, nullptr, nullptr, nullptr};
  page[0].semId = -2;
  page[0].Dlink = t;
  page[n - 1].semId = -3;
  if (!t->firstPage) {
    t->firstPage = page;
  } else {
    bnfObject* last = t->firstPage;
    while (last->Nlink) last = last->Nlink;
    last->Nlink = page;
    page[0].Clink = last;
  }
  t->nextFree = page + 1;
  t->lastUsable = page + n - 2;
  ++Stats().pages;
  return page;
}

}  // namespace

void StartPages(bnfObjTable* t) {
  if (!t->firstPage) NewPage(t);
}

bnfObject* NewSlot(bnfObjTable* t) {
  if (!t->firstPage || t->nextFree > t->lastUsable) NewPage(t);
  bnfObject* o = t->nextFree++;
  *o = bnfObject{-1, 0, nullptr, nullptr, nullptr, nullptr};
  return o;
}

void FreeValue(bnfObjTable* t, bnfObject* o) {
  if (!o->Dlink) return;
  switch (KwType(t, o)) {
    case KW_FORM:
      kzHashFree(static_cast<kzHashTable*>(o->Dlink), nullptr);
      break;
    case KW_INTTOK:
    case KW_REALTOK:
      kzMemFree(o->Dlink);
      break;
    case KW_STRTOK:
    case KW_IDENT:
      qStringFree(o->Dlink);
      break;
    default:
      break;
  }
  o->Dlink = nullptr;
}

void FreeSubtree(bnfObjTable* t, bnfObject* o) {
  if (!Valid(t, o)) return;
  // Depth first without recursion: descend into the first child (taking it
  // off its parent's chain and pointing its Plink up), free an object once it
  // has no children left.
  bnfObject* root = o;
  bnfObject* cur = o;
  while (cur) {
    if (cur->Clink && Valid(t, cur->Clink)) {
      bnfObject* child = cur->Clink;
      cur->Clink = child->Nlink;  // detach the first child, descend into it
      child->Nlink = nullptr;
      child->Plink = cur;
      cur = child;
      continue;
    }
    bnfObject* up = cur == root ? nullptr : cur->Plink;
    FreeValue(t, cur);
    *cur = bnfObject{-1, 0, nullptr, nullptr, nullptr, nullptr};
    cur = up;
  }
}

void FreePages(bnfObjTable* t) {
  for (bnfObject* o = FirstSlot(t); o; o = NextSlot(t, o))
    if (Valid(t, o)) FreeValue(t, o);
  bnfObject* page = t->firstPage;
  while (page) {
    bnfObject* next = page->Nlink;
    kzMemFree(page);
    page = next;
  }
  t->firstPage = t->nextFree = t->lastUsable = nullptr;
}

bnfObject* FirstSlot(const bnfObjTable* t) {
  if (!t || !t->firstPage) return nullptr;
  return NextSlot(t, t->firstPage);
}

bnfObject* NextSlot(const bnfObjTable* t, const bnfObject* slot) {
  const bnfObject* s = slot + 1;
  for (;;) {
    if (s->semId == -3) {  // page tail: on to the next page's first slot
      const bnfObject* head = s - (t->objectsPerPage - 1);
      if (!head->Nlink) return nullptr;
      s = head->Nlink + 1;
      continue;
    }
    if (s >= t->nextFree && s <= t->lastUsable) return nullptr;  // not yet handed out
    return const_cast<bnfObject*>(s);
  }
}

Mark CurrentMark(const bnfObjTable* t) {
  if (!t->firstPage) return Mark{nullptr, nullptr};
  return Mark{t->lastUsable - (t->objectsPerPage - 2), t->nextFree};
}

void FreeSince(bnfObjTable* t, Mark mark) {
  bnfObject* o;
  if (!mark.page)
    o = FirstSlot(t);
  else if (mark.slot > mark.page + (t->objectsPerPage - 2))
    o = mark.page->Nlink ? mark.page->Nlink + 1 : nullptr;
  else
    o = mark.slot;
  if (o && o >= t->nextFree && o <= t->lastUsable) o = nullptr;  // nothing handed out since
  for (; o; o = NextSlot(t, o)) {
    if (!Valid(t, o)) continue;
    FreeValue(t, o);
    *o = bnfObject{-1, 0, nullptr, nullptr, nullptr, nullptr};
  }
}

char* CopyText(const char* text) {
  Stats().textBytes += static_cast<int32_t>(std::strlen(text) + 1);
  return kzStringDup(text);
}

int32_t LeadingInt(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; ascii::IsDigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

double LeadingReal(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* start = p;
  while (ascii::IsDigit(static_cast<unsigned char>(*p))) ++p;
  if (*p == '.') ++p;
  while (ascii::IsDigit(static_cast<unsigned char>(*p))) ++p;
  double value = 0;
  std::from_chars(start, p, value, std::chars_format::fixed);  // no digits: stays 0
  return negative ? -value : value;
}

namespace {

// Whether a line of len bytes fits a buffer of size bytes: room for the
// terminator, and a line without its line end may not fill the buffer.
bool Fits(size_t len, bool hasLineEnd, int size) {
  return len + 1 < static_cast<size_t>(size) ||
         (hasLineEnd && len + 1 == static_cast<size_t>(size));
}

// The one place where files are read, so that another file layer can serve.
char* ReadFileLine(char* buf, int size, FILE* stream) { return zvFgets(buf, size, stream); }

}  // namespace

LineResult ReadLine(LineSource& src, char* buf, int size) {
  buf[0] = '\0';
  switch (src.kind) {
    case LineSource::kStream: {
      if (!src.stream || !ReadFileLine(buf, size, src.stream)) return kEnd;
      size_t len = std::strlen(buf);
      bool end = len > 0 && buf[len - 1] == '\n';
      if (end || len + 1 < static_cast<size_t>(size)) return kLine;
      // The buffer is full: pass over the rest of the line.
      for (;;) {
        if (!ReadFileLine(buf, size, src.stream)) break;
        len = std::strlen(buf);
        if (len > 0 && buf[len - 1] == '\n') break;
        if (len + 1 < static_cast<size_t>(size)) break;
      }
      buf[0] = '\0';
      return kTooLong;
    }
    case LineSource::kList: {
      // Cells are walked directly, so that the list's cursor stays and a cell
      // holding null reads as an empty line.
      if (!src.list) return kEnd;
      kzDlistCell* cell = src.cell ? src.cell->next : src.list->head.next;
      if (!cell || cell == &src.list->tail) return kEnd;
      src.cell = cell;
      const char* line = cell->data ? static_cast<const char*>(cell->data) : "";
      size_t len = std::strlen(line);
      if (!Fits(len, len > 0 && line[len - 1] == '\n', size)) return kTooLong;
      std::memcpy(buf, line, len + 1);
      return kLine;
    }
    case LineSource::kText: {
      if (!src.text || !*src.text) return kEnd;
      const char* nl = std::strchr(src.text, '\n');
      size_t len = nl ? static_cast<size_t>(nl - src.text) + 1 : std::strlen(src.text);
      const char* line = src.text;
      src.text += len;
      if (!Fits(len, nl != nullptr, size)) return kTooLong;
      std::memcpy(buf, line, len);
      buf[len] = '\0';
      return kLine;
    }
  }
  return kEnd;
}

}  // namespace bnf

// ---- Contexts ----

bnfObjTable* bnfNewObjTable(const bnfGrammarDesc* grammar) {
  if (!grammar || !grammar->rows || !grammar->keywords || grammar->rowCount < 1 ||
      grammar->keywordCount < 1 || grammar->objectsPerPage < 3)
    return nullptr;
  auto* t = static_cast<bnfObjTable*>(kzMemCalloc(1, sizeof(bnfObjTable), "bnfObjTable"));
  const int rowBytes = grammar->rowCount * static_cast<int>(sizeof(bnfGrammarRow));
  t->rows = static_cast<bnfGrammarRow*>(kzMemAlloc(rowBytes, "bnfGrammarRow"));
  std::memcpy(t->rows, grammar->rows, static_cast<size_t>(rowBytes));
  t->rowCount = grammar->rowCount;
  t->keywords = grammar->keywords;
  t->keywordCount = grammar->keywordCount;
  t->objectsPerPage = grammar->objectsPerPage;
  t->lineBufferSize = bnfGetLineSize();
  t->lineBuffer = static_cast<char*>(kzMemAlloc(t->lineBufferSize, "bnfLineBuffer"));
  t->lineBuffer[0] = '\0';
  return t;
}

int bnfFreeObjTable(bnfObjTable* t) {
  if (!t) return 0;
  if (bnf::Busy(t)) return 1;
  bnf::FreePages(t);
  if (t->keywordTable) kzHashFree(t->keywordTable, nullptr);
  kzMemFree(t->lineBuffer);
  kzMemFree(t->rows);
  kzMemFree(t);
  return 0;
}

int bnfResetObjTable(bnfObjTable* t) {
  if (!t) return 0;
  if (bnf::Busy(t)) return 1;
  bnf::FreePages(t);
  bnf::StartPages(t);
  if (t->stream) zvFseek(t->stream, 0, SEEK_SET);
  return 0;
}
