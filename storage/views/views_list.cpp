// The view-list text: a viewList form of view forms, each with its flags and
// its search paths. The reader turns a file into plain records (no objects
// are touched, so a damaged file cannot harm the tree); the writer makes the
// text of a view, and of a view read from a file so that a rewrite keeps the
// file's other views.
#include <cstdio>

#include "runtime/kzdlist.h"
#include "runtime/kzformat.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "storage/deflang/bnf.h"
#include "storage/deflang/bnf_tree.h"
#include "storage/deflang/bnf_walk_internal.h"
#include "storage/views/views.h"
#include "storage/views/views_internal.h"

namespace {

// Gives the keyword index of a literal item, or -1 when the item is not a literal. Callers rely on
// the sign: every index of 0 or more counts as a word that was found.
int LiteralOf(bnfObjTable* t, bnfObject* o) {
  int keyword = -1;
  return bnfGetLiteral(t, o, &keyword) == 0 ? keyword : -1;
}

// The string that is the first item of a form, or null.
const char* FirstString(bnfObjTable* t, bnfObject* form) {
  const char* text = nullptr;
  return bnfFirstString(t, form, &text) != nullptr ? text : nullptr;
}

// Sorts the items of a partialPath by their kind rather than their position: an envVar form or a
// bare literal sets the base, a string sets the path below it. A later item of the same kind
// replaces the earlier one.
void ReadPartialPath(bnfObjTable* t, bnfObject* form, ozmiViewListEntry& e) {
  e.pathKind = ozmiViewListEntry::kPartial;
  ForChildren(t, form, [&](bnfObject* c, int k) {
    const char* text = nullptr;
    if (k == BNFK_envVar) {
      e.base = BNFK_envVar;
      const char* name = FirstString(t, c);
      e.variable = name != nullptr ? name : "";
    } else if (const int literal = LiteralOf(t, c); literal >= 0) {
      e.base = literal;
    } else if (bnfGetString(t, c, &text) == 0) {
      e.path = text;
    }
  });
}

// The name and the type word are positional and must come first; the forms after them may stand in
// any order. A fault is counted in errors and mostly marks the entry broken, but the entry is
// still returned, so one bad search path does not lose the rest of the view.
ozmiViewListEntry ReadEntry(bnfObjTable* t, bnfObject* form, int& errors) {
  ozmiViewListEntry e;
  bnfObject* nameItem = bnfFirstChild(t, form, nullptr, nullptr);
  const char* name = nullptr;
  if (nameItem == nullptr || bnfGetString(t, nameItem, &name) != 0) {
    ++errors;
    e.broken = true;
    return e;
  }
  e.name = name;
  bnfObject* typeItem = bnfNextSibling(t, nameItem, nullptr, nullptr);
  e.typeWord = typeItem != nullptr ? LiteralOf(t, typeItem) : -1;
  if (e.typeWord < 0) {
    ++errors;
    e.broken = true;
    return e;
  }
  e.type = ozmiSearchTypeOfWord(e.typeWord);
  // NONE is also the answer for a word that is no search type, so the word itself tells the two
  // apart. Such an entry counts as an error but is not broken, and a rewrite still puts out its
  // word.
  if (e.type == ozmSearchNONE && e.typeWord != BNFK_NONE) ++errors;
  for (bnfObject* c = bnfNextSibling(t, typeItem, nullptr, nullptr); c != nullptr;
       c = bnfNextSibling(t, c, nullptr, nullptr)) {
    const int k = KeywordOf(t, c);
    const char* text = FirstString(t, c);
    if (k == BNFK_path) {
      if (text == nullptr) {
        ++errors;
        e.broken = true;
      } else {
        e.pathKind = ozmiViewListEntry::kPath;
        e.path = text;
      }
    } else if (k == BNFK_partialPath) {
      ReadPartialPath(t, c, e);
    } else if (k == BNFK_searchFlags) {
      if (bnfFirstInteger(t, c, &e.flags) == nullptr) {
        ++errors;
        e.broken = true;
      }
      e.hasFlags = true;
    } else if (k == BNFK_workspace) {
      const char* ws = nullptr;
      bnfFirstText(t, c, &ws);
      if (ws == nullptr) {
        ++errors;
        e.broken = true;
      } else {
        e.hasWorkspace = true;
        e.workspace = ws;
      }
    } else if (k == BNFK_alias) {
      e.aliases.emplace_back(text != nullptr ? text : "");
    }
  }
  return e;
}

// Errors of all the entries add up in the view's own count. Broken entries are kept in the list,
// so a caller has to look at that count or at each entry's mark.
ozmiViewListForm ReadView(bnfObjTable* t, bnfObject* form) {
  ozmiViewListForm v;
  if (const char* name = FirstString(t, form)) {
    v.name = name;
    v.named = true;
  }
  ForChildren(t, form, [&](bnfObject* c, int k) {
    if (k == BNFK_viewFlags) {
      ForChildren(t, c, [&](bnfObject* w, int) {
        const int literal = LiteralOf(t, w);
        if (literal >= 0) v.flagWords.push_back(literal);
      });
    } else if (k == BNFK_searchPathList) {
      // Set even for a list without entries, so that the writer can tell an empty searchPathList
      // from an absent one.
      v.hasList = true;
      ForChildren(t, c, [&](bnfObject* sp, int spk) {
        if (spk == BNFK_searchPath) v.entries.push_back(ReadEntry(t, sp, v.errors));
      });
    }
  });
  return v;
}

bool ReadTree(bnfObjTable* t, std::vector<ozmiViewListForm>& views) {
  int rootKeyword = -1;
  bnfObject* root = bnfRoot(t, &rootKeyword);
  if (root == nullptr || rootKeyword != BNFK_viewList) return false;
  ForChildren(t, root, [&](bnfObject* c, int k) {
    if (k == BNFK_view) views.push_back(ReadView(t, c));
  });
  return true;
}

// Frees the parse context when a read ends.
struct ContextGuard {
  bnfObjTable* t;
  ~ContextGuard() { bnfFreeObjTable(t); }
};

void FreeLine(void* line, void*) { qStringFree(line); }

// The order of the tests matters when several bits are set: PRIMARY wins over MEGAFILE, and any
// other nonzero type becomes READONLY. Each word carries the newline that ends the searchPath
// line.
const char* TypeWord(int type) {
  if (type & ozmSearchPRIMARY) return "PRIMARY\n";
  if (type & ozmSearchMEGAFILE) return "MEGAFILE\n";
  if (type != 0) return "READONLY\n";
  return "READWRITE\n";
}

void Append(std::string& out, const char* format, const char* text) {
  out += kzFormat(format, text != nullptr ? text : "");
}

}  // namespace

