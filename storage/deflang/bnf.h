// The definition-language parser: grammar tables of keywords and rows, the
// paged object table a parse builds, and the parse entry points with their hooks.
//
// One parser serves the master definition file, view lists, object lists and
// meta data. A parse is table driven: each grammar row names the keyword it
// expects; a form's rows are chained by next links, a group's rows by
// alternative links. Results are trees of bnfObject in pages of the context.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "runtime/export.h"
#include "runtime/kzdlist.h"
#include "runtime/kzhash.h"
#include "storage/deflang/bnf_keywords.h"

LINTARA_C_BEGIN

// ---- Keyword types; token classes share the numbers ----
enum {
  KW_INVALID = 0,  // token class of an invalid atom
  KW_DUMMY = 0,
  KW_FORM = 1,       // "(" keyword ... ")"
  KW_EOFORM = 2,     // ")"
  KW_COMPOSITE = 3,  // a choice expanded in place
  KW_INTTOK = 4,
  KW_REALTOK = 5,
  KW_STRTOK = 6,
  KW_IDENT = 7,
  KW_LIT = 8,  // a literal word (an identifier matched against one)
  KW_EOFILE = 9,
  KW_EMPTYFORM = 10  // "()"
};

// ---- Grammar row flags ----
#define S_REQ 0x1
#define S_OPT 0x2
#define S_LIT 0x4
#define S_ONCE 0x8
#define S_REQG 0x10
#define S_OPTG 0x20
#define S_REPG 0x40
#define S_GRPHEAD 0x80
// In the index-flag word: children matched by the row go into their
// parent form's symbol table.
#define BNF_ROW_INDEXED 0x100

typedef struct bnfObject bnfObject;
typedef struct bnfObjTable bnfObjTable;

// The name of a child for the symbol tables and named look-ups.
typedef const char* (*bnfNameFn)(bnfObjTable* table, bnfObject* object);

typedef struct bnfKeyword {
  const char* name;  // at most 31 characters
  int32_t active;    // 0: matched forms are skipped
  int32_t type;      // KW_*
  int32_t firstRow;  // first grammar row of a form or choice, else 0
} bnfKeyword;

typedef struct bnfGrammarRow {
  int32_t keyword;     // the keyword expected
  int32_t flags;       // S_*
  int32_t indexFlags;  // BNF_ROW_INDEXED
  int32_t alt;         // alternative row, 0 = none
  int32_t next;        // next row of the sequence, 0 = none
  bnfNameFn data;      // name callback of an indexed row
} bnfGrammarRow;

typedef struct bnfGrammarDesc {
  const bnfGrammarRow* rows;
  int32_t rowCount;
  const bnfKeyword* keywords;
  int32_t keywordCount;
  int32_t objectsPerPage;  // page head and tail included
} bnfGrammarDesc;

// The built-in grammar: 357 rows (row 0 a placeholder), 193 keywords, 4095
// objects per page. The goal of a file is the choice dollarGoal.
extern const bnfGrammarDesc bnfGrammar;

// ---- Object table ----
// A tree node. semId is the grammar row matched (-1 free slot, -2 page head,
// -3 page tail). Plink is the containing form, Clink the first child, Nlink
// the next sibling. Dlink is the value: an int32_t (integer), a double (real),
// a text (string, identifier), the symbol table of a form, or nothing.
// A page head keeps the previous page in Clink, the next page in Nlink and
// the context in Dlink.
struct bnfObject {
  int32_t semId;
  int32_t flags;
  bnfObject* Plink;
  bnfObject* Clink;
  bnfObject* Nlink;
  void* Dlink;
};

// A parse context: its own copy of the grammar rows (so that marking rows
// indexed stays with the context), its pages and its input.
struct bnfObjTable {
  bnfGrammarRow* rows;
  int32_t rowCount;
  const bnfKeyword* keywords;
  int32_t keywordCount;
  int32_t objectsPerPage;
  bnfObject* firstPage;
  bnfObject* nextFree;    // next slot of the current page
  bnfObject* lastUsable;  // last object slot of the current page
  char fileName[255];
  FILE* stream;  // open input, null until a parse opens it
  kzHashTable* keywordTable;
  char* lineBuffer;
  int32_t lineBufferSize;
};

