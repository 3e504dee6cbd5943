// Editing parsed trees with text fragments, deletion and new values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/deflang/deflang_fixture.h"

namespace deflang_test {
namespace {

// Edits a small parsed tree in place and checks both the links and the object count afterwards.
// SetUp parses one config with two objects and a property, and keeps pointers to the two objects;
// the tests then append, insert, replace, delete or set values through the bnf functions. New text
// is parsed against the grammar at the spot where it is to go, so a fragment that doesn't fit
// there must change nothing. Children() gives a short picture of the root's children for comparing
// order.
class BnfEdit : public Deflang {
 protected:
  void SetUp() override {
    Deflang::SetUp();
    // Makes ten objects: config, two object forms with their names, objectVersion with 3, and the
    // property with its name and string. If this assertion fails, the test body is not run, so
    // top_ and other_ are not used while null.
    ASSERT_EQ(Parse("(config (object top (objectVersion 3)) (object other)\n"
                    " (property OWNER \"me\"))\n"),
              0);
    top_ = Child(Root(), BNFK_object);
    other_ = bnfNextSame(t_, top_, nullptr);
  }
  // An object without an identifier gives an empty string; name stays null then and can't be
  // turned into a std::string.
  std::string Name(bnfObject* o) {
    const char* name = nullptr;
    bnfFirstIdent(t_, o, &name);
    return name ? name : "";
  }
  // The keywords and first names of the root's children, in order.
  std::vector<std::string> Children() {
    std::vector<std::string> out;
    for (bnfObject* c = Root()->Clink; c; c = c->Nlink)
      out.push_back(std::string(bnfKeywordName(t_, KeywordOf(c))) + ":" + Name(c));
    return out;
  }
  bnfObject* top_ = nullptr;
  bnfObject* other_ = nullptr;
};

TEST_F(BnfEdit, AppendParsesTextAfterTheLastChild) {
  int status = -1;
  bnfObject* added = bnfAppendText(t_, Root(), "(object new\n (objectVersion 7))", &status);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bnfParent(t_, added), Root());
  EXPECT_EQ(Children(), (std::vector<std::string>{"object:top", "object:other", "property:OWNER",
                                                  "object:new"}));
  int32_t v = 0;
  EXPECT_EQ(bnfChildInteger(t_, Child(added, BNFK_objectVersion), &v), 0);
  EXPECT_EQ(v, 7);

  // An empty form takes its first items from its first row.
  bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
  ASSERT_EQ(ParseIn(t, "(config)\n"), 0);
  // The form is cut in the middle, so the lines have to be parsed as one text and not one by one.
  kzDlistList* lines = Lines({"(property", "P \"v\")"});
  bnfObject* p = bnfAppendLines(t, bnfRoot(t, nullptr), lines, &status);
  FreeLines(lines);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bnfRoot(t, nullptr)->Clink, p);
  bnfFreeObjTable(t);
  // Values after a form's last value.
  EXPECT_NE(bnfAppendText(t_, Child(Root(), BNFK_property), "\"more\" \"values\"", &status),
            nullptr);
}

TEST_F(BnfEdit, TextThatDoesNotParseWholeLeavesTheTreeAlone) {
  const int before = bnfCountObjects(t_);
  // Besides broken forms, the list holds good ones with something after them: in "(object x)
  // extra" the object parses, yet it must not stay in the tree. The unchanged count shows that no
  // half-built objects are left behind.
  for (const char* text : {"(object", "junk", "(object x) extra", "(object x))", "", "(bogus 1)",
                           "(object \"unclosed"}) {
    // Starts at -1 so that the 1 checked below must come from the call.
    int status = -1;
    Diagnostics().clear();
    EXPECT_EQ(bnfAppendText(t_, Root(), text, &status), nullptr) << text;
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(bnfCountObjects(t_), before) << text;
    EXPECT_EQ(Children(),
              (std::vector<std::string>{"object:top", "object:other", "property:OWNER"}));
  }
  int status = -1;
  // The integer 4 is good in itself, but the form already has its one integer and its rows leave
  // no place for a second.
  EXPECT_EQ(bnfAppendText(t_, Child(top_, BNFK_objectVersion), "4", &status),
            nullptr);                                                         // all required
  EXPECT_EQ(bnfAppendText(t_, top_->Clink, "(object x)", &status), nullptr);  // not a form
}

