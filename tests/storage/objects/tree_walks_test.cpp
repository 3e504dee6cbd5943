// Walks over children, list objects, the comparison of two trees and
// re-sorting; the force switch is back to what it was after each of them.
#include "storage/objects/tree_walks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/objects/object_open.h"
#include "storage/storage_fixture.h"

namespace {

// Builds small object trees under the fixture's library object, runs the walk, list, comparison
// and sort calls over them, and checks the child names in sibling order and the flag bits. SetUp
// opens the library object and registers the parent classes; Obj then links children with one
// fixed time stamp, so two trees differ in time only where a test changes it. Record reports
// through the global g_seen, which SetUp empties before each test, while FreeIt counts through a
// pointer passed along with the walk. A test that receives a list object closes it with
// ozmCloseList.
std::vector<std::string> g_seen;
// A nonzero answer ends the walk and becomes its result. The name is stored before the answer is
// chosen, so "stop" is itself the last entry of g_seen.
intptr_t Record(ozmiObject* child) {
  g_seen.push_back(child->name);
  return std::string(child->name) == "stop" ? 7 : 0;
}
// The first extra argument points to the test's counter. Answering 0 lets the walk go on to the
// remaining matches after this child is closed.
intptr_t FreeIt(ozmiObject* child, void* a, void*, void*) {
  ++*static_cast<int*>(a);
  ozmiCloseObj(child, 0);  // the walk found the next child already
  return 0;
}

class OzmWalkTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&file_->parents, dir_, &st);
    ozmiAddClassList(&dir_->parents, database_, &st);
    g_seen.clear();
  }
  ozmiObject* Obj(ozmiObject* parent, ClassTable* cls, const char* name, const char* mod = nullptr) {
    ozmiObject* obj = Child(parent, cls, name, mod);
    obj->timeStamp = 100;
    obj->state = ozmStateOPEN;  // the walks find open objects
    return obj;
  }
  // Follows firstChild and then younger, so the result shows the real sibling order, which the
  // sorting checks depend on.
  static std::vector<std::string> Names(ozmiObject* parent) {
    std::vector<std::string> names;
    for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger) names.push_back(c->name);
    return names;
  }
};

TEST_F(OzmWalkTest, ForEachVisitsMatchesInOrderAndStopsOnAnAnswer) {
  for (const char* n : {"a1", "b", "a2", "stop", "a3"}) Obj(lib_, file_, n);
  EXPECT_EQ(ozmForEachChild(lib_, file_, "*", "a*", "*", -1, Record), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"a1", "a2", "a3"}));
  g_seen.clear();
  // "stop" is the fourth child: Record answers 7 there, the walk returns that 7, and a3 is not
  // visited.
  EXPECT_EQ(ozmForEachChild(lib_, file_, "*", "*", "*", -1, Record), 7);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"a1", "b", "a2", "stop"}));
  EXPECT_EQ(ozmForEachChild(nullptr, file_, "*", "*", "*", -1, Record), ozmStBAD_HANDLE);
  int freed = 0;
  EXPECT_EQ(ozmForEachChildArgs(lib_, file_, "*", "a*", "*", -1, FreeIt, &freed, nullptr, nullptr), 0);
  EXPECT_EQ(freed, 3);
  // The three matches were closed during the walk; the two others keep their links and their
  // order.
  EXPECT_EQ(Names(lib_), (std::vector<std::string>{"b", "stop"}));
}

TEST_F(OzmWalkTest, DeleteMatchingRemovesEveryMatchAndItsFile) {
  for (const char* n : {"x", "y", "z"}) {
    Write(Temp() + "/" + n + ".tmp", "t");
    int st = 0;
    // Built by hand rather than with Obj, because the record needs the physical path of its file
    // for the deletion to reach the disk.
    ozmiObject* obj = ozmiNewObj(lib_, file_, n, "tmp", 0,
                                 Engine(Temp() + "/" + n + ".tmp").c_str(), -1, &st);
    ASSERT_EQ(ozmiLinkObj(obj), 0);
    obj->state = ozmStateOPEN;
  }
  // Same class, but the modifier "sch" does not match the "tmp" filter, so this object has to
  // survive.
  Obj(lib_, file_, "keep", "sch");
  EXPECT_EQ(ozmDeleteMatching(lib_, file_, "*", "*", "tmp", -1), 0);
  EXPECT_EQ(Names(lib_), (std::vector<std::string>{"keep"}));
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/y.tmp"));
  EXPECT_EQ(ozmDeleteMatching(nullptr, file_, "*", "*", "*", -1), ozmStBAD_HANDLE);
}