// WRITABLE and READWRITE share one type, so the type alone cannot give back the word of the file;
// ReadEntry therefore keeps typeWord beside it.
int ozmiSearchTypeOfWord(int keyword) {
  switch (keyword) {
    case BNFK_PRIMARY: return ozmSearchPRIMARY;
    case BNFK_WRITABLE:
    case BNFK_READWRITE: return ozmSearchREADWRITE;
    case BNFK_READONLY: return ozmSearchREADONLY;
    case BNFK_MEGAFILE: return ozmSearchMEGAFILE;
    default: return ozmSearchNONE;
  }
}

bool ozmiParseViewList(const char* path, std::vector<ozmiViewListForm>& views) {
  views.clear();
  if (path == nullptr) return false;
  std::string name = path;  // the stream layer may rewrite a URL in place
  FILE* stream = zvFopen(name.data(), "r");
  if (stream == nullptr) return false;
  bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
  if (t == nullptr) {
    zvFclose(stream);
    return false;
  }
  ContextGuard guard{t};
  t->stream = stream;
  const int errors = bnfParseFile(t);
  // The stream is closed here, not by the context, so the context must not still point to it when
  // the guard frees it.
  t->stream = nullptr;
  zvFclose(stream);
  // ReadTree runs only after a parse without errors; on any failure views stays empty, as it was
  // cleared at the start.
  return errors == 0 && ReadTree(t, views);
}

