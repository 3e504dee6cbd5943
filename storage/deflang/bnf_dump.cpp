// Diagnostic output of the parser: objects, the object table, the grammar of
// a keyword and where it is used, keyword look-up, and parse statistics.
// Everything but the table dump goes to the text hook.
#include <cstdio>
#include <string>

#include "runtime/kzformat.h"
#include "runtime/kzstr.h"
#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/bnf_tree.h"

namespace {

using bnf::KwName;
using bnf::Valid;

// "%s" of a link: the keyword of the object it names, or "(nil)".
const char* LinkText(bnfObjTable* t, bnfObject* o) {
  return Valid(t, o) ? KwName(t, bnf::Keyword(t, o)) : "(nil)";
}

// The items of one sequence position: the head row and its alternatives.
std::string RowLine(bnfObjTable* t, int head) {
  // The brackets depend on the head row alone, and group flags are tested before S_OPT. A head
  // with S_OPTG and alternatives A and B gives "[ A | B ]".
  const int flags = t->rows[head].flags;
  const char* open = "";
  const char* close = "";
  if (flags & S_REQG)
    open = "( ", close = " )";
  else if (flags & S_OPTG)
    open = "[ ", close = " ]";
  else if (flags & S_REPG)
    open = "{ ", close = " }";
  else if (flags & S_OPT)
    open = "[ ", close = " ]";
  std::string s = "       ";
  s += open;
  // Row 0 is the placeholder that ends a chain; n limits the walk to rowCount steps, so
  // alternative links that form a loop still end.
  for (int r = head, n = 0; r > 0 && r < t->rowCount && n < t->rowCount; r = t->rows[r].alt, ++n) {
    const bnfGrammarRow& row = t->rows[r];
    if (r != head) s += " | ";
    std::string item = KwName(t, row.keyword);
    if (row.flags & S_LIT) item = "'" + item + "'";
    // Marks nest in this order: a literal foo that may occur once comes out as <'foo'>.
    if (row.flags & S_ONCE) item = "<" + item + ">";
    s += item;
  }
  s += close;
  return s + "\n";
}

// Calls f(row) for every row of a form or choice: the sequence by next links,
// each position's alternatives by alternative links.
template <class F>
void ForEachRow(bnfObjTable* t, int keyword, F f) {
  // One count is shared by both loops, so a whole walk makes at most rowCount calls of f, even if
  // the links form a loop. The second argument of f is true only for the head of a position.
  int guard = 0;
  for (int head = t->keywords[keyword].firstRow;
       head > 0 && head < t->rowCount && guard < t->rowCount; head = t->rows[head].next)
    for (int r = head; r > 0 && r < t->rowCount && guard < t->rowCount; r = t->rows[r].alt, ++guard)
      f(r, r == head);
}

// The first match wins: S_REQ with S_ONCE gives "Required". Null, when no tested flag is set,
// makes bnfWhereUsed leave the row out.
const char* Usage(int flags) {
  if (flags & (S_REQ | S_REQG)) return "Required";
  if (flags & S_ONCE) return "Once Only";
  if (flags & S_REPG) return "Repeatable";
  if (flags & S_OPT) return "Optional";
  return nullptr;
}

}  // namespace

