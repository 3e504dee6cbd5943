// Diagnostic output of the parser: objects, the table, grammar listings,
// keyword look-up and statistics.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "storage/deflang/deflang_fixture.h"

namespace deflang_test {
namespace {

// Compares the parser's diagnostic output with expected text. The printing functions send their
// output to the text hook, where the fixture collects it in Texts(); Printed() hands it over and
// empties the store, so a check sees just what came since the last one. The object table is
// different: it is written to a FILE and read back line by line.
class BnfDump : public Deflang {
 protected:
  // Joins the pieces first, so the expected strings don't depend on how the output was split into
  // hook calls.
  std::string Printed() {
    std::string all;
    for (const std::string& s : Texts()) all += s;
    Texts().clear();
    return all;
  }
};

TEST_F(BnfDump, FlagAndTypeNames) {
  EXPECT_STREQ(bnfFlagText(0), "S_DUMMY");
  // The names come in a fixed order, not in the order the flags were combined, and S_DUMMY leads
  // even when other flags are set.
  EXPECT_STREQ(bnfFlagText(S_GRPHEAD | S_REPG | S_OPT), "S_DUMMY | S_OPT | S_REPG | S_GRPHEAD");
  EXPECT_STREQ(bnfFlagText(0xFF),
               "S_DUMMY | S_REQ | S_OPT | S_LIT | S_ONCE | S_REQG | S_OPTG | S_REPG | S_GRPHEAD");
  EXPECT_STREQ(bnfKwTypeName(KW_DUMMY), "KW_DUMMY");
  EXPECT_STREQ(bnfKwTypeName(KW_COMPOSITE), "KW_COMPOSITE");
  EXPECT_STREQ(bnfKwTypeName(KW_EOFILE), "KW_EOFILE");
  // KW_EMPTYFORM gets an empty name, just as the out-of-range -1 does.
  EXPECT_STREQ(bnfKwTypeName(KW_EMPTYFORM), "");
  EXPECT_STREQ(bnfKwTypeName(-1), "");
}

TEST_F(BnfDump, GrammarListings) {
  bnfPrintGrammar(t_, BNFK_objectList);
  EXPECT_EQ(Printed(),
            "objectList ::= '(' \"objectList\"\n"
            "       identifier\n"
            "       stringtoken\n"
            "       [ stringtoken ]\n"
            "       { object | property }\n"
            "       ')'\n");
  bnfPrintGrammar(t_, BNFK_storageManagerDef);
  EXPECT_EQ(Printed(),
            "storageManagerDef ::= '(' \"storageManagerDef\"\n"
            "       identifier\n"
            "       ( 'SM_CALVANE' | 'SM_BRISEL' | 'SM_NONE' )\n"
            "       { <versionDepth> | <policies> | property | comment }\n"
            "       ')'\n");
  // A choice has no opening keyword and no closing parenthesis, so its listing ends with a blank
  // line instead of the ')' line that a form gets.
  bnfPrintGrammar(t_, BNFK_stringValue);
  EXPECT_EQ(Printed(), "stringValue ::= \n       ( stringtoken | stringRef )\n\n");
  // A literal or a token has no rows to list, so one line with its class or name is printed.
  bnfPrintGrammar(t_, BNFK_ozmModeREAD);
  EXPECT_EQ(Printed(), "LITERAL\n");
  bnfPrintGrammar(t_, BNFK_identifier);
  EXPECT_EQ(Printed(), "identifier\n");

  bnfWhereUsed(t_, BNFK_versionDepth);
  EXPECT_EQ(Printed(),
            "Keyword \"versionDepth\" used in:\n"
            "  storageManagerDef : Once Only\n"
            "  storageManagerRef : Once Only\n"
            "  workspace : Once Only\n");
  // A form appears once for each row that uses the keyword: objectList has a required and an
  // optional stringtoken and so gives two lines, in row order.
  bnfWhereUsed(t_, BNFK_stringtoken);
  const std::string uses = Printed();
  EXPECT_NE(uses.find("  objectList : Required\n  objectList : Optional\n"), std::string::npos);
  EXPECT_NE(uses.find("  comment : Repeatable\n"), std::string::npos);
}

TEST_F(BnfDump, KeywordLookUp) {
  int index = -1;
  // Case is ignored and a type of 0 accepts every keyword type. With KW_LIT, objectList gives 0
  // because it is a form, while the literal ozmModeREAD gives 2.
  EXPECT_EQ(bnfLookupKeyword(t_, "OBJECTLIST", 0, &index), 2);
  EXPECT_EQ(index, BNFK_objectList);
  EXPECT_EQ(bnfLookupKeyword(t_, "xendofformx", 0, &index), 1);
  EXPECT_EQ(bnfLookupKeyword(t_, "objectList", KW_LIT, &index), 0);
  EXPECT_EQ(bnfLookupKeyword(t_, "ozmModeREAD", KW_LIT, &index), 2);
  EXPECT_EQ(bnfLookupKeyword(t_, "nothing", 0, &index), 0);
}

TEST_F(BnfDump, ObjectsTableAndStatistics) {
  // Statistics are gathered during this parse only; the switch is global and is put back at once.
  bnfStatisticsV = 1;
  ASSERT_EQ(Parse("(config (object top (objectVersion 3) (objectState ozmStateOPEN)))\n"), 0);
  bnfStatisticsV = 0;
  bnfObject* version = Child(Child(Root(), BNFK_object), BNFK_objectVersion);
  bnfDumpObject(t_, version);
  // The row number is read from the object, so the expected text holds wherever the grammar places
  // that row. The Sem Type 72 below is S_ONCE and S_REPG together.
  const std::string row = std::to_string(version->semId);
  EXPECT_EQ(Printed(),
            "\nObject: "
            "\n  Keyword : 177 objectVersion"
            "\n  KW Type : 1 KW_FORM"
            "\n  Sem Id  : " +
                row +
                "\n  Sem Type: 72 S_DUMMY | S_ONCE | S_REPG"
                "\n  Flags   : 0"
                "\n  Clink   : integertoken"
                "\n  Nlink   : objectState"
                "\n  Dlink   : (nil)"
                "\n");
  // The integer is the last child, so it has no Nlink, and its Dlink line shows the value itself.
  bnfDumpObject(t_, version->Clink);
  EXPECT_NE(Printed().find("\n  Nlink   : (nil)\n  Dlink   : 3\n"), std::string::npos);

  const std::string path = dir_ + "/table.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  bnfDumpObjTable(t_, f);
  // Closing the file flushes it; the reader below would otherwise miss buffered lines.
  std::fclose(f);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // One heading line and one line for each slot of the single page, used or not.
  ASSERT_EQ(lines.size(), 1u + 4095u);
  EXPECT_EQ(lines[0], "Index  Keyword Type     Sem Keyword         Flags Plink Clink Nlink Data");
  EXPECT_NE(lines[1].find("(not in use)"), std::string::npos);  // the page head
  // Objects fill the slots in parse order after the page head: lines[2] is config, lines[3]
  // object, lines[4] the name top, lines[5] objectVersion and lines[6] its integer 3.
  EXPECT_NE(lines[2].find(" KW_FORM "), std::string::npos);
  EXPECT_NE(lines[2].find(" config "), std::string::npos);
  EXPECT_NE(lines[4].find(" \"top\""), std::string::npos);
  EXPECT_NE(lines[6].find("KW_INTTOK"), std::string::npos);
  EXPECT_EQ(lines[6].substr(lines[6].size() - 2), " 3");

  bnfPrintStatistics();
  const std::string stats = Printed();
  EXPECT_NE(stats.find("Max recusrsion level  : "), std::string::npos);
  EXPECT_NE(stats.find("Allocated page size   : 4095\n"), std::string::npos);
  EXPECT_NE(stats.find("Pages allocated       : 1\n"), std::string::npos);
  EXPECT_NE(stats.find("Object table size     : 4\n"), std::string::npos);  // "top"
  EXPECT_EQ(stats.find("Symbol table size"), std::string::npos);
}

}  // namespace
}  // namespace deflang_test