TEST_F(OzmWalkTest, ListsAreBoundClosedAndLeaveTheForceSwitchOff) {
  int st = -1;
  ozmiObject* list = ozmNewList("Lib", nullptr, &st);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ozmiGlobals.force, 0);
  EXPECT_TRUE(list->flags & ozmiFlagLISTOBJ);
  EXPECT_EQ(list->database, libDb_);
  EXPECT_EQ(list->parent, root_);
  EXPECT_EQ(ozmNewList("NoSuch", "x", &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);

  ozmiObject* holder = Obj(list, dir_, "d");
  ozmiObject* pushed = Obj(holder, file_, "p");
  pushed->flags |= ozmFlagPUSHED;
  Obj(holder, file_, "kept");
  // Only the child carrying ozmFlagPUSHED is closed. The answer is the holder's parent, here the
  // list, so a caller can climb one level at a time.
  EXPECT_EQ(ozmCloseListed(holder, 1, &st), list);
  EXPECT_EQ(Names(holder), (std::vector<std::string>{"kept"}));
  // The list itself is the top: there is no level above it to return, so the call fails with a
  // null result.
  EXPECT_EQ(ozmCloseListed(list, 1, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  // lib_ was not made by ozmNewList and is refused, so an ordinary object cannot be closed this
  // way by mistake.
  EXPECT_EQ(ozmCloseList(lib_), ozmStFAILURE);
  EXPECT_EQ(ozmCloseList(list), 0);
  EXPECT_EQ(ozmiGlobals.force, 0);
}

TEST_F(OzmWalkTest, ComparisonMarksTheUnionOfBothTrees) {
  ozmiObject* a = Obj(lib_, dir_, "A");
  ozmiObject* b = Obj(lib_, dir_, "B");
  Obj(a, file_, "x", "sch");
  Obj(Obj(a, dir_, "y"), file_, "z");
  // This x is 100 newer than the one under A. Together with z, w and q, which each exist on one
  // side, it gives every kind of mark checked below except NEWER1.
  Obj(b, file_, "x", "sch")->timeStamp = 200;
  Obj(Obj(b, dir_, "y"), file_, "w");
  Obj(b, file_, "q");
  int equal = -1;
  ozmiObject* list =
      ozmCompareObjects(nullptr, a, b, ozmCompareCHILDREN | ozmCompareTIMES, &equal);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(ozmiGlobals.force, 0);
  auto flagsOf = [&](ozmiObject* parent, const char* name) -> uint32_t {
    for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger)
      if (std::string(c->name) == name) return c->flags;
    ADD_FAILURE() << name;
    return 0;
  };
  // Masks out the flags that do not come from the comparison, so that exact values can be
  // compared.
  const uint32_t marks = ozmFlagEQUAL | ozmFlagLIST1 | ozmFlagLIST2 | ozmFlagNEWER1 | ozmFlagNEWER2;
  EXPECT_EQ(flagsOf(list, "x") & marks, ozmFlagEQUAL | ozmFlagNEWER2);
  // y counts as equal because it exists on both sides, even though its children differ; the
  // difference shows only on z and w and in the overall answer.
  EXPECT_EQ(flagsOf(list, "y") & marks, ozmFlagEQUAL);
  EXPECT_EQ(flagsOf(list, "q") & marks, ozmFlagLIST2);
  ozmiObject* y = list->firstChild;
  while (std::string(y->name) != "y") y = y->younger;
  EXPECT_EQ(flagsOf(y, "z") & marks, ozmFlagLIST1);
  EXPECT_EQ(flagsOf(y, "w") & marks, ozmFlagLIST2);
  EXPECT_EQ(ozmCloseList(list), 0);

  // Equal trees give no list; so does a missing side.
  ozmiObject* c = Obj(lib_, dir_, "C");
  Obj(c, file_, "x", "sch");
  Obj(Obj(c, dir_, "y"), file_, "z");
  EXPECT_EQ(ozmCompareObjects("same", a, c, ozmCompareCHILDREN, &equal), nullptr);
  EXPECT_EQ(equal, 1);
  EXPECT_EQ(ozmCompareObjects("none", a, nullptr, 0, &equal), nullptr);
  EXPECT_EQ(equal, 1);
  EXPECT_EQ(ozmiGlobals.force, 0);
}

TEST_F(OzmWalkTest, ResortingUsesTheModeForTheCallOnly) {
  for (const char* n : {"c", "a", "b"}) Obj(lib_, file_, n);
  ozmiObject* d = Obj(lib_, dir_, "0dir");
  for (const char* n : {"z", "y"}) Obj(d, file_, n);
  // Set after the children are linked, and different from both modes passed below, so a mode left
  // behind by the call would be noticed.
  libDb_->sortMode = ozmSortModeNONE;
  EXPECT_EQ(ozmiResortChildren(lib_, ozmSortModeNAME, 0x2), 0);
  EXPECT_EQ(Names(lib_), (std::vector<std::string>{"0dir", "a", "b", "c"}));
  // The children of d were linked as z, y, so this call reached the level below lib_ as well.
  EXPECT_EQ(Names(d), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(libDb_->sortMode, ozmSortModeNONE);
  EXPECT_EQ(ozmiResortChildren(lib_, ozmSortModeNAMEREV, 0), 0);
  EXPECT_EQ(Names(lib_), (std::vector<std::string>{"c", "b", "a", "0dir"}));
  EXPECT_EQ(ozmiResortChildren(nullptr, 1, 0), ozmStBAD_HANDLE);
}


TEST_F(OzmWalkTest, ComparingTheObjectsThemselves) {
  ozmiObject* a = Obj(lib_, dir_, "D");
  ozmiObject* b = Obj(lib_, dir_, "d");  // equivalent: names ignore case
  Obj(a, file_, "x");
  Obj(b, file_, "x");
  Obj(b, file_, "only2");
  int equal = -1;
  const uint32_t marks = ozmFlagEQUAL | ozmFlagLIST1 | ozmFlagLIST2;
  ozmiObject* list = ozmCompareObjects(nullptr, a, b, ozmCompareSELF | ozmCompareCHILDREN, &equal);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(equal, 0);
  ozmiObject* top = list->firstChild;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->younger, nullptr);  // one copy for the two equivalent objects
  EXPECT_EQ(top->flags & marks, ozmFlagEQUAL);
  // x, present on both sides, is one entry; the child found only in the second tree follows it.
  EXPECT_EQ(Names(top), (std::vector<std::string>{"x", "only2"}));
  EXPECT_EQ(top->firstChild->flags & marks, ozmFlagEQUAL);
  EXPECT_EQ(top->lastChild->flags & marks, ozmFlagLIST2);
  EXPECT_EQ(ozmCloseList(list), 0);

  // Objects that are not equivalent: each copy with its subtree marked by side.
  ozmiObject* e = Obj(lib_, dir_, "E");
  Obj(e, file_, "x");
  list = ozmCompareObjects(nullptr, a, e, ozmCompareSELF | ozmCompareCHILDREN, &equal);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"D", "E"}));
  EXPECT_EQ(list->firstChild->flags & marks, ozmFlagLIST1);
  // Both D and E hold an x, but their parents are not equivalent, so the two are not paired and
  // each keeps the mark of its side.
  EXPECT_EQ(list->firstChild->firstChild->flags & marks, ozmFlagLIST1);
  EXPECT_EQ(list->lastChild->firstChild->flags & marks, ozmFlagLIST2);
  EXPECT_EQ(ozmCloseList(list), 0);

  // Equal objects with equal children give no list; an object without parent
  // is different.
  ozmiObject* c = Obj(lib_, dir_, "C");
  Obj(c, file_, "x");
  // Lies under another parent than c, which does not count: only the objects and their children
  // are compared.
  ozmiObject* c2 = Obj(b, dir_, "C");
  Obj(c2, file_, "x");
  EXPECT_EQ(ozmCompareObjects(nullptr, c, c2, ozmCompareSELF | ozmCompareCHILDREN, &equal), nullptr);
  EXPECT_EQ(equal, 1);
  // A null list does not by itself mean equality. Here it comes with equal 0, so a caller has to
  // read both.
  EXPECT_EQ(ozmCompareObjects(nullptr, root_, c, ozmCompareSELF, &equal), nullptr);
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(ozmiGlobals.force, 0);
}

}  // namespace
