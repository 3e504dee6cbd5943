// Listing directories into objects, lists of references and of the class
// tree, record copies into lists.
#include "storage/listings/listings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/objects/object_open.h"
#include "storage/objects/tree_walks.h"
#include "storage/storage_fixture.h"

namespace fs = std::filesystem;

namespace {

// Sets up a FileSystem database with directory, file and numbered-file classes over a temporary
// folder, then checks how disk entries become child objects. The listing calls put objects under a
// directory object or a list and report a count and a status, and the tests compare these with the
// children linked through firstChild and younger. Later tests cover recursion, lists of
// references, the class tree and copies into lists. The global binding in ozmiFs is made after the
// root and classes exist and cleared before the base fixture goes.
class OzmListingTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    SchemaTable* fsSchema = ozmiNewSchema(master_, "FileSystemSchema", &st);
    ozmiNewDatabase(master_, "FileSystem", &st)->schema = fsSchema;
    fsRoot_ = Child(root_, database_, "FileSystem");
    fsRoot_->state = ozmStateOPEN;
    fsRoot_->openMode = ozmModeREAD_WRITE;
    fsDir_ = NewClass("ozmClassDIRECTORY", fsSchema);
    fsFile_ = NewClass("ozmClassFILE", fsSchema);
    numbered_ = NewClass("NUMBERED", fsSchema);
    fsDir_->physType = ozmPhysTypeDIR;
    fsFile_->physType = numbered_->physType = ozmPhysTypeFILE;
    fsDir_->relPath = fsFile_->relPath = numbered_->relPath = ozmRelPathPARENT;
    numbered_->flags |= ozmFlagNUMMOD;
    // Each class may sit under the database and under a directory, so both the root's child top_
    // and the entries inside it have an allowed parent class.
    for (ClassTable* c : {fsDir_, fsFile_, numbered_}) {
      ozmiAddClassList(&c->parents, database_, &st);
      ozmiAddClassList(&c->parents, fsDir_, &st);
      ozmiAddClassList(&database_->children, c, &st);
    }
    ASSERT_EQ(ozmiBindFileSystem(master_), 0);

    // The entries differ in one respect each: case of the extension, another extension, a numeric
    // one, a leading dot, and below a directory that shares the sch extension with the files.
    for (const char* f : {"a.sch", "B.SCH", "c.txt", "d.12", ".hidden.sch"}) Write(Temp() + "/" + f, "x");
    fs::create_directory(Temp() + "/sub.sch");
    top_ = ozmiNewObj(fsRoot_, fsDir_, "top", nullptr, 0, Engine(Temp()).c_str(), -1, &st);
    top_ = ozmOpenObj(top_, ozmModeREAD_WRITE, &st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    ozmiFs = {};
    StorageTest::TearDown();
  }
  static std::vector<std::string> Listed(ozmiObject* parent) {
    std::vector<std::string> names;
    // Only children flagged ozmFlagPUSHED count as listed, so objects that came under the parent
    // in another way do not show up here.
    for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger)
      if (c->flags & ozmFlagPUSHED)
        names.push_back(std::string(c->name) + (c->modifier ? "." + std::string(c->modifier) : ""));
    // Sorting goes by byte value, so capitals come first: "B.SCH" stands before "a.sch" in the
    // expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  ozmiObject* fsRoot_ = nullptr;
  ozmiObject* top_ = nullptr;
  ClassTable* fsDir_ = nullptr;
  ClassTable* fsFile_ = nullptr;
  ClassTable* numbered_ = nullptr;
};

TEST_F(OzmListingTest, ListsTheEntriesTheClassFinds) {
  const struct {
    const char* cls;
    const char* name;
    const char* modifier;
    std::vector<std::string> listed;
  } cases[] = {
      {"ozmClassFILE", "*", "sch", {"B.SCH", "a.sch"}},  // files only, dot entries skipped
      {"ozmClassFILE", "*", "*", {"B.SCH", "a.sch", "c.txt", "d.12"}},
      {"ozmClassDIRECTORY", "*", "*", {"sub.sch"}},
      {"NUMBERED", "*", "*", {"d.12"}},  // numeric extensions only
      {nullptr, "*", "sch", {"B.SCH", "a.sch", "sub.sch"}},
  };
  for (const auto& c : cases) {
    // Both results start at -1, so a call that failed to write them would not pass by accident.
    int count = -1;
    int st = -1;
    EXPECT_EQ(ozmListDirectory(fsRoot_, "top", c.cls, c.name, c.modifier, -1, &count, 0, &st),
              top_);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(count, static_cast<int>(c.listed.size())) << (c.cls ? c.cls : "any");
    EXPECT_EQ(Listed(top_), c.listed) << (c.cls ? c.cls : "any");
    EXPECT_EQ(top_->filters, nullptr);  // the listing's filter is gone again
    // Closing removes the listed children and hands back the parent, so the next case starts from
    // an empty top_.
    EXPECT_EQ(ozmCloseListed(top_, 1, &st), fsRoot_);
    EXPECT_EQ(top_->firstChild, nullptr);
  }
}