// ---- Parse status (bnfParseStatus) ----
enum {
  BNF_OK = 0,
  BNF_STACK_UNDERFLOW = 1,
  BNF_STACK_OVERFLOW = 2,
  BNF_BEGIN_FAILED = 3,  // also: refused while another parse runs
  BNF_CANNOT_OPEN = 5,
  BNF_NOT_A_GOAL = 6,  // a top-level form was expected
  BNF_NO_TOKEN = 7
};

// ---- Contexts ----
// A new context with no pages and a line buffer of the current line size;
// null for a null descriptor.
bnfObjTable* bnfNewObjTable(const bnfGrammarDesc* grammar);
// Frees the pages with every value, the keyword table, the line buffer and the
// context. Refused (1) while a parse of the context runs, else 0.
int bnfFreeObjTable(bnfObjTable* table);
// Frees every object, starts a fresh first page and rewinds the input stream.
// Refused (1) while a parse of the context runs, else 0.
int bnfResetObjTable(bnfObjTable* table);

// ---- Parsing ----
// Parses the file named in the context (opened and closed here unless the
// context holds a stream). Returns the error count (0 success; 1 also when the
// parse could not begin or the file could not be opened). A parse started
// while another runs (from a hook) is refused: 1, nothing else changes.
int bnfParseFile(bnfObjTable* table);
// Names the file (at most 254 characters; a longer name is not opened) and
// parses it.
int bnfParseNamedFile(bnfObjTable* table, const char* name);
// Parses text held in a list of lines (char* per cell; a line without its
// line end still ends there). Same results as bnfParseFile.
int bnfParseLines(bnfObjTable* table, kzDlistList* lines);
// Status of the last parse (BNF_*).
int bnfParseStatus(void);
// Non-zero while a parse runs.
int bnfParseRunning(void);

// ---- Settings ----
// Line buffer size (default 8192; a line must end before it is full). Setting
// it reallocates the given context's buffer (null: none); 0, or 1 when the
// size is below 4 or the context's parse runs.
int bnfSetLineSize(bnfObjTable* table, int size);
int bnfGetLineSize(void);
// Deepest parser stack (default 65535 entries). Repetitions of a group do not
// deepen the stack; nested forms, choices and alternatives do.
void bnfSetStackDepth(int depth);
int bnfGetStackDepth(void);
// Quoted strings have no escape character: 0.
int bnfGetEscapeChar(void);

// ---- Diagnostics ----
// Report hook: every parse diagnostic with its severity word ("Error",
// "Warning", "Note"), line (-1 for notes) and a format with up to two texts.
typedef void (*bnfReportFn)(bnfObjTable* table, const char* severity, int line, const char* format,
                            const char* a1, const char* a2);
// Text hook: forced or verbose texts (bnfMessage).
typedef void (*bnfTextFn)(const char* text);

// Installs a hook (null restores the default); returns the previous one.
bnfReportFn bnfSetReportHook(bnfReportFn hook);
bnfTextFn bnfSetTextHook(bnfTextFn hook);
// The defaults: silent unless bnfVerboseV; then "%s:%d: %s: %s" (or without
// the line) on standard error / the text on standard output.
void bnfDefaultReport(bnfObjTable* table, const char* severity, int line, const char* format,
                      const char* a1, const char* a2);
void bnfDefaultPutText(const char* text);
void bnfReport(bnfObjTable* table, const char* severity, int line, const char* format,
               const char* a1, const char* a2);
// Formats a text and hands it to the text hook when forced or verbose.
void bnfMessage(int force, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Process-wide switches (all 0 at start).
extern int bnfVerboseV;         // default hooks print
extern int bnfStatisticsV;      // collect parse statistics
extern int bnfHashingEnabledV;  // build per-form symbol tables after each parse
extern int bnfTraceV;           // 1: trace symbols added; 2: addresses in written trees

// Parse statistics (tokens are never reset; the rest at each parse begun with
// statistics on).
typedef struct bnfStatistics {
  int32_t tokens;
  int32_t maxStack;  // deepest stack entry used
  int32_t pages;
  int32_t textBytes;  // text values, terminators included
  int32_t symbols;
} bnfStatistics;
const bnfStatistics* bnfGetStatistics(void);

LINTARA_C_END
