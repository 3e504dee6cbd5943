// Navigation, typed getters, named look-ups and symbol tables of parsed trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/deflang/deflang_fixture.h"

namespace deflang_test {
namespace {

// Exercises the read side of parsed definition trees: moving between objects, reading typed
// values, finding children by name and looking up keywords. The fixture parses objects.lst before
// each test and keeps pointers to the root and its first two objects, which the tests use as known
// starting points. The symbol table test discards that tree and parses its own text, because
// indexing takes effect while parsing. Expected counts, names and orders are tied to the data
// file, so a change there must be matched here.
const std::string kObjects = std::string(LINTARA_TEST_DATA) + "/deflang/objects.lst";

class BnfTree : public Deflang {
 protected:
  // The base SetUp must run first, since it creates t_. The second object is found as the next
  // sibling of the same keyword as the first, and the assertion stops a test from running without
  // it.
  void SetUp() override {
    Deflang::SetUp();
    ASSERT_EQ(bnfParseNamedFile(t_, kObjects.c_str()), 0);
    root_ = Root();
    top_ = Child(root_, BNFK_object);
    other_ = bnfNextSame(t_, top_, nullptr);
    ASSERT_NE(other_, nullptr);
  }
  // Returns an empty string when no identifier was stored, so results can be compared without a
  // null check.
  std::string Name(bnfObject* o) {
    const char* name = nullptr;
    bnfFirstIdent(t_, o, &name);
    return name ? name : "";
  }
  // These point into the tree held by t_, so they serve only until the table is reset or freed.
  bnfObject* root_ = nullptr;
  bnfObject* top_ = nullptr;
  bnfObject* other_ = nullptr;
};

TEST_F(BnfTree, Navigation) {
  int keyword = -1, status = -1;
  bnfObject* name = bnfFirstChild(t_, root_, &keyword, &status);
  EXPECT_EQ(keyword, BNFK_identifier);
  EXPECT_EQ(status, BNF_FOUND);
  EXPECT_EQ(bnfNextSibling(t_, name, &keyword, &status), name->Nlink);
  EXPECT_EQ(keyword, BNFK_stringtoken);
  // Two kinds of null result are told apart by the status: a leaf without children gives BNF_NONE,
  // a null object BNF_INVALID.
  EXPECT_EQ(bnfFirstChild(t_, name, nullptr, &status), nullptr);
  EXPECT_EQ(status, BNF_NONE);
  EXPECT_EQ(bnfFirstChild(t_, nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, BNF_INVALID);

  EXPECT_EQ(Name(top_), "top");
  EXPECT_EQ(Name(other_), "other");
  EXPECT_EQ(bnfNextSame(t_, other_, &status), nullptr);
  EXPECT_EQ(status, BNF_NONE);
  EXPECT_EQ(bnfFindChild(t_, root_, BNFK_classDef, &status), nullptr);
  EXPECT_EQ(status, BNF_INVALID);  // none: status 2

  bnfObject* child = Child(top_, BNFK_object);
  EXPECT_EQ(Name(child), "child");
  EXPECT_EQ(bnfParent(t_, child), top_);
  EXPECT_EQ(bnfGrandParent(t_, child), root_);
  // The parent of top_ is the root, which has no parent itself, so the second step up ends in
  // null.
  EXPECT_EQ(bnfGrandParent(t_, top_), nullptr);
  EXPECT_EQ(bnfParent(t_, nullptr), nullptr);

  EXPECT_EQ(bnfPrevSibling(t_, other_), top_);
  EXPECT_EQ(bnfPrevSibling(t_, name), nullptr);  // a first child hangs on Clink
  // The copy has the same links as other_ and differs only in its address, so this checks that an
  // object outside the table is refused.
  bnfObject foreign = *other_;
  EXPECT_EQ(bnfPrevSibling(t_, &foreign), nullptr);

  // Allocation order from the root; the end and bad starts.
  std::vector<std::string> objects;
  bnfObject* o = nullptr;
  // A null start includes the root itself among the candidates; a start object is excluded, which
  // lets the loop below pass each hit back in.
  EXPECT_EQ(bnfFindNext(t_, BNFK_objectList, nullptr, &status), root_);
  while ((o = bnfFindNext(t_, BNFK_object, o, &status))) objects.push_back(Name(o));
  // "child" comes before "other" because it is nested in "top" and was allocated while "top" was
  // being parsed.
  EXPECT_EQ(objects, (std::vector<std::string>{"top", "child", "other"}));
  EXPECT_EQ(status, BNF_NONE);
  EXPECT_EQ(bnfFindNext(t_, BNFK_object, &foreign, &status), nullptr);
  EXPECT_EQ(status, BNF_INVALID);

  EXPECT_EQ(bnfCountObjects(t_), 37);
  EXPECT_STREQ(bnfKeywordName(t_, BNFK_objectState), "objectState");
  // Ids just outside both ends of the range give an empty name, not null, whereas the entry
  // look-up gives null.
  EXPECT_STREQ(bnfKeywordName(t_, -1), "");
  EXPECT_STREQ(bnfKeywordName(t_, BNFK_COUNT), "");
  EXPECT_EQ(bnfKeywordEntry(t_, BNFK_COUNT), nullptr);
}

TEST_F(BnfTree, TypedGetters) {
  bnfObject* version = Child(top_, BNFK_objectVersion);  // (objectVersion 3)
  bnfObject* three = version->Clink;
  bnfObject* cls = Child(top_, BNFK_objectClass);    // (objectClass "SCH")
  bnfObject* state = Child(top_, BNFK_objectState);  // two literals
  bnfObject* ident = root_->Clink;                   // work

  int32_t i = 0;
  double d = 0;
  const char* s = nullptr;
  int k = -1;
  EXPECT_EQ(bnfGetInteger(t_, three, &i), 0);
  EXPECT_EQ(i, 3);
  // For a wrong kind the Get form answers 2 and the Value form -1, so their results can't be
  // exchanged.
  EXPECT_EQ(bnfGetInteger(t_, ident, &i), 2);
  EXPECT_EQ(bnfIntegerValue(t_, ident, &i), -1);
  // The integer 3 isn't accepted as a real; only the number getter converts it, to 3.0.
  EXPECT_EQ(bnfGetReal(t_, three, &d), 2);
  EXPECT_EQ(bnfRealValue(t_, three, &d), -1);
  EXPECT_EQ(bnfGetNumber(t_, three, &d), 0);
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(bnfGetIdent(t_, ident, &s), 0);
  EXPECT_STREQ(s, "work");
  EXPECT_EQ(bnfGetString(t_, ident, &s), 2);
  EXPECT_EQ(bnfGetText(t_, cls->Clink, &s), 0);
  EXPECT_STREQ(s, "SCH");
  EXPECT_EQ(bnfGetLiteral(t_, state->Clink, &k), 0);
  EXPECT_EQ(k, BNFK_ozmStateOPEN);
  // The literal getter uses 1 for a wrong kind and keeps 2 for a null object, unlike the integer
  // getter above, which gives 2 for a wrong kind.
  EXPECT_EQ(bnfGetLiteral(t_, three, &k), 1);
  EXPECT_EQ(bnfGetLiteral(t_, nullptr, &k), 2);
  EXPECT_EQ(bnfGetKwType(t_, version, &k), 0);
  EXPECT_EQ(k, KW_FORM);

  // First child, status shape.
  EXPECT_EQ(bnfChildInteger(t_, version, &i), 0);
  // Here 1 means that the child is of another kind and 2 that there was no object to look in.
  EXPECT_EQ(bnfChildInteger(t_, cls, &i), 1);
  EXPECT_EQ(bnfChildInteger(t_, nullptr, &i), 2);
  EXPECT_EQ(bnfChildString(t_, cls, &s), 0);
  EXPECT_EQ(bnfChildLiteral(t_, state, &k), 0);
  EXPECT_EQ(bnfChildReal(t_, version, &d), 1);

  // First child, object shape: identifier and text getters return any child.
  s = "unchanged";
  EXPECT_EQ(bnfFirstIdent(t_, cls, &s), cls->Clink);
  // The returned child is a string, so the output keeps its old value. A caller must preset the
  // output and test it, as a non-null result doesn't prove that an identifier was found.
  EXPECT_STREQ(s, "unchanged");
  EXPECT_EQ(bnfFirstText(t_, cls, &s), cls->Clink);
  EXPECT_STREQ(s, "SCH");
  EXPECT_EQ(bnfFirstString(t_, version, &s), nullptr);
  EXPECT_EQ(bnfFirstInteger(t_, version, &i), three);
  EXPECT_EQ(bnfFirstNumber(t_, version, &d), three);
  int status = -1;
  EXPECT_EQ(bnfFirstLiteral(t_, state, &k, &status), state->Clink);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bnfFirstLiteral(t_, version, &k, &status), nullptr);
  EXPECT_EQ(status, 1);

  // Next sibling.
  EXPECT_EQ(bnfNextLiteral(t_, state->Clink, &k), state->Clink->Nlink);
  EXPECT_EQ(k, BNFK_ozmStateLOCKED);
  bnfObject* names = Child(top_, BNFK_objectName)->Clink;  // "top" "1"
  EXPECT_EQ(bnfNextString(t_, names, &s), names->Nlink);
  EXPECT_STREQ(s, "1");
  EXPECT_EQ(bnfNextText(t_, names, &s), names->Nlink);
  // The sibling getter is stricter than bnfFirstIdent: the next object is a string, so it returns
  // null instead of that object.
  EXPECT_EQ(bnfNextIdent(t_, names, &s), nullptr);
  EXPECT_EQ(bnfNextInteger(t_, ident, &i), nullptr);
}

// Passed to bnfFindNamedChild as the name getter, so that objects are matched by the string in
// their objectClass form instead of their identifier.
const char* ClassName(bnfObjTable* t, bnfObject* o) {
  const char* s = nullptr;
  bnfChildString(t, bnfFindChild(t, o, BNFK_objectClass, nullptr), &s);
  return s;
}

TEST_F(BnfTree, NamedChildren) {
  int status = -1;
  // "OTHER" finds "other" and, below, "sch" finds the class "SCH": without a symbol table the
  // comparison ignores case.
  EXPECT_EQ(bnfFindNamedChild(t_, root_, BNFK_object, "OTHER", nullptr, &status), other_);
  EXPECT_EQ(status, BNF_FOUND);
  EXPECT_EQ(bnfFindNamedChild(t_, root_, BNFK_object, "sch", ClassName, &status), top_);
  EXPECT_EQ(bnfFindNamedChild(t_, root_, BNFK_object, "none", nullptr, &status), nullptr);
  EXPECT_EQ(status, BNF_NONE);
  EXPECT_EQ(bnfFindNamedChild(t_, root_, BNFK_object, nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(bnfFindNamedChild(t_, nullptr, BNFK_object, "top", nullptr, &status), nullptr);
  EXPECT_EQ(status, BNF_INVALID);
}

// Rows are marked as indexed first, then the table is reset and a text parsed with hashing on,
// which fills the symbol tables. The marks survive the reset. root_, top_ and other_ belong to the
// discarded tree, so Root() is asked again from there on.
TEST_F(BnfTree, SymbolTablesFromIndexedRows) {
  EXPECT_EQ(bnfSetRowIndexed(t_, BNFK_config, BNFK_object, nullptr), 0);
  EXPECT_EQ(bnfSetRowIndexed(t_, BNFK_config, BNFK_property, nullptr), 0);
  EXPECT_EQ(bnfSetRowIndexed(t_, BNFK_config, BNFK_classDef, nullptr), BNF_ROW_NOT_FOUND);
  // Rows are searched up to the next plain item only.
  EXPECT_EQ(bnfSetRowIndexed(t_, BNFK_objectList, BNFK_object, nullptr), BNF_ROW_NOT_FOUND);
  EXPECT_EQ(bnfSetRowData(t_, BNFK_classTable, BNFK_classDef, nullptr), 0);

  ASSERT_EQ(bnfResetObjTable(t_), 0);
  bnfHashingEnabledV = 1;
  bnfTraceV = 1;
  bnfStatisticsV = 1;
  ASSERT_EQ(Parse("(config (object top) (object other (property NOTE \"x\"))\n"
                  " (property OWNER \"me\"))\n"),
            0);
  bnfTraceV = 0;
  bnfStatisticsV = 0;
  // Only children of config are added, as only its rows were marked. The property NOTE sits inside
  // an object and is left out, which makes three symbols.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\nAdding symbol: top", "\nAdding symbol: other",
                                               "\nAdding symbol: OWNER"}));
  EXPECT_EQ(bnfGetStatistics()->symbols, 3);
  bnfObject* found = bnfFindNamedChild(t_, Root(), BNFK_object, "other", nullptr, nullptr);
  EXPECT_EQ(Name(found), "other");
  // The table compares names exactly; the walk without it ignores case.
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "OTHER", nullptr, nullptr), nullptr);
  // The flag counts at look-up time too: the same tree, not parsed again, is now walked and
  // "OTHER" matches.
  bnfHashingEnabledV = 0;
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "OTHER", nullptr, nullptr), found);
}

// A second argument of 0 builds a table that ignores case, 1 one that compares exactly. The second
// build replaces the first, so a single bnfUnhashKeywords removes it and the next call answers 1
// for nothing to remove.
TEST_F(BnfTree, KeywordTable) {
  EXPECT_EQ(bnfKeywordId(t_, "objectList"), -1);  // no table yet
  ASSERT_EQ(bnfHashKeywords(t_, 0), 0);
  EXPECT_EQ(bnfKeywordId(t_, "OBJECTLIST"), BNFK_objectList);
  EXPECT_EQ(bnfKeywordId(t_, "ozmflagnolock"), BNFK_ozmFlagNOLOCK);
  EXPECT_EQ(bnfKeywordId(t_, "nothing"), -1);
  ASSERT_EQ(bnfHashKeywords(t_, 1), 0);
  EXPECT_EQ(bnfKeywordId(t_, "OBJECTLIST"), -1);
  EXPECT_EQ(bnfKeywordId(t_, "objectList"), BNFK_objectList);
  EXPECT_EQ(bnfUnhashKeywords(t_), 0);
  EXPECT_EQ(bnfUnhashKeywords(t_), 1);
}

}  // namespace
}  // namespace deflang_test
