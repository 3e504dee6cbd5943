// Masters, classes, class lists, properties and users.
#include <gtest/gtest.h>

#include <string>

#include "runtime/kzstr.h"
#include "storage/core/identity.h"
#include "storage/core/properties.h"
#include "storage/core/texts.h"
#include "storage/storage_fixture.h"

using OzmMastersTest = StorageTest;

// Databases, classes, symbols and file specs each have their own duplicate rule. A database or
// class whose name differs only in case is handed back with ozmStALREADY_EXISTS, while symbols
// differing in case live side by side.
TEST_F(OzmMastersTest, ConstructorsFindOrCreateWithTheirNameRules) {
  int st = -1;
  EXPECT_EQ(ozmiNewDatabase(master_, "lib", &st), libDb_);  // ignoring case
  EXPECT_EQ(st, ozmStALREADY_EXISTS);
  EXPECT_EQ(ozmiNewClass(master_, "directory", &st), dir_);
  EXPECT_EQ(st, ozmStALREADY_EXISTS);
  ozmiNewSymbol(master_, "Sym", "1", &st);
  ASSERT_EQ(st, 0);
  ozmiNewSymbol(master_, "SYM", "2", &st);  // exact names
  EXPECT_EQ(st, 0);
  EXPECT_STREQ(ozmiSymbolValue(master_, "Sym"), "1");
  // The status is 0 from the call before, so the failure code checked next can only come from this
  // call.
  EXPECT_EQ(ozmiNewSymbol(master_, nullptr, "x", &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmiNewClass(master_, nullptr, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmiNewDatabase(nullptr, "x", &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);

  ClassTable* cls = ozmiNewClass(master_, "NEWCLASS", &st);
  EXPECT_EQ(cls->maxNameLen, -1);
  EXPECT_EQ(cls->lockTest, 1);
  EXPECT_EQ(master_->lastClass, cls);
  // A repeated file spec gives null, not the existing record as a class or database would. Paths
  // compare with case, so "A.mdb" is new beside "a.mdb".
  EXPECT_NE(ozmiNewFileSpec(master_, "a.mdb", "5.2.0", 0, 1), nullptr);
  EXPECT_EQ(ozmiNewFileSpec(master_, "a.mdb", "5.2.0", 0, 1), nullptr);
  EXPECT_NE(ozmiNewFileSpec(master_, "A.mdb", "5.2.0", 0, 1), nullptr);
}

// The fallback runs one way: the library's schema reaches the wild class, but the system schema
// does not reach FILE, and a null schema finds nothing at all.
TEST_F(OzmMastersTest, ClassLookupFallsBackToTheSystemSchema) {
  EXPECT_EQ(ozmiFindClass(libDb_->schema, "file"), file_);
  EXPECT_EQ(ozmiFindClass(libDb_->schema, "ozmClassWILD"), wild_);
  EXPECT_EQ(ozmiFindClass(systemDb_->schema, "FILE"), nullptr);
  EXPECT_EQ(ozmiFindClass(nullptr, "ozmClassWILD"), nullptr);
  EXPECT_EQ(ozmiFindClassSchema(file_), libDb_->schema);
  EXPECT_EQ(ozmiFindDatabaseSchema("LIB"), libDb_->schema);
  // Null starts the walk, and the class returned is then passed back to get the one after it.
  EXPECT_EQ(ozmiSchemaNextClass(libDb_->schema, nullptr), dir_);
  EXPECT_EQ(ozmiSchemaNextClass(libDb_->schema, dir_), file_);
  // A class that is not in the schema answers ozmStNO_OBJECT and a null class ozmStBAD_CLASS, so
  // the second removal is told apart from a bad argument.
  EXPECT_EQ(ozmiSchemaRemoveClass(libDb_->schema, file_), 0);
  EXPECT_EQ(ozmiSchemaRemoveClass(libDb_->schema, file_), ozmStNO_OBJECT);
  EXPECT_EQ(ozmiSchemaRemoveClass(libDb_->schema, nullptr), ozmStBAD_CLASS);
  EXPECT_EQ(ozmiFindClass(libDb_->schema, "FILE"), nullptr);
}

TEST_F(OzmMastersTest, ClassCompatibility) {
  int st = 0;
  ClassTable* sheet = ozmiNewClass(master_, "SHEET", &st);
  ClassTable* any = ozmiNewClass(master_, "ANY", &st);
  ozmiAddClassList(&sheet->parents, dir_, &st);
  ozmiAddClassList(&any->children, wild_, &st);
  ozmiAddClassList(&dir_->children, sheet, &st);
  EXPECT_EQ(st, 0);
  ozmiAddClassList(&dir_->children, sheet, &st);
  EXPECT_EQ(st, ozmStALREADY_EXISTS);

  const struct {
    ClassTable* child;
    ClassTable* parent;
    int may, allows;
  } cases[] = {
      {nullptr, dir_, 0, 0}, {wild_, file_, 1, 1}, {sheet, dir_, 1, 1},
      {sheet, file_, 0, 0},  {file_, any, 1, 1},   {file_, dir_, 0, 0},
  };
  // Each pair is asked from both ends with the arguments swapped, and the two answers agree in
  // every row. FILE fits under ANY only because ANY's children hold the wild class.
  for (const auto& c : cases) {
    EXPECT_EQ(ozmiClassMayBeChild(c.child, c.parent), c.may);
    EXPECT_EQ(ozmiClassAllowsChild(c.parent, c.child), c.allows);
  }
  EXPECT_EQ(ozmiClassListHas(dir_->children, sheet), 1);
  // The test added only sheet to this list, yet the wild class counts as present. A null list
  // answers 0 even for it.
  EXPECT_EQ(ozmiClassListHas(dir_->children, wild_), 1);
  EXPECT_EQ(ozmiClassListHas(nullptr, wild_), 0);
  // The wild entry serves as fallback unless the look-up is exact.
  EXPECT_EQ(ozmiFindClassListEntry(any->children, file_, 0)->target, wild_);
  // The list holds just the wild entry, so an exact search for file_ has nothing to return.
  EXPECT_EQ(ozmiFindClassListEntry(any->children, file_, 1), nullptr);
  EXPECT_EQ(ozmiAddToClassList(lib_, file_), ozmStFAILURE);  // not a schema or relationship
  EXPECT_EQ(ozmiAddToClassList(libDb_->schema, nullptr), ozmStBAD_CLASS);
}

TEST_F(OzmMastersTest, PropertiesOfRecords) {
  // The last argument decides what happens to a name already present: 0 refuses and keeps the old
  // value, so "3" is read back below, and 1 overwrites it.
  EXPECT_EQ(ozmSetProp(file_, "RETRY", "3", 0), 0);
  EXPECT_EQ(ozmSetProp(file_, "RETRY", "4", 0), ozmStFAILURE);
  // One byte more than the longest value leaves room for the terminator. The 600 characters stored
  // further down come back cut to 512.
  char buffer[OZM_PROP_VALUE_MAX + 1];
  EXPECT_EQ(ozmGetProp(file_, "RETRY", buffer), 0);
  EXPECT_STREQ(buffer, "3");
  // A null value does not delete the property: it is still found, with a null value, so callers
  // must check the value as well as the record.
  EXPECT_EQ(ozmSetProp(file_, "RETRY", nullptr, 1), 0);
  ASSERT_NE(ozmFindProp(file_, "RETRY"), nullptr);
  EXPECT_EQ(ozmFindProp(file_, "RETRY")->value, nullptr);
  EXPECT_EQ(ozmGetProp(file_, "retry", buffer), ozmStFAILURE);  // exact names
  EXPECT_EQ(ozmReplaceProp(file_, "RETRY", "5"), 0);
  ozmSetProp(file_, "B", std::string(600, 'x').c_str(), 0);
  EXPECT_EQ(ozmGetProp(file_, "B", buffer), 0);
  EXPECT_EQ(std::string(buffer).size(), 512u);
  // Replacing the value of RETRY kept its place ahead of B. The std::string makes this a
  // comparison of texts, not of pointers.
  EXPECT_EQ(ozmNextProp(file_, ozmFirstProp(file_))->name, std::string("B"));
  EXPECT_EQ(ozmDeleteProp(file_, "RETRY"), 0);
  EXPECT_EQ(ozmDeleteProp(file_, "RETRY"), ozmStFAILURE);

  // Records without a property list are answered, never read.
  int st = 0;
  // Three inputs follow: a real record of a type without properties, plain stack memory and null.
  // All get the same refusal, even with overwriting asked for.
  ClassList* entry = ozmiAddClassList(&dir_->children, file_, &st);
  int local = 11;
  for (void* record : {static_cast<void*>(entry), static_cast<void*>(&local),
                       static_cast<void*>(nullptr)}) {
    EXPECT_EQ(ozmSetProp(record, "x", "y", 1), ozmStNOT_OPEN);
    EXPECT_EQ(ozmFirstProp(record), nullptr);
  }
}

TEST_F(OzmMastersTest, ClassGettersCutTextsAndRefuseOtherRecords) {
  // The 40 characters are stored whole and cut on the way out, to 35 by the getter and to 32 in
  // ozmClassInfo.
  ozmi::SetText(&file_->label, std::string(40, 'L').c_str());
  int st = -1;
  EXPECT_EQ(std::string(ozmClassGetLabel(file_, &st)), std::string(35, 'L'));
  EXPECT_EQ(st, 0);
  // A text that is not set reads as "", which leaves null to mean that the record was refused.
  EXPECT_STREQ(ozmClassGetDefName(file_, &st), "");
  // The cast only satisfies the compiler: lib_ is an object, and the getter has to notice that
  // before it uses any class field.
  EXPECT_EQ(ozmClassGetName(reinterpret_cast<ClassTable*>(lib_), &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
  // A new class also holds -1 here, so the value alone does not tell a refused record from a class
  // without a limit.
  EXPECT_EQ(ozmClassGetMaxNameLen(nullptr, &st), -1);
  EXPECT_EQ(ozmClassGetPhysType(file_, &st), ozmPhysTypeFILE);

  ASSERT_NE(ozmGetClassInfo("file"), nullptr);
  EXPECT_STREQ(ozmClassInfo.name, "FILE");
  EXPECT_EQ(std::string(ozmClassInfo.label), std::string(32, 'L'));
  EXPECT_EQ(ozmGetClassInfo("nothing"), nullptr);

  ozmiObject* obj = Child(lib_, file_, "a");
  // The object must be an instance of the very class it is set on; obj belongs to file_, so dir_
  // refuses it. A record that is no object gets the other code.
  EXPECT_EQ(ozmClassSetObj(dir_, obj), ozmStBAD_CLASS);
  EXPECT_EQ(ozmClassSetObj(file_, reinterpret_cast<ozmiObject*>(dir_)), ozmStFAILURE);
  EXPECT_EQ(ozmClassSetObj(file_, obj), 0);
  EXPECT_EQ(ozmClassGetObj(file_), obj);
  ozmiFreeObj(obj);  // the class forgets a released instance
  EXPECT_EQ(ozmClassGetObj(file_), nullptr);
}

TEST_F(OzmMastersTest, UsersAreValidatedAndGiveTheMasterItsIdentity) {
  const struct {
    int facId;
    const char* version;
    int want;
  } cases[] = {
      {-1, "5.31", ozmStINIT},     {4, nullptr, ozmStINIT},
      {4, "", ozmStINIT},          {4, "1234567890123", ozmStINIT},
      {4, "123456789012", 0},      {4, "123456789012", ozmStALREADY_EXISTS},
      {4, "5.31", 0},
  };
  // The rows build on each other in one master. Thirteen characters are too long for a version and
  // twelve fit; the sixth row is a duplicate only because the fifth was accepted.
  for (const auto& c : cases) EXPECT_EQ(ozmiNewUserInfo(master_, c.facId, c.version, "p"), c.want);
  EXPECT_EQ(ozmMasterGetFacId(master_), 4);
  // The first accepted user sets the identity; adding "5.31" afterwards does not change it.
  EXPECT_STREQ(ozmMasterGetFacVer(master_), "123456789012");
  EXPECT_STREQ(ozmMasterGetUserId(master_), ozmUserIdText());
  EXPECT_EQ(ozmMasterGetHostId(master_), 44442222);
  EXPECT_EQ(ozmMasterGetPid(nullptr), -1);

  // The version is a pattern. Two users exist at this point, so "5.*" is not alone until the one
  // matching "1*" has been removed.
  EXPECT_EQ(ozmiUserInfoIsOnly(master_, 4, "5.*"), 0);
  EXPECT_EQ(ozmiRemoveUserInfo(master_, 4, "1*"), 0);
  EXPECT_EQ(ozmiUserInfoIsOnly(master_, 4, "5.*"), 1);
  EXPECT_EQ(ozmiRemoveUserInfo(master_, 7, "*"), ozmStFAILURE);
  // When removing, -1 stands for any id and takes the remaining user of id 4, although the same
  // value is refused when adding.
  EXPECT_EQ(ozmiRemoveUserInfo(master_, -1, "*"), 0);
  EXPECT_EQ(master_->users, nullptr);
}

TEST_F(OzmMastersTest, ReleasingMastersMovesTheCurrentOneBack) {
  int st = 0;
  MasterTable* second = ozmiNewMaster("second", &st);
  MasterTable* third = ozmiNewMaster("third", &st);
  ASSERT_EQ(ozmSetCurMaster("third"), 0);
  ozmiFreeMaster(third);
  EXPECT_EQ(ozmiGlobals.curMaster, second);
  EXPECT_EQ(ozmSetCurMaster("third"), ozmStFAILURE);
  ozmiFreeMaster(master_);  // the main master: the storage manager is down
  EXPECT_EQ(ozmiGlobals.mainMaster, nullptr);
  EXPECT_EQ(ozmiGlobals.classWild, nullptr);
  // The second master has not been released, but its handle no longer passes once the main master
  // is gone.
  EXPECT_EQ(ozmiCheckHandle(second, ozmiTypeMASTER), ozmStINIT);
}

// No fixture is used, so the count of live records at the end covers this master alone. The failed
// bind frees its argument, which must not be used or freed afterwards.
TEST(OzmMasters, BindingWithoutSystemDatabaseReleasesTheMaster) {
  int st = 0;
  MasterTable* master = ozmiNewMaster("bare", &st);
  EXPECT_EQ(ozmiBindSystemClasses(master), nullptr);
  EXPECT_EQ(ozmiFindMaster("bare"), nullptr);
  EXPECT_EQ(ozmiLiveRecords(), 0);
}

namespace {

std::string g_calls;

// Appends "name:argument " for each call, such as "top:7 ", with "-" for a missing object or name.
// Returning 0 accepts, so the run goes on to the next procedure.
int RecordVisit(ozmiObject* obj, int32_t arg) {
  g_calls += (obj && obj->name ? obj->name : "-") + std::string(":") + std::to_string(arg) + " ";
  return 0;
}
// Returns the argument it was registered with, so a test picks the refusal code at registration.
int RefuseWith(ozmiObject*, int32_t arg) { return arg; }

}  // namespace

TEST_F(OzmMastersTest, ClassProceduresRunByEventAndName) {
  g_calls.clear();
  ASSERT_EQ(ozmiNewClassProc(file_, 3, "top*", RecordVisit, 7), 0);
  ASSERT_EQ(ozmiNewClassProc(file_, 3, "other", RecordVisit, 8), 0);
  ASSERT_EQ(ozmiNewClassProc(file_, 6, "top", RefuseWith, 55), 0);
  ASSERT_EQ(ozmiNewClassProc(wild_, 3, "*", RecordVisit, 9), 0);
  EXPECT_EQ(ozmiNewClassProc(nullptr, 3, "x", RecordVisit, 0), ozmStFAILURE);
  ozmiObject* f = Child(lib_, file_, "top");

  // The given name is the pattern, matched against the procedures' names.
  EXPECT_EQ(ozmiRunClassProcs(f, 3, "top*", 0), 0);
  // "top*" matches the procedure named "top*" but neither "other" nor the wild class's "*". The
  // argument 0 lets the registered 7 through.
  EXPECT_EQ(g_calls, "top:7 ");
  g_calls.clear();
  EXPECT_EQ(ozmiRunClassProcsMark(f, 3, nullptr, 4), 0);  // every name, the argument given
  // A null name selects all three procedures of event 3, two of the class and one of the wild
  // class, and the 4 replaces their own 7, 8 and 9.
  EXPECT_EQ(g_calls, "top:4 top:4 top:4 ");
  EXPECT_NE(f->flags & ozmFlagVISITED, 0u);
  // The accepted run set the mark; it is cleared here so that the next check shows a refused run
  // leaves it unset.
  f->flags &= ~ozmFlagVISITED;
  EXPECT_EQ(ozmiRunClassProcsMark(f, 6, nullptr, 0), 55);
  EXPECT_EQ(f->flags & ozmFlagVISITED, 0u);
  EXPECT_EQ(ozmiRunClassProcs(f, 99, nullptr, 0), 0);  // a class without them accepts

  g_calls.clear();
  EXPECT_EQ(ozmiRunWildProc(3, "*", 0), ozmStFAILURE);  // it answered 0
  EXPECT_EQ(g_calls, "-:9 ");
  // No procedure at all gives the same answer as one returning 0, so the result does not tell
  // these cases apart.
  EXPECT_EQ(ozmiRunWildProc(6, nullptr, 0), ozmStFAILURE);  // none

  // The second argument is where the search resumes: null begins at the front, and a found
  // procedure continues behind it.
  ClassProc* first = ozmiFindClassProc(file_, nullptr, 3, nullptr);
  EXPECT_STREQ(first->name, "top*");
  EXPECT_STREQ(ozmiFindClassProc(file_, first, 3, nullptr)->name, "other");
  EXPECT_EQ(ozmiDeleteClassProc(file_, 3, "oth*"), 0);
  EXPECT_EQ(ozmiFindClassProc(file_, first, 3, nullptr), nullptr);
  EXPECT_EQ(ozmiDeleteClassProc(file_, 3, "oth*"), ozmStFAILURE);
}

TEST_F(OzmMastersTest, ViewsOwnTheirSearchPaths) {
  int st = 0;
  View* view = ozmiAddView(&dir_->views, "SCH", &st);
  EXPECT_EQ(ozmiAddView(&dir_->views, "SCH", &st), view);
  EXPECT_EQ(st, ozmStALREADY_EXISTS);
  ozmiAddView(&dir_->views, "sch", &st);  // the duplicate test is exact
  EXPECT_EQ(st, 0);
  // Both views match when case is ignored, and the one added first wins.
  EXPECT_EQ(ozmiFindView(dir_->views, "sch"), view);  // the look-up is not

  SrchPath* a = ozmiNewSrchPath(view, nullptr, "a", 1, 0, 0, "\\a", "ws");
  SrchPath* b = ozmiNewSrchPath(view, nullptr, "b", 2, 0, 0, "\\b", nullptr);
  EXPECT_EQ(a->openStatus, ozmStFAILURE);
  // Creating a path with its view does not link it, so the list a, b is joined by hand.
  view->srchPaths = a;
  a->next = b;
  b->prev = a;
  a->aliases[0] = kzStringDup("alias");
  EXPECT_EQ(ozmiUnlinkSrchPath(a, 0), 0);
  EXPECT_EQ(view->srchPaths, b);
  EXPECT_EQ(b->prev, nullptr);
  // Once unlinked, a is no longer reached through the view and has to be released here.
  ozmiFreeSrchPath(a);
  // b goes with the class's view.
}

TEST(OzmTexts, NullSafeComparisons) {
  const struct {
    const char *a, *b;
    int exact, nocase;
  } cases[] = {
      {nullptr, nullptr, 0, 0}, {nullptr, "a", 1, 1}, {"a", nullptr, -1, -1},
      {"abc", "abc", 0, 0},     {"ABC", "abc", -1, 0}, {"ab", "abc", -1, -1},
      {"\xe9", "z", 1, 1},  // bytes compare unsigned
  };
  // Reduces a result to -1, 0 or 1, so the table depends on the order and not on the size of the
  // difference.
  const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const auto& c : cases) {
    // Null sorts before any text. "\xe9" is 233 as an unsigned byte and follows 'z' at 122; as a
    // signed char it would be -23 and come first.
    EXPECT_EQ(sign(ozmStrCmp(c.a, c.b)), c.exact);
    EXPECT_EQ(sign(ozmStrCaseCmp(c.a, c.b)), c.nocase);
  }
  EXPECT_EQ(ozmStrLen(nullptr), 0);
  char buffer[8] = "xxxxxxx";
  EXPECT_STREQ(ozmStrCopy(buffer, nullptr), "");
  EXPECT_EQ(ozmStrCopy(nullptr, "a"), nullptr);
  // The empty copy left a terminator in the first byte and x in the next six. Three letters
  // overwrite the front, and the final byte still ends the text.
  EXPECT_STREQ(ozmStrNCopy(buffer, "abcdef", 3), "abcxxxx");  // no terminator added
}
