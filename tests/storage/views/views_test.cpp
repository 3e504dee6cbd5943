// Views and search paths of a project: adding entries under every flag,
// mode and duplicate rule, the search order, library look-up by name, path
// and alias, clearing and removing without dangling directories, the
// view-list text written exactly and read back, a rewrite that keeps the
// file's other views and survives a full disk, loading and re-reading a view.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "os/os.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/views/startup.h"
#include "storage/views/views.h"
#include "storage/views/views_internal.h"
#include "storage/objects/wq_api.h"
#include "storage/storage_fixture.h"

namespace fs = std::filesystem;

namespace {

// The set-up builds a class tree by hand, with a database holding a project that holds a library
// class and a view-list class. It puts three views on the project class and opens one project
// object in a temporary directory. The tests then add entries to that project through Add and look
// at the view's linked list directly or through the search calls.
class ViewTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    project_ = LibClass("ozmClassPROJECT", ozmPhysTypeDIR, ozmRelPathABSOLUTE);
    library_ = LibClass("ozmClassLIBRARY", ozmPhysTypeDIR, ozmRelPathABSOLUTE);
    list_ = LibClass("VIEWLIST", ozmPhysTypeFILE, ozmRelPathPARENT, ozmFlagNOLOCK, "views", "vls");
    sheet_ = LibClass("SHEET", 0, 0);
    Nest(project_, {library_, list_});
    Nest(database_, {project_});
    int st = 0;
    // Bare gets no class list, so it admits no class. The search-order test relies on this: an
    // entry added to Bare never turns up in the walk.
    for (const char* name : {"Main", "Other", "Bare"}) {
      View* v = ozmiAddView(&project_->views, name, &st);
      v->viewClass = library_;
      v->iniClass = list_;
      if (std::string(name) != "Bare") ozmiAddClassList(&v->classes, sheet_, &st);
    }
    OpenLibrary();
    fs::create_directories(P("proj"));
    // No directory called "missing" is made here, and the first test needs it to be absent. A
    // read-only entry for it has to fail, so adding it to this list would break that case.
    for (const char* d : {"a", "b", "c", "ro"}) fs::create_directories(P(d));
    proj_ = OpenAt(lib_, project_, "proj", E("proj"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use proj_
    // without checking it again.
    ASSERT_NE(proj_, nullptr);
  }
  // P gives the path for the standard library's streams and file calls, while E gives the same
  // path in the engine's spelling, which the ozm calls take. Mixing them up would make a test look
  // for a file under the wrong name.
  std::string P(const std::string& rel) { return Temp() + "/" + rel; }
  std::string E(const std::string& rel) { return Engine(P(rel)); }
  // Adds to proj_ with no workspace and an aux value of 0. With before left null the entry goes to
  // the end of the view, otherwise directly in front of before. The entry's own openStatus can say
  // more than st, so tests that expect trouble check both.
  SrchPath* Add(const char* view, const std::string& dir, const char* name, int type, int* st,
                SrchPath* before = nullptr, int flags = 0) {
    return ozmAddSrchPath(proj_, before, view, E(dir).c_str(), name, type, nullptr, flags, 0, st);
  }
  // Binary mode keeps line ends as they are, so written text can be compared byte for byte. A file
  // that can't be opened gives an empty string, not an error.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names of a view's entries, "-" for one without directory.
  static std::string Names(const View* v) {
    // Each entry is followed by a blank, so two entries A and B give "A B " and an empty view
    // gives "". A question mark stands for an entry that has a directory but no name.
    std::string out;
    for (const SrchPath* p = v->srchPaths; p != nullptr; p = p->next)
      out += std::string(p->dirObj == nullptr ? "-" : p->name != nullptr ? p->name : "?") + " ";
    return out;
  }

  ClassTable* project_ = nullptr;
  ClassTable* library_ = nullptr;
  ClassTable* list_ = nullptr;
  ClassTable* sheet_ = nullptr;
  ozmiObject* proj_ = nullptr;
};

TEST_F(ViewTest, AddingObeysTypesViewFlagsAndThePrimaryRule) {
  int st = -1;
  SrchPath* primary = Add("main", "a", "LibA", ozmSearchPRIMARY, &st);  // view name: any case
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(primary->dirObj->openMode & ozmModeWRITE, ozmModeWRITE);
  EXPECT_STREQ(primary->dirObj->name, "LibA");

  // The rows run in order against the same view and their entries pile up behind the primary one.
  // The call's status and the entry's openStatus are checked apart: a second primary reports
  // ozmStLIBS_NOT_OPENED from the call, while the entry that was still made carries
  // ozmStDUP_PRIMARY.
  struct Case {
    const char* dir;
    int type;
    int status;
    bool entry;
    int openStatus;  // of the entry made
  } const cases[] = {
      {"b", ozmSearchPRIMARY, ozmStLIBS_NOT_OPENED, true, ozmStDUP_PRIMARY},  // a second primary
      {"c", ozmSearchNONE, ozmStLIBS_NOT_OPENED, true, ozmStDIR_TYPE},       // type 8
      {"missing", ozmSearchREADONLY, ozmStNO_OBJECT, false, 0},              // read-only, absent
      {"ro", ozmSearchREADONLY | ozmSearchMEGAFILE, 0, true, 0},
  };
  for (const Case& c : cases) {
    SrchPath* e = Add("Main", c.dir, nullptr, c.type, &st);
    EXPECT_EQ(st, c.status) << c.dir;
    ASSERT_EQ(e != nullptr, c.entry) << c.dir;
    if (e != nullptr) {
      EXPECT_EQ(e->openStatus, c.openStatus) << c.dir;
    }
  }
  // The view now holds a, b, c and ro, since "missing" left no entry. Three steps from the primary
  // therefore reach ro; a new row that makes an entry before it would shift this.
  SrchPath* mega = primary->next->next->next;
  EXPECT_EQ(mega->dirObj->physType, ozmPhysTypeMEGA);
  EXPECT_EQ(mega->dirObj->name, nullptr);  // made without a library name
  EXPECT_EQ(mega->dirObj->openMode & ozmModeWRITE, 0u);

  EXPECT_EQ(Add("NoSuchView", "a", nullptr, 0, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_VIEW);
  EXPECT_EQ(ozmAddSrchPath(proj_, nullptr, "Main", nullptr, "x", 0, nullptr, 0, 0, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);

  View* other = ozmiViewByName(proj_, "Other");
  // Each row sets one flag alone on Other, so the refusal can come from that rule only. The first
  // row shows that type 0 counts as asking for write access. The name rule is tried with an empty
  // name on a read-only type.
  struct FlagCase {
    uint32_t flag;
    int type;
    const char* name;
  } const refused[] = {{ozmViewFlagSP_NO_WRITE, 0, "n"},
                       {ozmViewFlagSP_NO_WRITE, ozmSearchPRIMARY, "n"},
                       {ozmViewFlagSP_NO_MEGA, ozmSearchMEGAFILE | ozmSearchREADONLY, "n"},
                       {ozmViewFlagSP_NO_PRIM, ozmSearchPRIMARY, "n"},
                       {ozmViewFlagSP_NAME_REQ, ozmSearchREADONLY, ""}};
  for (const FlagCase& c : refused) {
    other->flags = c.flag;
    EXPECT_EQ(Add("Other", "b", c.name, c.type, &st), nullptr) << c.flag;
    EXPECT_EQ(st, ozmStDIR_TYPE) << c.flag;
  }
  // A refusal by a view flag leaves no entry behind, unlike the second primary above, which stays
  // in the list with an error status.
  EXPECT_EQ(other->srchPaths, nullptr);
}

TEST_F(ViewTest, TheCallersPathTextIsNeverCut) {
  char text[256];
  // The path ends in a backslash and sits in a writable buffer, so a callee that trimmed it in
  // place would be caught. The entry must hold the trimmed path while the caller's text keeps its
  // last character.
  std::snprintf(text, sizeof text, "%s\\", E("a").c_str());
  const std::string before = text;
  int st = -1;
  SrchPath* e = ozmAddSrchPath(proj_, nullptr, "Main", text, "A", 0, "ws", 3, 9, &st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(text, before);
  EXPECT_EQ(std::string(e->pathText), E("a"));
  EXPECT_STREQ(e->workspace, "ws");
  EXPECT_EQ(e->flags, 3u);
  EXPECT_EQ(e->aux, 9);
}

TEST_F(ViewTest, TheSameDirectoryTwiceInOneViewGivesAnEntryWithoutDirectory) {
  int st = -1;
  SrchPath* first = Add("Main", "a", "LibA", ozmSearchPRIMARY, &st);
  SrchPath* second = Add("Main", "a", nullptr, ozmSearchREADONLY, &st);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(st, ozmStALREADY_OPEN);
  EXPECT_EQ(second->dirObj, nullptr);
  EXPECT_EQ(second->openStatus, ozmStALREADY_OPEN);
  // The second entry has no directory and was given no name, so the alias is what the look-up
  // further down can match.
  ozmi::SetText(&second->aliases[0], "second");
  // Another view shares the directory object.
  SrchPath* shared = Add("Other", "a", nullptr, ozmSearchREADONLY, &st);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->dirObj, first->dirObj);

  // The look-up by name works on the current view; without one it returns ozmStBAD_VIEW, as the
  // look-up test shows.
  ASSERT_EQ(ozmSetCurView(proj_, "Main"), 0);
  EXPECT_EQ(ozmProjNextLibDir(proj_, nullptr, "liba", &st), first->dirObj);
  // Found through its alias, the entry has no directory to give.
  EXPECT_EQ(ozmProjNextLibDir(proj_, nullptr, "SEC*", &st), nullptr);
  // Status 0 with a null result means that an entry matched but has no directory. A pattern that
  // matches nothing gives 12 instead, so callers can tell the two apart.
  EXPECT_EQ(st, 0);
}

TEST_F(ViewTest, SearchOrderWithAndWithoutACurrentView) {
  int st = -1;
  SrchPath* a = Add("Main", "a", "A", ozmSearchPRIMARY, &st);
  SrchPath* b = Add("Main", "b", "B", 0, &st);
  SrchPath* c = Add("Other", "c", "C", 0, &st);
  SrchPath* bare = Add("Bare", "ro", "R", ozmSearchREADONLY, &st);  // admits no class
  ASSERT_NE(bare, nullptr);
  // Inserting before an entry of the view.
  SrchPath* first = Add("Main", "ro", "F", ozmSearchREADONLY, &st, a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ozmFirstSrchPath(proj_, "Main"), first);

  // No current view: every enabled view that admits the class, in order.
  std::string walk;
  for (SrchPath* p = ozmNextSrchPath(proj_, nullptr, nullptr, &st); p != nullptr;
       p = ozmNextSrchPath(proj_, p, sheet_, &st))
    walk += std::string(p->name) + " ";
  // F comes first because it was inserted before A, and C follows because Other comes after Main.
  // R is left out since Bare admits no class. When the walk runs off the end with no current view,
  // the status is ozmStFAILURE, not 0.
  EXPECT_EQ(walk, "F A B C ");
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmPrevSrchPath(proj_, c, nullptr, &st), b);  // back into the view before
  // Starting backwards from null doesn't mean starting at the last entry: it finds nothing and
  // reports failure.
  EXPECT_EQ(ozmPrevSrchPath(proj_, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);

  // Disabling takes the view name in any case. With Main out of the order, the first entry found
  // is C from Other.
  ASSERT_EQ(ozmViewEnable(proj_, "main", 0), 0);
  EXPECT_EQ(ozmNextSrchPath(proj_, nullptr, nullptr, &st), c);
  ASSERT_EQ(ozmViewEnable(proj_, "Main", 1), 0);

  // A current view: its entries only.
  ASSERT_EQ(ozmSetCurView(proj_, "Other"), 0);
  EXPECT_EQ(ozmNextSrchPath(proj_, nullptr, nullptr, &st), c);
  // With a current view the end of its list is an ordinary end, so the status is 0 in both
  // directions, where the walk over all views reported ozmStFAILURE. The backward step also stops
  // at C and doesn't cross into Main.
  EXPECT_EQ(ozmNextSrchPath(proj_, c, nullptr, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ozmPrevSrchPath(proj_, c, nullptr, &st), nullptr);
  EXPECT_EQ(st, 0);
  // Making a view current compares names exactly, although adding and enabling ignore case. The
  // failed call leaves Other as the current view.
  EXPECT_EQ(ozmSetCurView(proj_, "other"), ozmStFAILURE);  // exact names only
  EXPECT_STREQ(ozmCurViewName(proj_), "Other");

  // Moving an entry into another view, before one of its entries.
  EXPECT_EQ(ozmMoveSrchPath(proj_, c, a), 0);
  // The list was F A B; C goes in front of A, which gives F C A B. The entry is moved and not
  // copied, so Other ends up empty.
  EXPECT_EQ(Names(ozmiViewByName(proj_, "Main")), "F C A B ");
  EXPECT_EQ(ozmiViewByName(proj_, "Other")->srchPaths, nullptr);
}

TEST_F(ViewTest, FindingLibrariesByNamePathAndAlias) {
  int st = -1;
  EXPECT_EQ(ozmProjNextLibDir(proj_, nullptr, "*", &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_VIEW);
  EXPECT_EQ(ozmProjNextLibDir(lib_, nullptr, "*", &st), nullptr);  // no project
  EXPECT_EQ(st, 0);

  SrchPath* a = Add("Main", "a", "Alpha", ozmSearchPRIMARY, &st);
  SrchPath* b = Add("Main", "b", "Beta", 0, &st);
  SrchPath* c = Add("Main", "c", nullptr, ozmSearchREADONLY, &st);
  ozmi::SetText(&b->aliases[0], "first");
  ozmi::SetText(&b->aliases[1], "Shared");
  ozmi::SetText(&b->aliases[3], "hidden");  // after an empty slot: never looked at
  ASSERT_EQ(ozmSetCurView(proj_, "Main"), 0);

  // The search goes on after the entry whose directory is start, or begins at the first entry when
  // start is null. A null or empty pattern matches any entry, so "" from Alpha finds Beta. "b*"
  // from Beta has just the third entry left, which doesn't match, and gives 12. A start that is no
  // directory of the view, here the library itself, gives ozmStBAD_LIBRARY_ID.
  struct Case {
    const char* pattern;
    ozmiObject* start;
    ozmiObject* found;
    int status;
  } const cases[] = {
      {nullptr, nullptr, a->dirObj, 0},  {"", a->dirObj, b->dirObj, 0},
      {"BETA", nullptr, b->dirObj, 0},   {"shared", nullptr, b->dirObj, 0},
      {"hidden", nullptr, nullptr, 12},  {"*\\C", nullptr, c->dirObj, 0},  // by path text
      {"b*", b->dirObj, nullptr, 12},    {"*", lib_, nullptr, ozmStBAD_LIBRARY_ID},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ozmProjNextLibDir(proj_, k.start, k.pattern, &st), k.found)
        << (k.pattern ? k.pattern : "(null)");
    EXPECT_EQ(st, k.status) << (k.pattern ? k.pattern : "(null)");
  }
}

TEST_F(ViewTest, RemovingAndClearingLeaveSharedDirectoriesOpen) {
  int st = -1;
  SrchPath* mainA = Add("Main", "a", "A", ozmSearchPRIMARY, &st);
  Add("Main", "b", "B", 0, &st);
  SrchPath* dup = Add("Main", "a", nullptr, ozmSearchREADONLY, &st);  // no directory
  // This entry without directory stays in Main until the view is cleared below, so ozmClearView
  // has to cope with a null dirObj.
  ASSERT_EQ(dup->dirObj, nullptr);
  SrchPath* otherA = Add("Other", "a", nullptr, ozmSearchREADONLY, &st);
  // The directory is remembered on its own because mainA is gone after its removal, and its state
  // still has to be checked.
  ozmiObject* dirA = mainA->dirObj;
  ASSERT_EQ(otherA->dirObj, dirA);

  // The directory stays for the other view's entry.
  EXPECT_EQ(ozmRemoveSrchPath(proj_, mainA), 0);
  EXPECT_EQ(dirA->state, ozmStateOPEN);
  EXPECT_EQ(ozmClearView(proj_, "Main"), 0);
  EXPECT_EQ(ozmiViewByName(proj_, "Main")->srchPaths, nullptr);
  EXPECT_EQ(otherA->dirObj->state, ozmStateOPEN);
  EXPECT_EQ(ozmClearView(proj_, "Other"), 0);
  // The last entry that used the directory went with Other, so the project may have no child left.
  // A child still linked here would mean that a directory was missed when the views were emptied.
  EXPECT_EQ(proj_->firstChild, nullptr);  // every directory closed

  EXPECT_EQ(ozmRemoveSrchPath(proj_, nullptr), ozmStBAD_SEARCH_PATH);
  EXPECT_EQ(ozmClearView(proj_, "none"), ozmStFAILURE);
  EXPECT_EQ(ozmRemoveView(proj_, "none"), ozmStBAD_VIEW);
  // View names that differ only in case count as the same view, so MAIN collides with Main.
  EXPECT_EQ(ozmAddView(proj_, "MAIN", 0), ozmStFAILURE);
  EXPECT_EQ(ozmAddView(proj_, "New", 1), 0);
  // The last argument of 1 made the new view current. Removing that view below must also reset the
  // current view to null, or the project would keep a pointer to a view that is gone.
  EXPECT_STREQ(ozmCurViewName(proj_), "New");
  EXPECT_EQ(ozmRemoveView(proj_, "new"), 0);
  EXPECT_EQ(ozmCurView(proj_, &st), nullptr);
}

// The index beside a view's entries against a walk of the entries.
void ExpectIndexInStep(View* v) {
  const ozmiViewIndex& index = ozmiViewIndexOf(v);
  const SrchPath* last = nullptr;
  // Counts the entries per directory, leaving out those without one.
  std::map<const ozmiObject*, int> dirs;
  int primaries = 0;
  for (const SrchPath* p = v->srchPaths; p != nullptr; p = p->next) {
    last = p;
    if (p->dirObj != nullptr) ++dirs[p->dirObj];
    if (p->searchType & ozmSearchPRIMARY) ++primaries;
  }
  EXPECT_EQ(index.tail, last) << v->name;
  EXPECT_EQ(index.primaries, primaries) << v->name;
  // Copying the index into an ordered map lets the two be compared whatever order the index keeps.
  // The maps must match in size too, so a directory left behind with a count of 0 fails the test
  // as surely as a wrong count.
  const std::map<const ozmiObject*, int> indexed(index.dirs.begin(), index.dirs.end());
  EXPECT_EQ(indexed, dirs) << v->name;
}

TEST_F(ViewTest, TheEntryIndexFollowsEveryChange) {
  int st = -1;
  View* main = ozmiViewByName(proj_, "Main");
  View* other = ozmiViewByName(proj_, "Other");
  // Both views are checked after each step, because Main and Other share a directory and a change
  // to one must not disturb the other's index. The trace puts the name of the step into any
  // failure message.
  auto inStep = [&](const char* step) {
    SCOPED_TRACE(step);
    ExpectIndexInStep(main);
    ExpectIndexInStep(other);
  };
  SrchPath* a = Add("Main", "a", "A", ozmSearchPRIMARY, &st);
  SrchPath* b = Add("Main", "b", "B", 0, &st);
  SrchPath* c = Add("Main", "c", "C", 0, &st, a);  // inserted at the front
  Add("Other", "a", nullptr, ozmSearchREADONLY, &st);
  inStep("adds");
  EXPECT_EQ(Names(main), "C A B ");

  // The last entry moves away and comes back; the order follows.
  ASSERT_EQ(ozmMoveSrchPath(proj_, b, c), 0);
  inStep("move to the front");
  SrchPath* d = Add("Main", "ro", "D", ozmSearchREADONLY, &st);
  // B was the last entry before it moved to the front, so the tail had to fall back to A. D
  // landing behind A shows that appending uses the corrected tail.
  EXPECT_EQ(Names(main), "B C A D ");
  ASSERT_EQ(ozmRemoveSrchPath(proj_, d), 0);
  inStep("last removed");
  Add("Main", "ro", "D", ozmSearchREADONLY, &st);
  EXPECT_EQ(Names(main), "B C A D ");

  // The primary rule and the duplicate rule see removals and type changes.
  ASSERT_EQ(ozmRemoveSrchPath(proj_, a), 0);
  inStep("primary removed");
  // The same directory can be added as primary again only if the removal took both the primary
  // count and the directory out of the index. Otherwise the entry would be turned down as a second
  // primary or a duplicate.
  SrchPath* again = Add("Main", "a", "A", ozmSearchPRIMARY, &st);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_NE(again->dirObj, nullptr);  // the directory is no longer in the view
  // The type change below names just a directory, and this one is also used by Other, so Main is
  // made current first.
  proj_->curView = main;
  ASSERT_EQ(ozmSetDirSearchType(again->dirObj, nullptr, ozmSearchREADWRITE), 0);
  inStep("type changed");
  // Main has no primary at this point, since the entry for a was just changed to read-write, so b
  // can take the role. The order of the entries stays as it was.
  ASSERT_EQ(ozmSetDirSearchType(b->dirObj, nullptr, ozmSearchPRIMARY), 0);
  inStep("a new primary");
  EXPECT_EQ(Names(main), "B C D A ");

  ASSERT_EQ(ozmClearView(proj_, "Main"), 0);
  inStep("cleared");
  // A null prev shows that the clear reset the tail; a stale one would link the new entry to a
  // released one.
  EXPECT_EQ(Add("Main", "b", "B", 0, &st, nullptr)->prev, nullptr);
  inStep("added after the clear");
}

TEST_F(ViewTest, WriteDirAndPrimaryDir) {
  int st = -1;
  Add("Main", "ro", "R", ozmSearchREADONLY, &st);
  EXPECT_EQ(ozmViewWriteDir(proj_, "Main"), nullptr);
  EXPECT_EQ(ozmViewPrimaryDir(proj_, "Main"), nullptr);
  SrchPath* rw = Add("Main", "b", "B", 0, &st);
  // Without a primary, the writable entry is the write directory, even though a read-only one
  // stands before it. Once a primary exists it wins, although it was added after B.
  EXPECT_EQ(ozmViewWriteDir(proj_, "Main"), rw->dirObj);
  SrchPath* p = Add("Main", "a", "A", ozmSearchPRIMARY, &st);
  EXPECT_EQ(ozmViewWriteDir(proj_, "Main"), p->dirObj);
  EXPECT_EQ(ozmViewPrimaryDir(proj_, "Main"), p->dirObj);
}

// ---- View-list files ----

const char kWritten[] =
    "(viewList\n"
    "  (view \"Main\"    (viewFlags ozmViewFlagDISABLED)\n"
    "    (searchPathList \n"
    "      (searchPath \"A\" PRIMARY\n"
    "        (path  \"@a\")\n"
    "          (searchFlags 5)\n"
    "          (alias  \"one\")\n"
    "          (alias  \"two\")\n"
    "      )\n"
    "      (searchPath \"\" READONLY\n"
    "        (path  \"@c\")\n"
    "      )\n"
    "      (searchPath \"\" READONLY\n"
    "        (path  \"\")\n"
    "      )\n"
    "      (searchPath \"B\" READWRITE\n"
    "        (path  \"@b\")\n"
    "      )\n"
    "    )\n"
    "  )\n"
    ")\n";

// The classes of each view's list, by name.
std::string ClassNames(const View* v) {
  std::string out;
  for (const ClassList* e = v->classes; e != nullptr; e = e->next) out += std::string(e->target->name) + " ";
  return out;
}

TEST_F(ViewTest, EditingOneViewsClassesChangesNoOtherViewNorTheClass) {
  int st = 0;
  // A second object of the same project class, so that an edit made through one project can be
  // checked against the other and against the class.
  ozmiObject* other = ozmiNewObj(lib_, project_, "other", nullptr, 0, E("a").c_str(), -1, &st);
  ASSERT_EQ(ozmiLinkObj(other), 0);
  View* mine = ozmiViewByName(proj_, "Main");
  View* theirs = ozmiViewByName(other, "Main");
  View* model = ozmiFindView(project_->views, "Main");
  // Both projects start out pointing at the class's own list. The first edit has to give a view
  // its own copy; changing the list in place would show up in each view that borrows it.
  ASSERT_EQ(mine->classes, model->classes);  // borrowed until edited

  EXPECT_EQ(ozmViewAddClass(proj_, "main", "ozmClassLIBRARY"), 0);
  EXPECT_EQ(ozmViewRemoveClass(other, "Main", "SHEET"), 0);
  EXPECT_EQ(ClassNames(mine), "SHEET ozmClassLIBRARY ");
  EXPECT_EQ(ClassNames(theirs), "");
  EXPECT_EQ(ClassNames(model), "SHEET ");
  EXPECT_EQ(ClassNames(ozmiViewByName(proj_, "Other")), "SHEET ");
  // The edit is what the search order sees.
  Add("Main", "a", "LibA", ozmSearchPRIMARY, &st);
  // Main now admits the library class because of the edit above, while a class that was never
  // added still finds nothing.
  EXPECT_NE(ozmNextSrchPath(proj_, nullptr, library_, &st), nullptr);
  EXPECT_EQ(ozmNextSrchPath(proj_, nullptr, dir_, &st), nullptr);

  // A record copy of an edited view gets a list of its own: the source can
  // go first (the sanitizer sees any use of a released list).
  ozmiObject* copy = ozmiCopyObj(proj_, lib_, nullptr, "copy", nullptr,
                                ozmCopyRECORD | ozmCopyVIEWS, &st);
  ASSERT_NE(copy, nullptr);
  View* copied = ozmiViewByName(copy, "Main");
  // The copied view must not share the edited list, because that list belongs to the source
  // project and goes when it is freed.
  EXPECT_NE(copied->classes, mine->classes);
  EXPECT_EQ(ozmViewRemoveClass(copy, "Main", "ozmClassLIBRARY"), 0);
  EXPECT_EQ(ClassNames(copied), "SHEET ");
  EXPECT_EQ(ClassNames(mine), "SHEET ozmClassLIBRARY ");
  // From here on proj_ and the views reached through it are gone. The rest of the test uses the
  // copy, the second project and the class's view.
  ozmiFreeTree(proj_);
  EXPECT_EQ(ClassNames(copied), "SHEET ");

  struct Case {
    const char* view;
    const char* cls;
  } const unknown[] = {{"Nope", "SHEET"}, {"Main", "NOPE"}, {nullptr, "SHEET"}, {"Main", nullptr}};
  for (const Case& c : unknown) {
    EXPECT_EQ(ozmViewAddClass(other, c.view, c.cls), ozmStFAILURE);
    EXPECT_EQ(ozmViewRemoveClass(other, c.view, c.cls), ozmStFAILURE);
  }
  // A View is passed where a project object is expected, and the call must answer with a status
  // instead of treating it as a project.
  EXPECT_EQ(ozmViewAddClass(reinterpret_cast<ozmiObject*>(model), "Main", "SHEET"), ozmStBAD_HANDLE);
}

// Fill sets up Main so that writing it gives the text in kWritten, and Expected turns that text
// into the real paths. A change to Fill needs the matching change in kWritten.
class ViewListTest : public ViewTest {
 protected:
  // The expected text with "@" standing for the temporary directory.
  std::string Expected(const char* text) {
    std::string out = text;
    const std::string dir = E("");
    // The search goes on behind the inserted path, so an @ inside the temporary directory's own
    // name isn't replaced again and the loop ends. The inserted path ends in a separator, so "@a"
    // becomes the same text as E("a").
    for (size_t p = out.find('@'); p != std::string::npos; p = out.find('@', p + dir.size()))
      out.replace(p, 1, dir);
    return out;
  }
  void Fill() {
    int st = -1;
    SrchPath* a = Add("Main", "a", "A", ozmSearchPRIMARY, &st, nullptr, 5);
    ozmi::SetText(&a->aliases[0], "one");
    ozmi::SetText(&a->aliases[1], "two");
    // Slot 2 stays empty, and the writer stops at the first empty slot, so this alias must not
    // appear in the file.
    ozmi::SetText(&a->aliases[3], "after a hole");
    Add("Main", "c", nullptr, ozmSearchNONE, &st);             // type 8, written READONLY
    Add("Main", "a", nullptr, ozmSearchREADONLY, &st);         // no directory
    Add("Main", "b", "B", ozmSearchREADWRITE, &st);
    // This is where the viewFlags ozmViewFlagDISABLED in the expected text comes from.
    ozmViewEnable(proj_, "Main", 0);
  }
};

TEST_F(ViewListTest, TheWriterWritesExactlyTheViewListText) {
  Fill();
  const std::string target = E("out.vls");
  EXPECT_EQ(ozmWriteViewList(proj_, "Main", target.c_str()), 0);
  EXPECT_EQ(Read(P("out.vls")), Expected(kWritten));
  EXPECT_EQ(ozmWriteViewList(proj_, "nope", target.c_str()), ozmStBAD_VIEW);

  // Read back: the type-8 entry comes back read-only.
  std::vector<ozmiViewListForm> forms;
  ASSERT_TRUE(ozmiParseViewList(target.c_str(), forms));
  ASSERT_EQ(forms.size(), 1u);
  // The entry without directory is written with an empty path and counted when read back, so the
  // number and order of the entries survive the round trip.
  ASSERT_EQ(forms[0].entries.size(), 4u);
  EXPECT_EQ(forms[0].entries[1].type, ozmSearchREADONLY);
  EXPECT_EQ(forms[0].entries[0].aliases.size(), 2u);
  EXPECT_EQ(forms[0].entries[0].flags, 5);
}

TEST_F(ViewListTest, RewritingKeepsTheOtherViewsOfTheFile) {
  const std::string target = P("shared.vls");
  // The view to be rewritten stands between two others. First uses a partial path, a workspace and
  // an unquoted name, which Fill never produces, so they survive only if the writer carries over
  // what it parsed.
  Write(target,
        "(viewList\n"
        " (view \"First\" (viewFlags ozmViewFlagSP_NO_MEGA)\n"
        "  (searchPathList (searchPath \"x\" MEGAFILE (partialPath INIPATH \"x\") (alias \"ax\")"
        " (workspace ws1) (searchFlags 2))))\n"
        " (view \"Main\" (searchPathList (searchPath \"old\" READONLY (path \"old\"))))\n"
        " (view \"Last\")\n"
        ")\n");
  Fill();
  ASSERT_EQ(ozmWriteViewList(proj_, "Main", Engine(target).c_str()), 0);
  std::vector<ozmiViewListForm> forms;
  ASSERT_TRUE(ozmiParseViewList(Engine(target).c_str(), forms));
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0].name, "First");
  ASSERT_EQ(forms[0].entries.size(), 1u);
  const ozmiViewListEntry& x = forms[0].entries[0];
  EXPECT_EQ(x.pathKind, ozmiViewListEntry::kPartial);
  EXPECT_EQ(x.path, "x");
  EXPECT_EQ(x.type, ozmSearchMEGAFILE);
  EXPECT_EQ(x.workspace, "ws1");
  EXPECT_EQ(x.flags, 2);
  EXPECT_EQ(x.aliases, std::vector<std::string>{"ax"});
  EXPECT_EQ(forms[0].flagWords.size(), 1u);
  EXPECT_EQ(forms[1].name, "Main");
  // The four entries from Fill have replaced the single old one, and the view keeps its place
  // between First and Last.
  EXPECT_EQ(forms[1].entries.size(), 4u);
  EXPECT_EQ(forms[2].name, "Last");
  // Nothing is left beside the file.
  int files = 0;
  // Adds 1 for each regular file at the top level; the directories made by the set-up don't count.
  // A temporary file that was not renamed or deleted would make it 2.
  for (const auto& e : fs::directory_iterator(Temp())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

std::FILE* FullDiskForViewLists(const char* path, const char* mode) {
  // The name test matches a file written beside the target, such as one starting with "keep.vls.",
  // but not "keep.vls" itself. On Linux /dev/full can be opened but refuses data with a disk-full
  // error, which buffered output may report only on flush or close.
  if (std::strchr(mode, 'w') != nullptr && std::strstr(path, ".vls.") != nullptr)
    return std::fopen("/dev/full", mode);
  return std::fopen(path, mode);
}

TEST_F(ViewListTest, AFullDiskLeavesTheOldFileWhole) {
  const std::string target = P("keep.vls");
  const std::string old = "(viewList (view \"Main\"))\n";
  Write(target, old);
  Fill();
  os::SetStreamOpen(FullDiskForViewLists);
  const int st = ozmWriteViewList(proj_, "Main", Engine(target).c_str());
  // The hook is taken out before the checks, so other opens and later tests get the normal one
  // whatever the result.
  os::SetStreamOpen(nullptr);
  EXPECT_EQ(st, ozmStDISK_FULL);
  EXPECT_EQ(Read(target), old);
  int files = 0;
  for (const auto& e : fs::directory_iterator(Temp())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // the temporary file is gone
}

TEST_F(ViewListTest, LoadingReadsTheFirstFormOfTheViewsExactName) {
  Write(P("proj/views.vls"),
        "(viewList\n"
        " (view \"main\" (searchPathList (searchPath \"no\" PRIMARY (path \"" + E("b") + "\"))))\n"
        " (view \"Main\" (viewFlags ozmViewFlagDISABLED)\n"
        "  (searchPathList\n"
        "   (searchPath \"A\" PRIMARY (path \"" + E("a") + "\")"
        "    (alias \"1\") (alias \"2\") (alias \"3\") (alias \"4\") (alias \"5\") (alias \"6\")"
        "    (alias \"7\") (alias \"8\") (alias \"9\") (alias \"10\") (alias \"11\") (alias \"12\")"
        "    (alias \"13\") (alias \"14\") (alias \"15\") (alias \"16\") (alias \"17\"))\n"
        "   (searchPath \"R\" READONLY (partialPath INIPATH \"..\\ro\"))\n"
        "   (searchPath \"C\" READWRITE (partialPath PARENT \"..\\c\"))\n"
        "   (searchPath \"E\" READONLY (partialPath (envVar \"OZM_TEST_BASE\") \"b\"))))\n"
        " (view \"Main\" (searchPathList (searchPath \"later\" READONLY (path \"" + E("c") + "\"))))\n"
        ")\n");
  ::setenv("OZM_TEST_BASE", E("").c_str(), 1);
  // The name given finds the view in any case, but the form is chosen by the view's own spelling,
  // Main. So the first form, "main", is passed over, and the last one isn't used because an
  // earlier form already matched.
  EXPECT_EQ(ozmLoadView(proj_, "MAIN", nullptr), 0);
  ::unsetenv("OZM_TEST_BASE");
  View* main = ozmiViewByName(proj_, "Main");
  EXPECT_EQ(proj_->curView, main);
  EXPECT_EQ(Names(main), "A R C E ");
  EXPECT_TRUE(main->flags & ozmViewFlagDISABLED);
  // Loading adds entries and sets flags, yet the view must not count as modified. The write
  // without a target at the end depends on this.
  EXPECT_FALSE(main->flags & ozmViewFlagMODIFIED);
  SrchPath* a = main->srchPaths;
  // The file lists seventeen aliases for this entry. They fill the slots in file order, so slot 15
  // holds the sixteenth, and the surplus one must not make the load fail.
  EXPECT_STREQ(a->aliases[15], "16");
  // The view-list file lies in proj, so "..\ro" from INIPATH leads to ro beside it. PARENT starts
  // from the project's directory in the same way, and the last entry takes its base from the
  // environment variable.
  EXPECT_EQ(a->next->dirObj->physPath, std::string(E("ro")));
  EXPECT_EQ(a->next->next->dirObj->physPath, std::string(E("c")));
  EXPECT_EQ(a->next->next->next->dirObj->physPath, std::string(E("b")));

  // An unmodified view is written only to a target.
  const std::string before = Read(P("proj/views.vls"));
  EXPECT_EQ(ozmWriteViewList(proj_, "Main", nullptr), 0);
  // The hand-made file holds other views and its own spacing, so even a rewrite with the same
  // meaning would change the text and be noticed.
  EXPECT_EQ(Read(P("proj/views.vls")), before);
}

TEST_F(ViewListTest, LoadingStatuses) {
  EXPECT_EQ(ozmLoadView(proj_, "Main", nullptr), ozmStNO_INI);  // no file anywhere
  Write(P("proj/views.vls"), "(viewList (view \"Main\" (searchPathList "
                             "(searchPath \"R\" READONLY (path \"" + E("ro") + "\")))))\n");
  // The entry is read and opened, but a view without a primary is still reported, so a status
  // other than 0 doesn't mean that nothing was loaded.
  EXPECT_EQ(ozmLoadView(proj_, "Main", nullptr), ozmStNO_PRIMARY);
  EXPECT_EQ(ozmLoadView(proj_, "Nope", nullptr), ozmStBAD_VIEW);
  Write(P("proj/views.vls"), "(viewList (view \"Main\" (searchPathList (searchPath");
  // Removes the entry left by the load above, so the broken file is read into an empty view.
  ozmClearView(proj_, "Main");
  EXPECT_EQ(ozmLoadView(proj_, "Main", nullptr), ozmStNO_PRIMARY);  // the parse failed: 12 read
}

TEST_F(ViewListTest, ReReadingAnUnmodifiedViewKeepsTheDirectoriesThatStay) {
  const std::string file = P("proj/views.vls");
  // Builds the file with A unchanged and a second entry whose name and directory are both given by
  // the argument, so the two versions differ in that entry alone.
  auto text = [&](const char* second) {
    return "(viewList (view \"Main\" (searchPathList\n"
           " (searchPath \"A\" PRIMARY (path \"" + E("a") + "\"))\n"
           " (searchPath \"" + std::string(second) + "\" READONLY (path \"" + E(second) + "\")))))\n";
  };
  Write(file, text("b"));
  ASSERT_EQ(ozmLoadView(proj_, "Main", nullptr), 0);
  View* main = ozmiViewByName(proj_, "Main");
  ozmiObject* dirA = main->srchPaths->dirObj;
  Write(file, text("c"));
  // Two writes in quick succession can get the same time stamp. Moving it forward by 30 seconds
  // makes the file clearly newer, so the second load reads it again.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(30));
  ASSERT_EQ(ozmLoadView(proj_, "Main", nullptr), 0);
  EXPECT_EQ(Names(main), "A c ");
  // Comparing the pointers checks that the directory object was kept, which comparing names or
  // paths would not show.
  EXPECT_EQ(main->srchPaths->dirObj, dirA);  // the same object, never closed
  EXPECT_EQ(ozmiViewByName(proj_, OZM_DUMMY_VIEW), nullptr);
  EXPECT_EQ(proj_->curView, main);
  int dirs = 0;
  // The comparison adds 1 for each child of the library class and leaves out other children. The
  // result of 2 stands for a, which was kept, and c, which was opened anew.
  for (ozmiObject* c = proj_->firstChild; c != nullptr; c = c->younger) dirs += c->cls == library_;
  EXPECT_EQ(dirs, 2);  // b's directory was closed
}

}  // namespace
