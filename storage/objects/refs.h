// Object reference texts parsed into resolvable records: a plain file path,
// or terms "class:name@modifier(version)" joined by "\" and completed with
// the parent classes they leave out.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// Longest reference text, in characters.
#define OZM_REF_MAX 255

typedef struct RefTerm RefTerm;
struct RefTerm {
  ClassTable* cls;
  char* name;       // owned; may be null
  ozmiObject* obj;  // resolved object, once found
  RefTerm* prev;
  RefTerm* next;
};

typedef struct Resref {
  uint32_t flags;  // existence flags gathered while resolving
  MasterTable* master;
  DatabaseTable* database;
  char* modifier;  // owned; the last term's
  int32_t version;
  char* path;  // owned
  int32_t physType;
  int32_t memberOffset;  // -1: none
  void* smObjId;
  int32_t smVersion;
  RefTerm* first;
  RefTerm* last;
} Resref;

LINTARA_C_BEGIN

// Parses a reference: 44 missing or empty, 43 longer than OZM_REF_MAX, 48
// unmatched parentheses, 49 an unknown class or a class rule broken, 42 an
// unknown master or database. Null on failure.
Resref* ozmiParseRef(const char* text, int* status);
void ozmiFreeResref(Resref* ref);
// The text of a parsed reference (a FileSystem reference as its path, a
// directory with a trailing "\"; others as master, database and terms, the
// database term once), as a new string (qStringFree); null without master.
char* ozmiResrefText(const Resref* ref);

LINTARA_C_END