std::string bnf::PointerText(const void* p) {
  char buf[40];
  kzSnprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// The text sits in one static string, so a result lasts only until the next call. Bits are
// appended in table order to the fixed start: 0x5 gives "S_DUMMY | S_REQ | S_LIT".
const char* bnfFlagText(int flags) {
  static std::string text;
  static const struct {
    int bit;
    const char* name;
  } kBits[] = {{S_REQ, " | S_REQ"},   {S_OPT, " | S_OPT"},        {S_LIT, " | S_LIT"},
               {S_ONCE, " | S_ONCE"}, {S_REQG, " | S_REQG"},      {S_OPTG, " | S_OPTG"},
               {S_REPG, " | S_REPG"}, {S_GRPHEAD, " | S_GRPHEAD"}};
  text = "S_DUMMY";
  for (const auto& b : kBits)
    if (flags & b.bit) text += b.name;
  return text.c_str();
}

const char* bnfKwTypeName(int type) {
  static const char* const kNames[] = {"KW_DUMMY",  "KW_FORM",    "KW_EOFORM", "KW_COMPOSITE",
                                       "KW_INTTOK", "KW_REALTOK", "KW_STRTOK", "KW_IDENT",
                                       "KW_LIT",    "KW_EOFILE"};
  // The names are indexed by KW_* number, so their order must follow the enum; KW_EMPTYFORM, 10,
  // gives an empty text.
  return type >= 0 && type <= 9 ? kNames[type] : "";
}

void bnfDumpObject(bnfObjTable* t, bnfObject* o) {
  // Must come before the row look-up: free slots and page heads and tails have a negative semId,
  // which can't index the rows.
  if (!Valid(t, o)) return;
  const int keyword = bnf::Keyword(t, o);
  const int type = bnf::KwType(t, o);
  const int rowFlags = t->rows[o->semId].flags;
  bnfMessage(1, "\nObject: ");
  bnfMessage(1, "\n  Keyword : %d %s", keyword, KwName(t, keyword));
  bnfMessage(1, "\n  KW Type : %d %s", type, bnfKwTypeName(type));
  bnfMessage(1, "\n  Sem Id  : %d", o->semId);
  bnfMessage(1, "\n  Sem Type: %d %s", rowFlags, bnfFlagText(rowFlags));
  bnfMessage(1, "\n  Flags   : %d", o->flags);
  bnfMessage(1, "\n  Clink   : %s", LinkText(t, o->Clink));
  bnfMessage(1, "\n  Nlink   : %s", LinkText(t, o->Nlink));
  // The type decides how Dlink is read, and a null value falls through to "(nil)", as do types
  // without a case here.
  if (type == KW_INTTOK && o->Dlink)
    bnfMessage(1, "\n  Dlink   : %d", *static_cast<int32_t*>(o->Dlink));
  else if (type == KW_REALTOK && o->Dlink)
    bnfMessage(1, "\n  Dlink   : %f", *static_cast<double*>(o->Dlink));
  else if ((type == KW_STRTOK || type == KW_IDENT) && o->Dlink)
    bnfMessage(1, "\n  Dlink   : \"%s\"", static_cast<const char*>(o->Dlink));
  else
    bnfMessage(1, "\n  Dlink   : (nil)");
  bnfMessage(1, "\n");
}

void bnfDumpObjTable(bnfObjTable* t, FILE* file) {
  if (!t) return;
  FILE* out = file ? file : stdout;
  std::fputs("Index  Keyword Type     Sem Keyword         Flags Plink Clink Nlink Data\n", out);
  // A page starts with its head slot, whose Nlink is the next page, while Nlink of an ordinary
  // object is a sibling.
  for (bnfObject* page = t->firstPage; page; page = page->Nlink) {
    for (int i = 0; i < t->objectsPerPage; ++i) {
      bnfObject* o = page + i;
      char line[512];
      if (!Valid(t, o)) {
        kzSnprintf(line, sizeof line, "%p (not in use)\n", static_cast<void*>(o));
        std::fputs(line, out);
        continue;
      }
      const int keyword = bnf::Keyword(t, o);
      const int type = bnf::KwType(t, o);
      // The PointerText strings are temporaries that live until this call ends, so their c_str()
      // pointers hold just long enough.
      kzSnprintf(line, sizeof line, "%6s %-14s %4d %-20s %5d %6s %6s %6s ",
                 bnf::PointerText(o).c_str(), bnfKwTypeName(type), o->semId, KwName(t, keyword),
                 o->flags, bnf::PointerText(o->Plink).c_str(), bnf::PointerText(o->Clink).c_str(),
                 bnf::PointerText(o->Nlink).c_str());
      // From here the row grows in a string, so a long text value isn't cut at the size of line,
      // which is then free to format a real.
      std::string s = line;
      if (o->Dlink) {
        switch (type) {
          case KW_INTTOK:
            s += std::to_string(*static_cast<int32_t*>(o->Dlink));
            break;
          case KW_REALTOK:
            kzSnprintf(line, sizeof line, "%f", *static_cast<double*>(o->Dlink));
            s += line;
            break;
          case KW_FORM:
            s += bnf::PointerText(o->Dlink);
            break;
          case KW_STRTOK:
          case KW_IDENT:
            s.push_back('"');
            s.append(static_cast<const char*>(o->Dlink));
            s.push_back('"');
            break;
          default:
            break;
        }
      }
      s += '\n';
      std::fputs(s.c_str(), out);
    }
  }
}

void bnfPrintGrammar(bnfObjTable* t, int keyword) {
  const bnfKeyword* kw = bnfKeywordEntry(t, keyword);
  if (!kw) return;
  if (kw->type == KW_FORM || kw->type == KW_COMPOSITE) {
    if (kw->type == KW_FORM)
      bnfMessage(1, "%s ::= '(' \"%s\"\n", kw->name, kw->name);
    else
      bnfMessage(1, "%s ::= \n", kw->name);
    ForEachRow(t, keyword, [&](int r, bool head) {
      // ForEachRow also delivers the alternatives, but RowLine already prints them with their
      // head. The closing row is skipped because ')' is printed after the walk.
      if (head && t->keywords[t->rows[r].keyword].type != KW_EOFORM)
        bnfMessage(1, "%s", RowLine(t, r).c_str());
    });
    bnfMessage(1, kw->type == KW_FORM ? "       ')'\n" : "\n");
  } else if (kw->type == KW_LIT) {
    bnfMessage(1, "LITERAL\n");
  } else {
    bnfMessage(1, "%s\n", kw->name);
  }
}

void bnfWhereUsed(bnfObjTable* t, int keyword) {
  if (!bnfKeywordEntry(t, keyword)) return;
  bnfMessage(1, "Keyword \"%s\" used in:\n", KwName(t, keyword));
  for (int k = 0; k < t->keywordCount; ++k) {
    if (t->keywords[k].type != KW_FORM && t->keywords[k].type != KW_COMPOSITE) continue;
    // A form that names the keyword in two rows is listed twice, once per row.
    ForEachRow(t, k, [&](int r, bool) {
      if (t->rows[r].keyword != keyword) return;
      if (const char* usage = Usage(t->rows[r].flags))
        bnfMessage(1, "  %s : %s\n", t->keywords[k].name, usage);
    });
  }
}

int bnfLookupKeyword(bnfObjTable* t, const char* name, int type, int* index) {
  if (!t || !name) return 0;
  for (int i = 0; i < t->keywordCount; ++i) {
    const bnfKeyword& kw = t->keywords[i];
    // Type 0 accepts all types, and the first match in table order wins, ignoring case. The index
    // is written only on a match, so a caller's start value survives a miss.
    if ((type == 0 || kw.type == type) && kzStrCaseEqu(name, kw.name)) {
      if (index) *index = i;
      return kw.active ? 2 : 1;
    }
  }
  return 0;
}

void bnfPrintStatistics(void) {
  const bnfStatistics& s = *bnfGetStatistics();
  bnfMessage(1, "Total number of tokens: %d\n", s.tokens);
  bnfMessage(1, "Max recusrsion level  : %d\n", s.maxStack);
  // No context is passed in, so the page size comes from the built-in grammar.
  bnfMessage(1, "Allocated page size   : %d\n", bnfGrammar.objectsPerPage);
  bnfMessage(1, "Pages allocated       : %d\n", s.pages);
  bnfMessage(1, "Object table size     : %d\n", s.textBytes);
  if (bnfHashingEnabledV)
    bnfMessage(1, "Symbol table size     : %ld\n", static_cast<long>(s.symbols));
}
