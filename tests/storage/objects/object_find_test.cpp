// Finding objects: find modes, identity rules, the child index, class
// defaults, filters and name templates.
#include <gtest/gtest.h>

#include <string>

#include "runtime/kzstr.h"
#include "storage/core/properties.h"
#include "storage/objects/object_find.h"
#include "storage/storage_fixture.h"

namespace {

// Builds small trees of objects under an open library and checks which object a search answers,
// and with what status. Children are created by the fixture and marked open by hand, because
// ordinary finds pass over those that are not. Searches go from a mode, a start object and a class
// to the name, modifier, version and path that must fit. Class flags, filters and the child index
// then change how the match is made, and the last test derives names from an object's properties.
class OzmFindTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&dir_->parents, database_, &st);
    // Mode 1 refuses a start object that is not open, so without this the searches would end in
    // ozmStPARENT_NOT_OPEN.
    lib_->state = ozmStateOPEN;
  }
  // Sets the state directly and opens no file. An object made with Child alone stays in the tree
  // as not open.
  ozmiObject* Open(ClassTable* cls, const char* name, const char* mod, int version = 0) {
    ozmiObject* obj = Child(lib_, cls, name, mod, version);
    obj->state = ozmStateOPEN;
    return obj;
  }
  // Takes the path last and defaults it to "*", so tests that do not care about paths match any.
  ozmiObject* Find(int mode, ozmiObject* start, ClassTable* cls, const char* name,
                   const char* mod, int version, int* st, const char* path = "*") {
    return ozmFindObj(mode, start, cls, path, name, mod, version, st);
  }
};

TEST_F(OzmFindTest, FindsTheFirstMatchByModeAndPattern) {
  ozmiObject* a1 = Open(file_, "a", "sch", 1);
  ozmiObject* a2 = Open(file_, "A", "SCH", 2);
  ozmiObject* b = Open(file_, "b", "sym", 1);
  ozmiObject* hidden = Open(file_, "h", "sch", 1);
  hidden->flags |= ozmFlagHIDDEN;
  ozmiObject* closed = Child(lib_, file_, "c", "sch", 1);  // in the tree, not open
  // Same name, modifier and version as a1, so the class alone tells them apart.
  ozmiObject* d = Open(dir_, "a", "sch", 1);
  // Mode 1 searches the children of the start and mode 2 goes on behind the start among its
  // siblings. Mode 5 is mode 1 with objects that are not open included. Version -1 fits any
  // version, and the first child in order of creation wins, so "a" gives a1 before a2.
  // ozmStFAILURE means candidates were there but none fitted; ozmStNOT_OPEN means there were none,
  // as behind d, the last child.
  const struct {
    int mode;
    ozmiObject* start;
    ClassTable* cls;
    const char* name;
    const char* mod;
    int version;
    ozmiObject* want;
    int status;
  } cases[] = {
      {1, lib_, file_, "a", "sch", 1, a1, 0},
      {1, lib_, file_, "A", "sch", 2, a2, 0},
      {1, lib_, file_, "a", "sch", -1, a1, 0},
      {1, lib_, file_, "?", "s*", 2, a2, 0},
      {1, lib_, file_, "*", "sym", -1, b, 0},
      {1, lib_, wild_, "a", "sch", 1, a1, 0},
      {1, lib_, dir_, "a", "sch", -1, d, 0},
      {1, lib_, file_, "h", "sch", 1, nullptr, ozmStFAILURE},
      {1, lib_, file_, "c", "sch", 1, nullptr, ozmStFAILURE},
      {5, lib_, file_, "c", "sch", 1, closed, 0},
      {2, a1, file_, "a", "sch", -1, a2, 0},
      {2, a2, file_, "a", "sch", -1, nullptr, ozmStFAILURE},
      {2, d, file_, "*", "*", -1, nullptr, ozmStNOT_OPEN},
      {3, lib_, file_, "a", "sch", 1, nullptr, ozmStFAILURE},
  };
  for (const auto& c : cases) {
    int st = -1;
    EXPECT_EQ(Find(c.mode, c.start, c.cls, c.name, c.mod, c.version, &st), c.want)
        << c.mode << " " << c.name << "@" << c.mod << "(" << c.version << ")";
    EXPECT_EQ(st, c.status) << c.mode << " " << c.name;
  }
}