TEST_F(OzmListingTest, ListedObjectsAreMarkedAndNeverDoubled) {
  int count = 0;
  int st = 0;
  ozmListDirectory(fsRoot_, "top", "ozmClassFILE", "a", "sch", -1, &count, 0, &st);
  ASSERT_EQ(count, 1);
  ozmiObject* a = top_->firstChild;
  EXPECT_TRUE(a->flags & ozmFlagWQEXISTS);
  EXPECT_EQ(a->openMode, 0u);  // a primitive class keeps no mode
  // SetUp opened top_ for reading and writing; the listing leaves it in read mode.
  EXPECT_EQ(top_->openMode, ozmModeREAD);
  // Listed again: the same object, found through the child index.
  ozmListDirectory(fsRoot_, "top", "ozmClassFILE", "*", "*", -1, &count, 0, &st);
  // The count covers all matches, not just new objects: a.sch is found again and B.SCH, c.txt and
  // d.12 are added.
  EXPECT_EQ(count, 4);
  // The object from the first listing keeps its address and its place at the front; the new ones
  // follow it.
  EXPECT_EQ(top_->firstChild, a);
  EXPECT_EQ(Listed(top_).size(), 4u);
}

TEST_F(OzmListingTest, ListingFailuresNameTheirCause) {
  int count = -1;
  int st = 0;
  EXPECT_EQ(ozmListDirectory(fsRoot_, "nosuch", nullptr, "*", "*", -1, &count, 0, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmListDirectory(fsRoot_, "top", "NOSUCH", "*", "*", -1, &count, 0, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
  // A failed class look-up must not leave a filter behind, or it would narrow later listings of
  // top_.
  EXPECT_EQ(top_->filters, nullptr);
  EXPECT_EQ(ozmListDirectory(nullptr, "top", nullptr, "*", "*", -1, &count, 0, &st), nullptr);
  EXPECT_NE(st, 0);
  EXPECT_EQ(count, 0);
  // A file object is no directory: nothing listed.
  EXPECT_EQ(ozmiListDirectory(fsFile_, "*", top_->parent, -1, "*", 0, 0), 0);
}

TEST_F(OzmListingTest, RecursiveListingEntersListedDirectories) {
  Write(Temp() + "/sub.sch/inner.sch", "x");
  int count = 0;
  int st = 0;
  // One filter admits directories and the other sch files. Without the first, sub.sch would not be
  // listed and so not entered.
  ozmiNewFilter(top_, fsDir_, 5, "*", "*", -1, nullptr);
  ozmiNewFilter(top_, fsFile_, 5, "*", "sch", -1, nullptr);
  count = ozmiExpandObj(top_, ozmModeKEEP, ozmListRECURSE, &st);
  // Filters set by hand stay until freed, unlike the one ozmListDirectory makes and removes
  // itself.
  ozmiFreeFilters(top_);
  EXPECT_EQ(st, 0);
  // sub.sch, then a.sch, B.SCH, and inner.sch inside sub.sch.
  EXPECT_EQ(count, 4);
  // The search goes by name, so the test does not depend on the order in which entries were
  // listed.
  ozmiObject* sub = top_->firstChild;
  while (sub != nullptr && std::string(sub->name) != "sub") sub = sub->younger;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Listed(sub), (std::vector<std::string>{"inner.sch"}));
  EXPECT_EQ(ozmiExpandObj(nullptr, 0, 0, &st), 0);
  EXPECT_NE(st, 0);
}

TEST_F(OzmListingTest, ListRefListsUnderAListAndClosesTheEarlierListing) {
  int st = -1;
  int count = -1;
  // A null list asks for a new one, and the path ends in a backslash because it names the folder
  // to list, not an entry in it.
  ozmiObject* list = ozmListRefNew(nullptr, (Engine(Temp()) + "\\").c_str(), "ozmClassFILE", "*",
                                   "sch", -1, &count, 0, &st);
  ASSERT_NE(list, nullptr) << st;
  EXPECT_EQ(count, 2);
  // The global force setting must be back at 0 once the list is made, or it would affect later
  // calls.
  EXPECT_EQ(ozmiGlobals.force, 0);
  EXPECT_EQ(ozmListRef(list, (Engine(Temp()) + "\\").c_str(), nullptr, "*", "txt", -1, &count, 0),
            0);
  // Only c.txt is counted; the two sch files of the first listing do not add to it.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ozmListRef(list, (Engine(Temp()) + "\\nothing\\").c_str(), nullptr, "*", "*", -1,
                       &count, 0),
            ozmStFAILURE);
  EXPECT_EQ(ozmListRef(list, (Engine(Temp()) + "\\").c_str(), "NOSUCH", "*", "*", -1, &count, 0),
            ozmStBAD_CLASS);
  // top_ is a directory object and not a list, so it is refused as the target.
  EXPECT_EQ(ozmListRef(top_, "x", nullptr, "*", "*", -1, &count, 0), ozmStFAILURE);
  // The list can still be closed normally after the failed listings above.
  EXPECT_EQ(ozmCloseList(list), 0);
  // When the first listing fails, no list is returned, so the caller has nothing to close.
  EXPECT_EQ(ozmListRefNew(nullptr, (Engine(Temp()) + "\\nothing\\").c_str(), nullptr, "*", "*",
                          -1, &count, 0, &st),
            nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
}

TEST_F(OzmListingTest, ClassTreeSkipsHiddenClassesAndStopsOnCycles) {
  int st = 0;
  SchemaTable* genSchema = ozmiNewSchema(master_, "GenericSchema", &st);
  ozmiNewDatabase(master_, "Generic", &st)->schema = genSchema;
  Child(root_, database_, "Generic")->state = ozmStateOPEN;
  ASSERT_EQ(ozmiBindGeneric(master_), 0);
  ClassTable* hidden = NewClass("HIDDEN", genSchema);
  hidden->flags |= ozmFlagHIDDEN;
  // This makes the directory class its own child, a cycle that would never end if each class were
  // entered whenever it was met.
  ozmiAddClassList(&fsDir_->children, fsDir_, &st);  // a directory holds directories
  ozmiAddClassList(&fsDir_->children, fsFile_, &st);
  ozmiAddClassList(&fsDir_->children, hidden, &st);
  SchemaTable* fsSchema = fsRoot_->database->schema;

  int count = -1;
  ozmiObject* list = ozmListClassTree(nullptr, fsSchema, "ozmClassDIRECTORY", &count, 0x2, &st);
  ASSERT_NE(list, nullptr) << st;
  EXPECT_EQ(ozmiGlobals.force, 0);
  // DIRECTORY, its DIRECTORY (not entered again) and FILE.
  EXPECT_EQ(count, 3);
  ozmiObject* top = list->firstChild;
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->name, "ozmClassDIRECTORY");
  // Entries in the tree are objects of the class for classes, named after the class they stand
  // for.
  EXPECT_EQ(top->cls, ozmiGlobals.classClass);
  int below = 0;
  for (ozmiObject* c = top->firstChild; c != nullptr; c = c->younger) {
    ++below;
    // The inner directory entry stays empty, which shows that the cycle was cut after one step.
    EXPECT_EQ(c->firstChild, nullptr);
  }
  // Two of the three children appear, the directory and the file; HIDDEN is left out.
  EXPECT_EQ(below, 2);
  EXPECT_EQ(ozmCloseList(list), 0);

  EXPECT_EQ(ozmListClassTree(nullptr, fsSchema, "NOSUCH", &count, 0x2, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
  ozmiFs.genericRoot = nullptr;
}

TEST_F(OzmListingTest, CopiesIntoAListKeepTheClassRules) {
  int st = 0;
  ozmiObject* list = ozmNewList("FileSystem", "copies", &st);
  ASSERT_NE(list, nullptr);
  ozmListDirectory(fsRoot_, "top", "ozmClassFILE", "*", "sch", -1, nullptr, 0, &st);
  // Without ozmListCOPY_SELF only what lies below top_ is copied, so the list gets the two sch
  // files and not the directory itself.
  EXPECT_EQ(ozmiCopyIntoList(top_, list, ozmListRECURSE), 0);
  EXPECT_EQ(Listed(list).size(), 0u);  // copies are not listed entries
  int copies = 0;
  for (ozmiObject* c = list->firstChild; c != nullptr; c = c->younger) ++copies;
  EXPECT_EQ(copies, 2);
  // The database class may not hold the root's class.
  EXPECT_EQ(ozmiCopyIntoList(fsRoot_, list, ozmListCOPY_SELF), ozmStBAD_CLASS);
  EXPECT_EQ(ozmiCopyIntoList(nullptr, list, ozmListCOPY_SELF), ozmStNOT_OPEN);
  EXPECT_EQ(ozmCloseList(list), 0);
}

}  // namespace