bool ozmiParseViewListText(const std::string& text, std::vector<ozmiViewListForm>& views) {
  views.clear();
  bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
  if (t == nullptr) return false;
  ContextGuard guard{t};
  kzDlistList* lines = kzDlistNew();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts, while a final newline adds no empty line: "a\nb"
    // and "a\nb\n" both give two lines.
    if (end == std::string::npos) end = text.size();
    kzDlistAppend(lines, kzStringDup(text.substr(start, end - start).c_str()));
    start = end + 1;
  }
  const int errors = bnfParseLines(t, lines);
  // The list holds duplicates made for the parser, so they can go only once bnfParseLines has
  // returned.
  kzDlistApplyAndFree(lines, FreeLine, nullptr);
  return errors == 0 && ReadTree(t, views);
}

std::string ozmiViewFormText(const View* view) {
  std::string out;
  Append(out, "  (view \"%s\"", view->name);
  out += (view->flags & ozmViewFlagDISABLED) ? "    (viewFlags ozmViewFlagDISABLED)\n"
                                             : "    (viewFlags ozmViewFlagNONE)\n";
  out += "    (searchPathList \n";
  for (const SrchPath* p = view->srchPaths; p != nullptr; p = p->next) {
    const ozmiObject* dir = p->dirObj;
    if (dir != nullptr && dir->name != nullptr && *dir->name != '\0') {
      Append(out, "      (searchPath \"%s\" ", dir->name);
    } else {
      out += "      (searchPath \"\" ";
    }
    out += TypeWord(p->searchType);
    if (dir != nullptr) {
      Append(out, "        (path  \"%s\")\n", p->pathText);
    } else {
      out += "        (path  \"\")\n";
    }
    // Zero flags are left out. The cast to 32 bits prints a set top bit as a negative number:
    // 0x80000000 becomes -2147483648.
    if (p->flags != 0) out += kzFormat("          (searchFlags %ld)\n", static_cast<long>(static_cast<int32_t>(p->flags)));
    for (const char* alias : p->aliases) {
      // The first null or empty alias ends the list; later slots are not written.
      if (alias == nullptr || *alias == '\0') break;
      Append(out, "          (alias  \"%s\")\n", alias);
    }
    out += "      )\n";
  }
  out += "    )\n  )\n";
  return out;
}

// Writes back the words as they were read instead of deriving them from types, so the file's own
// choice of keywords survives.
std::string ozmiViewFormText(const ozmiViewListForm& form) {
  std::string out;
  Append(out, "  (view \"%s\"", form.name.c_str());
  out += "    (viewFlags";
  if (form.flagWords.empty()) out += " ozmViewFlagNONE";
  for (int word : form.flagWords) {
    out += ' ';
    if (word >= 0 && word < bnfGrammar.keywordCount) out += bnfGrammar.keywords[word].name;
  }
  out += ")\n";
  if (!form.hasList) return out + "  )\n";
  out += "    (searchPathList \n";
  for (const ozmiViewListEntry& e : form.entries) {
    // Skipping broken entries also protects the keyword lookup below: ReadEntry leaves typeWord
    // negative only in an entry it marks broken.
    if (e.broken) continue;
    Append(out, "      (searchPath \"%s\" ", e.name.c_str());
    out += bnfGrammar.keywords[e.typeWord].name;
    out += '\n';
    if (e.pathKind == ozmiViewListEntry::kPath) {
      Append(out, "        (path  \"%s\")\n", e.path.c_str());
    } else if (e.pathKind == ozmiViewListEntry::kPartial && e.base >= 0) {
      out += "        (partialPath ";
      if (e.base == BNFK_envVar) {
        Append(out, "(envVar \"%s\")", e.variable.c_str());
      } else {
        out += bnfGrammar.keywords[e.base].name;
      }
      if (!e.path.empty()) Append(out, " \"%s\"", e.path.c_str());
      out += ")\n";
    }
    // Tests for presence, not value, so an explicit (searchFlags 0) is kept, unlike in the text
    // made from a View.
    if (e.hasFlags) out += kzFormat("          (searchFlags %ld)\n", static_cast<long>(e.flags));
    if (e.hasWorkspace) Append(out, "          (workspace %s)\n", e.workspace.c_str());
    for (const std::string& alias : e.aliases) Append(out, "          (alias  \"%s\")\n", alias.c_str());
    out += "      )\n";
  }
  return out + "    )\n  )\n";
}