TEST_F(OzmFindTest, RefusesBadStartsAndClasses) {
  int st = 0;
  ozmiObject* a = Open(file_, "a", "sch");
  // A class table passed as the start object is recognised as no object.
  EXPECT_EQ(Find(1, reinterpret_cast<ozmiObject*>(file_), file_, "a", "sch", 0, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_HANDLE);
  EXPECT_EQ(Find(1, lib_, nullptr, "a", "sch", 0, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
  // This class has no parent classes, while SetUp listed the database for file_ and dir_. A class
  // that cannot stand under the start is refused before any name is compared.
  ClassTable* orphan = NewClass("ORPHAN", ozmiFindSchema(master_, "LibSchema"));
  EXPECT_EQ(Find(1, lib_, orphan, "a", "sch", 0, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
  EXPECT_EQ(Find(1, a, wild_, "*", "*", -1, &st), nullptr);  // a leaf: no candidates
  EXPECT_EQ(st, ozmStNOT_OPEN);
  lib_->state = ozmStateNOTOPEN;
  EXPECT_EQ(Find(1, lib_, file_, "a", "sch", 0, &st), nullptr);
  EXPECT_EQ(st, ozmStPARENT_NOT_OPEN);
  // Mode 5 does not ask for an open parent, so the same search succeeds on the library that is not
  // open.
  EXPECT_EQ(Find(5, lib_, file_, "a", "sch", 0, &st), a);
}

TEST_F(OzmFindTest, IdentityRulesOfTheClass) {
  int st = 0;
  // The two objects share a path and differ in name, modifier and version, so each flag setting
  // gives a different answer.
  ozmiObject* x = Open(file_, "x", "sch", 1);
  ozmiObject* y = Open(file_, "y", "sym", 2);
  ozmi::SetText(&x->physPath, "\\lib\\same");
  ozmi::SetText(&y->physPath, "\\lib\\same");
  file_->flags |= ozmFlagEXCL_PATH;  // known by path only: y is x
  EXPECT_EQ(Find(1, lib_, file_, "y", "sym", 2, &st, "\\lib\\same"), x);
  EXPECT_EQ(Find(1, lib_, file_, "y", "sym", 2, &st, "\\lib\\other"), nullptr);
  // The exclusive or clears the path flag, which is set at this point, and sets the name flag in
  // one step.
  file_->flags ^= ozmFlagEXCL_PATH | ozmFlagEXCL_NAME;  // by name only
  // y has version 2 and another path, yet it is found: neither is compared under this rule. With
  // both flags the wrong version 7 is enough to refuse it.
  EXPECT_EQ(Find(1, lib_, file_, "y", "sym", 7, &st, "\\elsewhere"), y);
  file_->flags |= ozmFlagEXCL_PATH;  // both: every field counts
  EXPECT_EQ(Find(1, lib_, file_, "y", "sym", 7, &st, "\\lib\\same"), nullptr);
}

// Exact look-ups through the child index answer as the walk does.
TEST_F(OzmFindTest, IndexedLookUpsAgreeWithTheWalk) {
  // Forty children share twenty names, so each name occurs twice: f7 has versions 7 and 27. That
  // gives the index duplicates whose order must be kept.
  for (int i = 0; i < 40; ++i) Open(file_, ("f" + std::to_string(i % 20)).c_str(), "sch", i);
  // Without an index the look-ups below would be plain walks and prove nothing about it.
  ASSERT_TRUE(ozmiChildrenIndexed(lib_));
  int st = 0;
  ozmiObject* first = Find(1, lib_, file_, "F7", "SCH", -1, &st);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->version, 7);
  ozmiObject* second = Find(2, first, file_, "f7", "sch", -1, &st);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->version, 27);
  EXPECT_EQ(Find(2, second, file_, "f7", "sch", -1, &st), nullptr);
  // The index leads to both f7 objects, and the version must still rule out the first.
  EXPECT_EQ(Find(1, lib_, file_, "f7", "sch", 27, &st), second);
  EXPECT_EQ(Find(1, lib_, file_, "f7", "sc?", -1, &st), first);  // a pattern: walked
  // The field is written directly, after the index was built, so the state has to be tested at
  // look-up time. Mode 6 is mode 2 with objects that are not open included.
  second->state = ozmStateNOTOPEN;
  EXPECT_EQ(Find(2, first, file_, "f7", "sch", -1, &st), nullptr);
  EXPECT_EQ(Find(6, first, file_, "f7", "sch", -1, &st), second);
}

TEST_F(OzmFindTest, ClassDefaultsFillAndRecase) {
  ozmi::SetText(&file_->defName, "Def");
  ozmi::SetText(&file_->defModifier, "Sch");
  // Defaults fill just what is null. RELNAME takes the parent's name in place of the default name
  // but leaves the modifier to the default. Case flags apply to given and default texts alike, and
  // with both set lower case wins.
  const struct {
    uint32_t flags;
    const char* name;
    const char* mod;
    const char* wantName;
    const char* wantMod;
  } cases[] = {
      {0, nullptr, nullptr, "Def", "Sch"},
      {0, "Mine", "Own", "Mine", "Own"},
      {ozmFlagRELNAME, nullptr, nullptr, "Parent", "Sch"},
      {ozmFlagUPCASE, "Mine", nullptr, "MINE", "SCH"},
      {ozmFlagDNCASE, "Mine", nullptr, "mine", "sch"},
      {ozmFlagUPCASE | ozmFlagDNCASE, "Mine", nullptr, "mine", "sch"},
  };
  for (const auto& c : cases) {
    // Assigned rather than or-ed, so no flag of the row before remains.
    file_->flags = c.flags;
    // The function takes the address of each pointer and may change the text, so it is given heap
    // copies, which are freed after the comparison.
    char* name = kzStringDup(c.name);
    char* mod = kzStringDup(c.mod);
    ozmiApplyClassDefaults(&name, "Parent", file_, &mod);
    EXPECT_STREQ(name, c.wantName);
    EXPECT_STREQ(mod, c.wantMod);
    qStringFree(name);
    qStringFree(mod);
  }
  // Without a class there are no defaults, and null texts stay null.
  char* name = nullptr;
  char* mod = nullptr;
  ozmiApplyClassDefaults(&name, "Parent", nullptr, &mod);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(mod, nullptr);
}

TEST_F(OzmFindTest, FilteredSearchTriesEachFilter) {
  int st = 0;
  ozmiObject* a = Open(file_, "a", "sch");
  ozmiObject* d = Open(dir_, "d", nullptr);
  EXPECT_EQ(ozmiFindFiltered(1, lib_, &st), a);  // no filters: anything
  // This filter fits nothing, so the search has to go on to the second one to find d.
  ozmiNewFilter(lib_, file_, 5, "z*", "*", -1, nullptr);
  ozmiNewFilter(lib_, dir_, 5, "d", "*", -1, nullptr);
  EXPECT_EQ(ozmiFindFiltered(1, lib_, &st), d);
  EXPECT_EQ(st, 0);
  ozmiFreeFilters(lib_);
  // The filter below names the database class, of which there is no object under the library. Its
  // 6 makes the child classes count, and file_ becomes one here, so a is found.
  ozmiAddClassList(&database_->children, file_, &st);
  ozmiNewFilter(lib_, database_, 6, "*", "*", -1, nullptr);  // child classes
  EXPECT_EQ(ozmiFindFiltered(1, lib_, &st), a);
  ozmiFreeFilters(lib_);
  ozmiNewFilter(lib_, file_, 5, "nothing", "*", -1, nullptr);
  EXPECT_EQ(ozmiFindFiltered(1, lib_, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
}

TEST_F(OzmFindTest, NameTemplates) {
  ozmiObject* a = Open(file_, "base", "sch");
  int st = 0;
  EXPECT_EQ(ozmiNameTemplate(a, &st), nullptr);  // neither property
  EXPECT_EQ(st, ozmStFAILURE);
  // The ENV row expects the user id of the master's user entry, so an entry is made and the
  // object's database is tied to that master.
  ozmiNewUserInfo(master_, 1, "1.0", nullptr);
  libDb_->master = master_;
  ::setenv("FDESIGN", "work", 1);
  // BLOCKNAME selects the source of the name: the object's own name, the user id, the environment
  // variable FDESIGN or the fixed text "def". Any other value tried here is refused.
  const struct {
    const char* blockName;
    std::string want;
    int status;
  } cases[] = {
      {"BASENAME", "base", 0},
      {"ENV", master_->users->userId, 0},
      {"FDESIGN", "work", 0},
      {"DEFAULT", "def", 0},
      {"OTHER", "", ozmStFAILURE},
  };
  for (const auto& c : cases) {
    ozmiPropSet(&a->props, "BLOCKNAME", c.blockName, 1);
    const char* got = ozmiNameTemplate(a, &st);
    EXPECT_EQ(st, c.status) << c.blockName;
    // A null answer is turned into an empty text, since a std::string cannot be built from null.
    EXPECT_EQ(got ? std::string(got) : "", c.want) << c.blockName;
  }
  // BLOCKNAME still holds the refused value "OTHER" from the last row, so the answer shows that
  // CELLNAME is used first.
  ozmiPropSet(&a->props, "CELLNAME", "cell", 1);
  EXPECT_STREQ(ozmiNameTemplate(a, &st), "cell");
  ::unsetenv("FDESIGN");
}

}  // namespace
