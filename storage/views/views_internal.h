// Internal pieces shared by the view operations, the view-list reader and
// writer, and their tests and fuzz target.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "storage/core/records.h"

// ---- The index beside a view's entries ----
// Kept in step by ozmiLinkSrchPath and ozmiUnlinkSrchPath and the setters
// below; code that relinks entries any other way drops it (it is rebuilt on
// the next use).
struct ozmiViewIndex {
  SrchPath* tail = nullptr;                           // the last entry
  std::unordered_map<const ozmiObject*, int> dirs;  // entries per directory
  int primaries = 0;                                  // entries of a primary type
};
// The view's index, built from its entries when missing.
ozmiViewIndex& ozmiViewIndexOf(View* view);
void ozmiViewIndexDrop(View* view);
// The entry leaves the view's list (nothing when it is not linked there).
void ozmiViewIndexUnlink(View* view, const SrchPath* entry);
// Changes of a linked entry's directory or search type.
void ozmiSrchPathSetDir(SrchPath* entry, ozmiObject* dir);
void ozmiSrchPathSetSearchType(SrchPath* entry, int searchType);

// ---- Views and entries ----
// The owner's view of that name, ignoring case; null for none.
View* ozmiViewByName(ozmiObject* obj, const char* name);
// Whether another entry of any of the owner's views uses the entry's directory.
bool ozmiDirUsedElsewhere(ozmiObject* obj, const SrchPath* entry);
// Links the entry into the view before `before` (at the end for null) and
// marks the view modified: 0, 79 `before` is not in the view, 12 the view is
// empty but `before` was given.
int ozmiLinkSrchPath(View* view, SrchPath* entry, SrchPath* before);
// Removes every entry of the view, closing directories no other entry uses:
// 0, or the first close failure (the entries before it are gone).
int ozmiClearViewEntries(ozmiObject* obj, View* view);

// ---- The view-list text ----
// A searchPath form as read.
struct ozmiViewListEntry {
  std::string name;
  int typeWord = -1;  // the keyword of the type word; -1 none
  int type = 8;       // the search type it gives (8 for an unknown word)
  enum PathKind { kNone, kPath, kPartial } pathKind = kNone;
  std::string path;      // kPath: the path; kPartial: the relative part
  int base = -1;         // kPartial: the base keyword (BNFK_envVar for a variable)
  std::string variable;  // the variable of an envVar base
  bool hasFlags = false;
  int32_t flags = 0;
  bool hasWorkspace = false;
  std::string workspace;
  std::vector<std::string> aliases;  // an alias form without string gives ""
  bool broken = false;               // a form error: the entry is not added
};

// A view form as read.
struct ozmiViewListForm {
  std::string name;
  bool named = false;
  std::vector<int> flagWords;  // keywords of its viewFlags form
  bool hasList = false;        // it has a searchPathList form
  std::vector<ozmiViewListEntry> entries;
  int errors = 0;  // form errors of its entries
};

// Parses a view-list file: false when it cannot be read or parsed, or its
// first form is no viewList.
bool ozmiParseViewList(const char* path, std::vector<ozmiViewListForm>& views);
// The same over text held in memory (the fuzz target's entry).
bool ozmiParseViewListText(const std::string& text, std::vector<ozmiViewListForm>& views);

// The view form of a view as the writer writes it.
std::string ozmiViewFormText(const View* view);
// A view form read from a file, written back in the writer's layout.
std::string ozmiViewFormText(const ozmiViewListForm& form);
// The search type of a type keyword; 8 for another word.
int ozmiSearchTypeOfWord(int keyword);
