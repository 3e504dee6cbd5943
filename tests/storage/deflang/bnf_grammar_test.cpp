// The built-in grammar: its keyword and row tables as the notation gives them.
#include <gtest/gtest.h>

#include <string>

#include "storage/deflang/bnf.h"

namespace {

// Checks the tables in bnfGrammar by walking them with Row and Kw, which index the arrays without
// a range check. Rows are linked by number: next leads from one group to the one after it, alt
// from one alternative to the next, and 0 ends either chain, so row 0 is never a real row.
// Notation() turns a keyword's rows back into readable text for comparison; the other tests look
// at counts, numbering and flags directly.
const bnfGrammarRow& Row(int r) { return bnfGrammar.rows[r]; }
const bnfKeyword& Kw(int k) { return bnfGrammar.keywords[k]; }

// The notation of a form's or choice's rows, rebuilt from the rows alone.
std::string Notation(int keyword) {
  // The outer loop follows next from group head to group head and the inner one follows alt within
  // a group. For partialPath that gives the five alternatives in "( ... )", then "[ stringValue
  // ]", then "<end>".
  std::string out;
  for (int head = Kw(keyword).firstRow; head; head = Row(head).next) {
    const bnfGrammarRow& h = Row(head);
    if (h.keyword == BNFK_xendofformx) {
      out += " <end>";
      break;
    }
    // A row without a group flag is a plain required item and gets no brackets; *open is then a
    // zero byte, which also leaves out the blank after it.
    const char* open = (h.flags & S_REQG)   ? "("
                       : (h.flags & S_REPG) ? "{"
                       : (h.flags & S_OPTG) ? "["
                                            : "";
    const char* close = (h.flags & S_REQG)   ? " )"
                        : (h.flags & S_REPG) ? " }"
                        : (h.flags & S_OPTG) ? " ]"
                                             : "";
    out += " ";
    out += open;
    for (int r = head; r; r = Row(r).alt) {
      if (r != head) out += " |";
      if (*open) out += " ";
      std::string name = Kw(Row(r).keyword).name;
      out += (Row(r).flags & S_LIT) ? "'" + name + "'" : name;
      if (Row(r).flags & S_ONCE) out += " (once)";
    }
    out += close;
  }
  // Drops the blank that stands before the first item. An empty string is returned as it is,
  // because substr(1) would throw on it.
  return out.empty() ? out : out.substr(1);
}

TEST(BnfGrammar, TablesHaveTheSizesAndKeywordTypesOfTheNotation) {
  EXPECT_EQ(bnfGrammar.rowCount, 357);
  EXPECT_EQ(bnfGrammar.keywordCount, 193);
  EXPECT_EQ(bnfGrammar.objectsPerPage, 4095);
  // Indexed by keyword type, so types have to lie between 0 and 10.
  int count[11] = {};
  for (int k = 0; k < bnfGrammar.keywordCount; ++k) {
    ++count[Kw(k).type];
    // Keywords 0 and 1 are the inactive ones. The next check ties rows to types: only forms and
    // choices have a first row, and they must have one.
    EXPECT_EQ(Kw(k).active != 0, k > 1) << Kw(k).name;
    EXPECT_EQ(Kw(k).firstRow != 0, Kw(k).type == KW_FORM || Kw(k).type == KW_COMPOSITE)
        << Kw(k).name;
  }
  // Forms, literals and choices make 67 + 114 + 5 = 186 of the 193 keywords; the other seven are
  // of other types.
  EXPECT_EQ(count[KW_FORM], 67);
  EXPECT_EQ(count[KW_LIT], 114);
  EXPECT_EQ(count[KW_COMPOSITE], 5);
  EXPECT_STREQ(Kw(BNFK_masterDatabase).name, "masterDatabase");
  // Pins the numbers of single keywords, so a keyword added or moved before them shows up here.
  // 192 is the last index of a table of 193.
  EXPECT_EQ(BNFK_masterDatabase, 8);
  EXPECT_EQ(BNFK_curView, 192);
  EXPECT_EQ(BNFK_ozmiFlagPROTECTED, 87);
}

TEST(BnfGrammar, RowsFollowTheNotation) {
  struct Case {
    int keyword;
    const char* notation;
  } cases[] = {
      {BNFK_dollarGoal, "( masterDatabase | viewList | objectList | config )"},
      {BNFK_masterDatabase,
       "identifier stringtoken stringtoken integertoken { external } { symbolTable | "
       "storageManagerTable (once) | databaseTable (once) | schemaTable (once) | classTable (once) "
       "| "
       "comment } <end>"},
      {BNFK_storageManagerDef,
       "identifier ( 'SM_CALVANE' | 'SM_BRISEL' | 'SM_NONE' ) { versionDepth (once) | policies "
       "(once) "
       "| property | comment } <end>"},
      {BNFK_stringValue, "( stringtoken | stringRef )"},
      {BNFK_partialPath,
       "( 'INIPATH' | 'CWD' | 'PARENT' | 'ABSOLUTE' | envVar (once) ) [ stringValue ] <end>"},
      {BNFK_objectList, "identifier stringtoken [ stringtoken ] { object | property } <end>"},
      {BNFK_created, "stringtoken [ stringtoken ] <end>"},
      {BNFK_comment, "{ stringtoken } <end>"},
      {BNFK_versionDepth, "integertoken <end>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Notation(c.keyword), c.notation) << Kw(c.keyword).name;
}

TEST(BnfGrammar, RowFlagsAndNumbering) {
  // Rows are numbered in notation order: dollarGoal's four, then masterDatabase.
  EXPECT_EQ(Kw(BNFK_dollarGoal).firstRow, 1);
  EXPECT_EQ(Kw(BNFK_masterDatabase).firstRow, 5);
  // The head and the other alternatives share their group flags; S_GRPHEAD alone marks where the
  // group starts.
  EXPECT_EQ(Row(1).flags, S_GRPHEAD | S_REQG | S_OPT);
  EXPECT_EQ(Row(2).flags, S_REQG | S_OPT);
  EXPECT_EQ(Row(1).alt, 2);
  EXPECT_EQ(Row(4).alt, 0);
  EXPECT_EQ(Row(1).next, 0);
  EXPECT_EQ(Row(2).next, 0);  // only a group's head carries the sequence

  const int md = Kw(BNFK_masterDatabase).firstRow;
  EXPECT_EQ(Row(md).flags, S_REQ);
  // Rows md to md + 3 are the identifier, two strings and the integer, so the external group
  // starts at md + 4.
  EXPECT_EQ(Row(md + 4).flags, S_GRPHEAD | S_REPG | S_OPT);  // { external }
  // In a repeated group, S_ONCE stands in place of S_OPT for an alternative that may come only one
  // time. Row md + 5, symbolTable, is the head of this group.
  EXPECT_EQ(Row(md + 6).flags, S_REPG | S_ONCE);             // storageManagerTable (once)
  const int sm = Kw(BNFK_storageManagerDef).firstRow;
  EXPECT_EQ(Row(sm + 1).flags, S_GRPHEAD | S_REQG | S_LIT);  // 'SM_CALVANE'
  const int pp = Kw(BNFK_partialPath).firstRow;
  // The five alternatives of the first group take pp to pp + 4.
  EXPECT_EQ(Row(pp + 5).flags, S_GRPHEAD | S_OPTG | S_OPT);  // [ stringValue ]
  // Starts at 1 because 0 means no row. The built-in rows must come without index flags or data.
  for (int r = 1; r < bnfGrammar.rowCount; ++r) {
    EXPECT_EQ(Row(r).indexFlags, 0);
    EXPECT_EQ(Row(r).data, nullptr);
    if (Row(r).keyword == BNFK_xendofformx) {
      EXPECT_EQ(Row(r).flags, S_REQ);
      EXPECT_EQ(Row(r).next, 0);
    }
  }
  // Every form ends with its end row; choices have none.
  for (int k = 0; k < bnfGrammar.keywordCount; ++k) {
    if (Kw(k).type != KW_FORM && Kw(k).type != KW_COMPOSITE) continue;
    // Following next passes over the alternatives and stops at the last group of the sequence.
    int r = Kw(k).firstRow;
    while (Row(r).next) r = Row(r).next;
    EXPECT_EQ(Row(r).keyword == BNFK_xendofformx, Kw(k).type == KW_FORM) << Kw(k).name;
  }
}

}  // namespace
