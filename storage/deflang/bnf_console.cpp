// The parser's diagnostic console.
//
// Input comes through the OS layer's console input; the end of input leaves
// the console. The context is the caller's: the console never frees it.
#include "storage/deflang/bnf_console.h"

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/zvos.h"
#include "runtime/zvstream.h"
#include "storage/console/console_input.h"
#include "storage/deflang/bnf_tree.h"

namespace {

void Commands() {
  std::fputs("\nBNFP Commands:\n", stdout);
  std::fputs("  p    <filnam>         : parse file\n", stdout);
  std::fputs("  s                     : toggle bnfStatisticsV\n", stdout);
  std::fputs("  o    [<filnam>]       : print output\n", stdout);
  std::fputs("  k    <keyword>        : print keyword's grammar\n", stdout);
  std::fputs("  w    <keyword>        : where used : keyword\n", stdout);
  std::fputs("  hash                  : build keyword symbol table\n", stdout);
  std::fputs("  unhash                : destroy keyword symbol table\n", stdout);
  std::fputs("  kwid                  : lookup kwid in sym table\n", stdout);
  std::fputs("  x or q                : exit BNFP\n", stdout);
}

// Whole seconds, useful only as a difference between two calls; stays 0 if zvTimer stores nothing.
int32_t Now() {
  int32_t seconds = 0;
  zvTimer(0, &seconds);
  return seconds;
}

// Prints the keyword's grammar (k) or where it is used (w).
void Keyword(bnfObjTable* t, const std::string& name, bool whereUsed) {
  int index = 0;
  // The result is 0 for no match, 1 for a keyword the parser skips and 2 for an active one, which
  // is why the note at the end tests for 1.
  int found = bnfLookupKeyword(t, name.c_str(), 0, &index);
  if (found == 0 && whereUsed) found = bnfLookupKeyword(t, name.c_str(), KW_LIT, &index);
  if (found == 0) {
    std::fputs("Keyword not found.\n", stdout);
    return;
  }
  if (whereUsed) {
    bnfWhereUsed(t, index);
  } else {
    bnfPrintGrammar(t, index);
  }
  std::fflush(stdout);
  if (found == 1) std::fputs("Keyword ignored by parser.\n", stdout);
}

}  // namespace

void bnfParseFileTimed(bnfObjTable* table, const char* fileName) {
  if (table == nullptr || fileName == nullptr) return;
  std::string name = fileName;
  FILE* stream = zvFopen(name.data(), "r");
  if (stream == nullptr) {
    std::printf("\ncan't open file: %s", fileName);
    return;
  }
  // A name over 254 characters is cut here, but the stream was already opened from the full one,
  // so the parse still reads the right file.
  std::snprintf(table->fileName, sizeof table->fileName, "%s", fileName);
  table->stream = stream;
  std::printf("Parsing file: %s ...\n", fileName);
  const int32_t start = Now();
  // Comes after the stream is set, because the reset also rewinds it, and frees every object of
  // the preceding parse, so pointers into the old tree end here. The clock already runs, so this
  // work counts in the elapsed time.
  bnfResetObjTable(table);
  const int errors = bnfParseFile(table);
  // The stream was opened here, so it is closed here.
  if (table->stream != nullptr) zvFclose(table->stream);
  // A stream left here would make the next bnfParseFile read from a closed file instead of opening
  // the one it names.
  table->stream = nullptr;
  std::printf("%d errors.\n", errors);
  std::printf("Elapsed time: %ld seconds\n", static_cast<long>(Now() - start));
  std::fflush(stdout);
  if (bnfStatisticsV) bnfPrintStatistics();
}

int bnfConsole(bnfObjTable* table) {
  std::fputs("Interactive mode. Type \"h\" for command list.\n", stdout);
  std::vector<std::string> previous;
  std::string line;
  for (;;) {
    std::fputs("\nCmd: ", stdout);
    if (!ozmi::ReadConsoleLine(BNF_CONSOLE_LINE, &line)) return 0;
    std::vector<std::string> w = ozmi::ConsoleWords(line, 4, BNF_CONSOLE_LINE);
    if (w.empty()) continue;
    // Only a bare r repeats; with further words it falls through to the unknown-command message.
    if (w.size() == 1 && w[0] == "r") {
      if (previous.empty()) continue;
      w = previous;
    }
    // Unknown commands are remembered too; a repeat stores the same words again, so r can be given
    // many times in a row.
    previous = w;
    // Pads to four words so that w[1] exists: after a plain "o", arg is an empty string and not an
    // out-of-range read.
    w.resize(4);
    const std::string& cmd = w[0];
    const std::string& arg = w[1];
    if (cmd == "h") {
      Commands();
    } else if (cmd == "p" || cmd == "parse") {
      if (arg.empty()) return 0;
      bnfParseFileTimed(table, arg.c_str());
    } else if (cmd == "s") {
      bnfStatisticsV = !bnfStatisticsV;
      std::printf("\nbnfStatisticsV set to: %d\n", bnfStatisticsV);
    } else if (cmd == "d") {
      // Nothing in this loop sets the trace back to 0, so it stays on for later parses.
      bnfTraceV = 1;
    } else if (cmd == "o") {
      std::fflush(stdout);
      if (bnfWriteTree(table, arg.empty() ? nullptr : arg.c_str()) == BNF_CANNOT_OPEN)
        std::fputs("\n", stdout);
    } else if (cmd == "k") {
      Keyword(table, arg, false);
    } else if (cmd == "w") {
      Keyword(table, arg, true);
    } else if (cmd == "obj") {
      std::fflush(stdout);
      // Null makes the dump go to standard output; with a name, the file is opened and closed here
      // because the dump leaves it open.
      if (arg.empty()) {
        bnfDumpObjTable(table, nullptr);
      } else {
        std::string name = arg;
        FILE* f = zvFopen(name.data(), "w");
        if (f == nullptr) {
          std::printf("\ncan't open file: %s", arg.c_str());
        } else {
          bnfDumpObjTable(table, f);
          zvFclose(f);
        }
      }
    } else if (cmd == "hash") {
      std::fputs(bnfHashKeywords(table, 0) == 0 ? "Keyword symbol table built.\n"
                                                : "Error building keyword symbol table.\n",
                 stdout);
    } else if (cmd == "unhash") {
      std::fputs(bnfUnhashKeywords(table) == 0 ? "Keyword symbol table destroyed.\n"
                                               : "No keyword symbol table.\n",
                 stdout);
    } else if (cmd == "kwid") {
      // 0 counts as an id here, so only a negative result means not found.
      const int id = bnfKeywordId(table, arg.c_str());
      if (id < 0) {
        std::fputs("Keyword not found.\n", stdout);
      } else {
        std::printf("Keyword id: %d.\n", id);
      }
    } else if (cmd == "x" || cmd == "q") {
      return 0;
    } else {
      std::fputs("Command not recognized. Try again.\n", stdout);
    }
  }
}
