// The parser's diagnostic console: timed parses of files and an interactive
// loop over a context for grammar look-ups, dumps and statistics.
#pragma once

#include "storage/deflang/bnf.h"

// A console line holds at most this many characters.
#define BNF_CONSOLE_LINE 80

// Parses the named file into the context and reports the error count and
// the wall-clock seconds (and the statistics when collected). A file that
// cannot be opened prints "\ncan't open file: %s" and parses nothing.
void bnfParseFileTimed(bnfObjTable* table, const char* fileName);
// Runs the console on the context until x, q, p without a file, or the end
// of input: 0.
int bnfConsole(bnfObjTable* table);