TEST_F(BnfEdit, InsertAndReplaceTakeTheObjectsPlace) {
  int status = -1;
  kzDlistList* lines = Lines({"(object mid)", "(property P \"v\")"});
  bnfObject* first = bnfInsertText(t_, other_, lines, &status);
  // The lines are released before Children() reads the new names, so the tree must hold its own
  // copy of the text.
  FreeLines(lines);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Children(), (std::vector<std::string>{"object:top", "object:mid", "property:P",
                                                  "object:other", "property:OWNER"}));
  EXPECT_EQ(bnfParent(t_, first), Root());

  // Replacing the name of a form replaces even a required item.
  lines = Lines({"renamed"});
  // Only the name is exchanged: top_ stays the same object and keeps its objectVersion, and the
  // new name has top_ as its parent.
  bnfObject* name = bnfReplaceText(t_, top_->Clink, lines, &status);
  FreeLines(lines);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Name(top_), "renamed");
  EXPECT_EQ(bnfParent(t_, name), top_);
  EXPECT_NE(Child(top_, BNFK_objectVersion), nullptr);

  lines = Lines({"(objectVersion"});
  // An unclosed form is refused here as in an append. The same lines serve the next call, so they
  // are freed after both.
  EXPECT_EQ(bnfInsertText(t_, other_, lines, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(bnfInsertText(t_, Root(), lines, &status), nullptr);  // no parent
  FreeLines(lines);
}

TEST_F(BnfEdit, DeleteRemovesSubtrees) {
  const int before = bnfCountObjects(t_);
  // The result tells the reasons apart: -1 for null or an object already deleted, -2 for an item
  // the grammar requires, -3 for the root.
  EXPECT_EQ(bnfDeleteObject(t_, top_->Clink), -2);  // the name is required
  EXPECT_EQ(bnfDeleteObject(t_, Root()), -3);
  EXPECT_EQ(bnfDeleteObject(t_, nullptr), -1);
  EXPECT_EQ(bnfDeleteObject(t_, top_), 0);
  // Four objects go with top_: the form, its name, objectVersion and the integer 3.
  EXPECT_EQ(bnfCountObjects(t_), before - 4);
  EXPECT_EQ(Children(), (std::vector<std::string>{"object:other", "property:OWNER"}));
  EXPECT_EQ(bnfDeleteObject(t_, top_), -1);  // already freed
  bnfObject* owner = Child(Root(), BNFK_property);
  EXPECT_EQ(bnfDeleteObject(t_, owner), 0);
  // The property was the last child, so its deletion must also clear the link of the sibling
  // before it.
  EXPECT_EQ(other_->Nlink, nullptr);
}

TEST_F(BnfEdit, SetValueAndSymbolTablesFollow) {
  bnfObject* version = Child(top_, BNFK_objectVersion)->Clink;
  // The number is read from the leading digits and the rest is dropped, so "12abc" gives 12.
  EXPECT_EQ(bnfSetValue(t_, version, "12abc"), 0);
  int32_t v = 0;
  bnfGetInteger(t_, version, &v);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(bnfSetValue(t_, top_, "x"), -1);  // a form has no value
  EXPECT_EQ(bnfSetValue(t_, nullptr, "x"), -1);

  // The look-ups below go by name after three steps: the row for object within config is marked as
  // indexed, hashing is switched on, and the tables are built from the tree as it stands.
  ASSERT_EQ(bnfSetRowIndexed(t_, BNFK_config, BNFK_object, nullptr), 0);
  bnfHashingEnabledV = 1;
  bnfBuildSymbols(t_);
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "other", nullptr, nullptr), other_);
  // A new value must also move the table entry: the old name finds nothing and the new one finds
  // the same object.
  EXPECT_EQ(bnfSetValue(t_, other_->Clink, "renamed"), 0);
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "other", nullptr, nullptr), nullptr);
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "renamed", nullptr, nullptr), other_);
  // Appended and deleted objects enter and leave the table.
  bnfObject* added = bnfAppendText(t_, Root(), "(object late)", nullptr);
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "late", nullptr, nullptr), added);
  EXPECT_EQ(bnfDeleteObject(t_, added), 0);
  EXPECT_EQ(bnfFindNamedChild(t_, Root(), BNFK_object, "late", nullptr, nullptr), nullptr);
  // The switch is global and would carry over into later tests.
  bnfHashingEnabledV = 0;
}

}  // namespace
}  // namespace deflang_test
