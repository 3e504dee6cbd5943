// Object-list files: the exact written layout, the mask and filter rules,
// the round trip of meta data, and the reader's refusals and its handling of
// files that are outside data (unknown classes, over-long texts, deep
// nesting).
#include "storage/objects/object_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/objects/object_files.h"
#include "storage/objects/object_open.h"
#include "storage/core/properties.h"
#include "storage/objects/tree_walks.h"
#include "storage/core/versions.h"
#include "storage/storage_fixture.h"

namespace {

// Writes object trees as bracketed text and reads such text back into new objects. One list object
// for meta.lst is linked under the library in set-up; the writer fills its file, and the reader
// takes it after a reopen in read mode. Texts are compared byte for byte, so spacing and numbering
// are part of what is checked. The last two tests use whole tree files, which are opened by path
// and name their master and database in the outer two levels.
class OzmListTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&dir_->parents, database_, &st);
    ozmiAddClassList(&file_->parents, dir_, &st);
    ozmiAddClassList(&dir_->children, file_, &st);
    // Directories may stand inside directories, which the indent and nesting tests need.
    ozmiAddClassList(&dir_->parents, dir_, &st);
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    list_ = ozmiNewObj(lib_, file_, "meta", "lst", 0, Engine(Temp() + "/meta.lst").c_str(), -1,
                       &st);
    ASSERT_EQ(ozmiLinkObj(list_), 0);
  }

  // Links the object but does not open it, which is why the written states read ozmStateNOTOPEN.
  // The time stamp is fixed so that the created lines can be predicted.
  ozmiObject* Obj(ozmiObject* parent, ClassTable* cls, const char* name, const char* mod,
                  const std::string& path, int32_t time = 1000) {
    int st = 0;
    ozmiObject* obj = ozmiNewObj(parent, cls, name, mod, 0, Engine(path).c_str(), -1, &st);
    EXPECT_EQ(st, 0);
    obj->timeStamp = time;
    EXPECT_EQ(ozmiLinkObj(obj), 0);
    return obj;
  }

  std::string ListText() {
    // Opened as binary so that the comparison sees the bytes as written, with no line-end
    // conversion.
    std::ifstream in(Temp() + "/meta.lst", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Writes the text as the list file and reads it under the parent.
  int Read(const std::string& text, ozmiObject* parent, const char* listName = "meta") {
    // The file is replaced first and reopened afterwards, so that reading starts at the new text
    // and in read mode, whatever an earlier write left open. The reader must return the same
    // status that it stores.
    Write(Temp() + "/meta.lst", text);
    EXPECT_EQ(ozmiReopenObj(list_, 0, ozmModeREAD), 0);
    int st = -1;
    EXPECT_EQ(ozmReadObjectList(parent, list_, listName, &st), st);
    return st;
  }

  ozmiObject* list_ = nullptr;
};

TEST_F(OzmListTest, WritesTheExactLayout) {
  // Version 2 gives a version line. The file below keeps version 0 and gets none, just as the
  // directory without a modifier gets no modifier line.
  ozmiObject* d = Obj(lib_, dir_, "d", nullptr, Temp() + "/d");
  d->version = 2;
  ozmiObject* f = Obj(d, file_, "n", "sch", Temp() + "/d/n.sch", 1000);
  // Each of these flags comes out as a property line of its own, ahead of the named properties.
  f->flags |= ozmFlagHIDDEN | ozmFlagFROZEN;
  ozmiPropSet(&f->props, "KEY", "v 1", 0);
  ASSERT_EQ(ozmWriteObjectList(list_, d, "meta", ozmListMETA | ozmListSTATE | ozmListMODE), 0);
  // Computed rather than spelled out, so that the expected text does not depend on how the time is
  // shown where the test runs.
  const std::string t = ozmTimeText(1000);
  // Each level is indented by three more spaces. Objects are numbered in the order they are met,
  // across levels, so the child of object1 is object2.
  const std::string expected =
      "(objectList  meta\n"
      "   \"5.2.0\"\n"
      "   (object object1\n"
      "      (objectClass \"DIRECTORY\")\n"
      "      (objectName \"d\")\n"
      "      (objectVersion 2)\n"
      "      (objectState ozmStateNOTOPEN ozmStateUNLOCKED)\n"
      "      (objectMode ozmModeNONE)\n"
      "      (objectPath \"" + Engine(Temp()) + "\\d\")\n"
      "      (created \"1000\" \"" + t + "\")\n"
      "      (object object2\n"
      "         (objectClass \"FILE\")\n"
      "         (objectName \"n\")\n"
      "         (objectModifier \"sch\")\n"
      "         (objectState ozmStateNOTOPEN ozmStateUNLOCKED)\n"
      "         (objectMode ozmModeNONE)\n"
      "         (objectPath \"" + Engine(Temp()) + "\\d\\n.sch\")\n"
      "         (created \"1000\" \"" + t + "\")\n"
      "         (property ozmFlagHIDDEN)\n"
      "         (property ozmFlagFROZEN)\n"
      "         (property KEY \"v 1\")\n"
      "      )\n"
      "   )\n"
      ")\n";
  EXPECT_EQ(ListText(), expected);
}

TEST_F(OzmListTest, IndentStopsAtSixtyNineSpaces) {
  ozmiObject* top = Obj(lib_, dir_, "d0", nullptr, Temp() + "/d0");
  ozmiObject* cur = top;
  // Makes a chain of 25 directories, d0 to d24, each inside the one before.
  for (int i = 1; i < 25; ++i) cur = Obj(cur, dir_, ("d" + std::to_string(i)).c_str(), nullptr, "x");
  // With no list name the header says "list".
  ASSERT_EQ(ozmWriteObjectList(list_, top, nullptr, ozmListCHILDREN | ozmListHEADER), 0);
  const std::string text = ListText();
  // rfind with position 0 can match at the start alone, so this checks what the text begins with.
  EXPECT_EQ(text.rfind("(objectList  list\n   \"5.2.0\"\n", 0), 0u);
  EXPECT_NE(text.find("\n      (object object2\n"), std::string::npos);  // depth 2: 6
  // Object n is indented by 3 * n spaces: object23 reaches 69, and object25 would need 75 but
  // stays at 69.
  EXPECT_NE(text.find("\n" + std::string(69, ' ') + "(object object25\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(70, ' ')), std::string::npos);
}

TEST_F(OzmListTest, SiblingsRelationsAndFiltersFollowTheMask) {
  ozmiObject* d = Obj(lib_, dir_, "d", nullptr, Temp() + "/d");
  Obj(d, file_, "a", "sch", "p");
  // A file like "a", so the filter lets it through and just the hidden flag can keep it out.
  ozmiObject* hidden = Obj(d, file_, "h", "sch", "p");
  hidden->flags |= ozmFlagHIDDEN;
  Obj(d, dir_, "sub", nullptr, "p");
  Relation* rel = ozmiNewRelation(file_, "uses", ozmRelTypeASSOC, ozmOrdType0TON, nullptr);
  ASSERT_NE(rel, nullptr);
  ozmiAddToClassList(rel, wild_);
  int st = 0;
  // "a" was linked first, so it is the first child; it carries the relation and is also where the
  // writing starts.
  ObjRel* inst = ozmiNewObjRel(d->firstChild, rel, &st);
  ASSERT_NE(inst, nullptr);
  ozmiObjRelAddText(inst, "FILE:x");
  // Only files pass the filter of d; the hidden one never does.
  ASSERT_EQ(ozmiNewFilter(d, file_, 5, "*", "*", -1, nullptr), 0);
  // The walk goes on from "a" over its siblings, but "h" is hidden and "sub" is no file, so one
  // object is written. There is no header because the mask does not ask for one.
  ASSERT_EQ(ozmWriteObjectList(list_, d->firstChild, "x",
                               ozmListNAME | ozmListRELATIONS | ozmListSIBLINGS), 0);
  // Depth 1; a relation ends on a line of exactly three spaces.
  EXPECT_EQ(ListText(),
            "   (object object1\n"
            "      (objectName \"a\")\n"
            "      (relation uses\n"
            "         (target \"FILE:x\")\n"
            "   )\n"
            "   )\n");
  ozmiFreeFilters(d);
}

TEST_F(OzmListTest, MetaDataRoundTripsWithVersionZero) {
  Write(Temp() + "/n.sch", "x");
  ozmiObject* d = Obj(lib_, dir_, "d", nullptr, Temp());
  ozmiObject* f = Obj(d, file_, "n", "sch", Temp() + "/n.sch", 123456);
  // The writer has a version to put in the list, but the reader is expected to give the new object
  // version 0.
  f->version = 7;
  f->flags |= ozmFlagNOLOCK | ozmiFlagNOCLOSE;
  ozmiPropSet(&f->props, "A", "1", 0);
  ozmiPropSet(&f->props, "B", "", 0);
  ASSERT_EQ(ozmWriteObjectList(list_, d, "meta", ozmListMETA), 0);
  // Kept in memory because Read writes its argument to the same file before reading it.
  const std::string text = ListText();

  ozmiObject* target = Obj(lib_, dir_, "t", nullptr, Temp() + "/t");
  // The name asked for may be a pattern and ignores case, so "ME*" accepts "meta". The copy is
  // built below target, while the original stays under the library for comparison.
  ASSERT_EQ(Read(text, target, "ME*"), 0);
  ozmiObject* d2 = target->firstChild;
  ASSERT_NE(d2, nullptr);
  EXPECT_STREQ(d2->name, "d");
  ozmiObject* f2 = d2->firstChild;
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(f2->cls, file_);
  EXPECT_STREQ(f2->name, "n");
  EXPECT_STREQ(f2->modifier, "sch");
  EXPECT_EQ(f2->version, 0);
  EXPECT_EQ(f2->timeStamp, 123456);
  EXPECT_STREQ(f2->physPath, f->physPath);
  // ozmFlagHIDDEN is in the mask but not in the expected value, so the test also fails if the
  // reader sets a flag that was not in the list.
  EXPECT_EQ(f2->flags & (ozmFlagNOLOCK | ozmiFlagNOCLOSE | ozmFlagHIDDEN),
            ozmFlagNOLOCK | ozmiFlagNOCLOSE);
  char value[OZM_PROP_VALUE_MAX + 1];
  ASSERT_EQ(ozmiPropGet(f2->props, "A", value), 0);
  EXPECT_STREQ(value, "1");
  // A property with an empty value is still found after the round trip; it is not taken for a
  // missing one.
  EXPECT_EQ(ozmiPropGet(f2->props, "B", value), 0);
}

TEST_F(OzmListTest, ReaderRefusesWhatIsNoObjectList) {
  ozmiObject* target = Obj(lib_, dir_, "t", nullptr, Temp() + "/t");
  // The first two rows show that a list without objects is valid and that the name is matched as a
  // pattern without regard to case. A wrong name has a status of its own; a text with a missing
  // part or another form is a plain failure.
  const struct {
    const char* text;
    const char* listName;
    int status;
  } cases[] = {
      {"(objectList  meta \"5.2.0\")", "meta", 0},
      {"(objectList  META \"5.2.0\")", "m?ta", 0},
      {"(objectList  other \"5.2.0\")", "meta", ozmStLIST_NAME},
      {"(objectList  meta)", "meta", ozmStFAILURE},           // no version
      {"(objectList  meta \"5.2.0\"", "meta", ozmStFAILURE},  // unterminated
      {"(viewList x)", "meta", ozmStFAILURE},
      {"", "meta", ozmStFAILURE},
      {"garbage ((((", "meta", ozmStFAILURE},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text, target, c.listName), c.status) << c.text;
  int st = 0;
  EXPECT_EQ(ozmReadObjectList(nullptr, list_, "meta", &st), ozmStFAILURE);
  EXPECT_EQ(ozmReadObjectList(target, nullptr, "meta", &st), ozmStFAILURE);
}

TEST_F(OzmListTest, ReaderSkipsFormsItCannotTrust) {
  ozmiObject* target = Obj(lib_, dir_, "t", nullptr, Temp() + "/t");
  // Longer than a name may be. The whole object is left out; its name is not cut to fit.
  const std::string longName(300, 'n');
  std::string deep;
  // Goes twenty levels past the limit, each level with a known class, a name and a path, so that
  // nothing but the depth can stop the reader.
  for (int i = 0; i < OZM_LIST_MAX_DEPTH + 20; ++i)
    deep += "(object o (objectClass \"DIRECTORY\") (objectName \"x\") (objectPath \"" +
            Engine(Temp()) + "\")\n";
  deep += std::string(OZM_LIST_MAX_DEPTH + 20, ')');
  // The first four objects are each dropped for one reason: an unknown class, no class, an
  // over-long name, and a database, which cannot stand under a directory. The fifth is accepted in
  // spite of its time.
  const std::string text = "(objectList  meta \"5.2.0\"\n"
                           "(object o1 (objectClass \"NOSUCH\") (objectName \"u\"))\n"
                           "(object o2 (objectName \"noclass\"))\n"
                           "(object o3 (objectClass \"FILE\") (objectName \"" + longName + "\"))\n"
                           "(object o4 (objectClass \"ozmClassDATABASE\") (objectName \"db\"))\n"
                           "(object o5 (objectClass \"FILE\") (objectName \"ok\") (objectPath \"p\")"
                           " (created \"99999999999999\") (property ozmFlagNOCLOSE) (property X))\n" +
                           deep + ")\n";
  // Dropped objects do not fail the read; the status stays 0 and later forms are still taken.
  ASSERT_EQ(Read(text, target), 0);
  int count = 0;
  for (ozmiObject* c = target->firstChild; c != nullptr; c = c->younger) ++count;
  EXPECT_EQ(count, 2);  // the file "ok" and the first level of the deep chain
  ozmiObject* ok = target->firstChild;
  EXPECT_STREQ(ok->name, "ok");
  // 99999999999999 does not fit the 32-bit stamp, whose largest value is 2147483647. The bound
  // checked is low enough for any present-day clock.
  EXPECT_GT(ok->timeStamp, 1000000000);  // an out-of-range time: the current one
  EXPECT_TRUE(ok->flags & ozmiFlagNOCLOSE);
  EXPECT_NE(ozmiPropFind(ok->props, "X"), nullptr);
  // The count covers target, "ok" and the levels of the chain that were kept. A reader without a
  // limit would exceed it by the extra levels.
  EXPECT_LE(ozmCountObjs(target), OZM_LIST_MAX_DEPTH + 3);
}

TEST_F(OzmListTest, TreeFileOpensOrAnswersFileOpenError) {
  ozmiObject* d = Obj(lib_, dir_, "d", nullptr, Temp() + "/d");
  Obj(d, file_, "n", "sch", "p");
  const std::string path = Engine(Temp() + "/tree.lst");
  ASSERT_EQ(ozmWriteObjectTreeFile(path.c_str(), d, ozmListNAME), 0);
  std::ifstream in(Temp() + "/tree.lst");
  std::stringstream text;
  text << in.rdbuf();
  // The outermost object1 is a level the writer adds itself, with no name line here, and d comes
  // second. Unlike the list form, the version stands on the header line, and object1 closes after
  // four spaces, not three.
  EXPECT_EQ(text.str(),
            "(objectList  list \"5.2.0\"\n"
            "   (object object1\n"
            "      (object object2\n"
            "         (objectName \"d\")\n"
            "         (object object3\n"
            "            (objectName \"n\")\n"
            "         )\n"
            "      )\n"
            "    )\n"
            ")\n");
  // The parent directories do not exist, so the file cannot be created.
  EXPECT_EQ(ozmWriteObjectTreeFile(Engine(Temp() + "/no/such/dir/x").c_str(), d, 0),
            ozmStFILE_OPEN);
  EXPECT_EQ(ozmWriteObjectTreeFile(path.c_str(), nullptr, 0), ozmStBAD_HANDLE);
}

TEST_F(OzmListTest, TreeFileReadsBackIntoAListOfItsDatabase) {
  // The directory and the file exist on disk, so the paths in the list lead to something real when
  // it is read back.
  std::filesystem::create_directory(Temp() + "/d");
  Write(Temp() + "/d/n.sch", "x");
  ozmiObject* d = Obj(lib_, dir_, "d", nullptr, Temp() + "/d");
  Obj(d, file_, "n", "sch", Temp() + "/d/n.sch");
  const std::string path = Engine(Temp() + "/tree.lst");
  // Starting at the library makes it the second level of the file, where the reader looks for the
  // name of the database.
  ASSERT_EQ(ozmWriteObjectTreeFile(path.c_str(), lib_,
                                   ozmListCLASS | ozmListNAME | ozmListMODIFIER | ozmListPATH),
            0);
  int st = -1;
  ozmiObject* list = ozmReadObjectListFile(path.c_str(), "l*", &st);
  ASSERT_NE(list, nullptr) << st;
  EXPECT_EQ(st, 0);
  // The list belongs to the database that was already open, found by the name in the file.
  EXPECT_EQ(list->database, libDb_);
  // The global force setting must be back at 0 after the read, or it would affect later calls.
  EXPECT_EQ(ozmiGlobals.force, 0);
  ASSERT_NE(list->firstChild, nullptr);
  // The children of the list are those of the library; the two outer levels serve to find the
  // master and database and are not built as objects.
  EXPECT_STREQ(list->firstChild->name, "d");
  ASSERT_NE(list->firstChild->firstChild, nullptr);
  EXPECT_STREQ(list->firstChild->firstChild->modifier, "sch");
  EXPECT_EQ(ozmCloseList(list), 0);

  // The outer two levels are checked in turn. A missing entry, a database entry without a name or
  // an unknown master gives ozmStINTERNAL. An unnamed master gets past that check, so the row with
  // the unknown database ends in ozmStFAILURE instead.
  const struct {
    std::string text;
    int status;
  } refused[] = {
      {"(objectList  other \"5.2.0\"\n)\n", ozmStLIST_NAME},
      {"(objectList  list \"5.2.0\"\n)\n", ozmStINTERNAL},  // no master entry
      {"(objectList  list \"5.2.0\"\n (object o1\n  (object o2)\n )\n)\n", ozmStINTERNAL},
      {"(objectList  list \"5.2.0\"\n (object o1 (objectName \"Nope\")\n"
       "  (object o2 (objectName \"Lib\")))\n)\n",
       ozmStINTERNAL},  // no such master
      {"(objectList  list \"5.2.0\"\n (object o1\n  (object o2 (objectName \"Nope\")))\n)\n",
       ozmStFAILURE},  // no such database
      {"(objectList", ozmStFAILURE},
  };
  for (const auto& r : refused) {
    // Each row replaces the tree file written above, so the path stays the same and only the
    // content differs.
    Write(Temp() + "/tree.lst", r.text);
    EXPECT_EQ(ozmReadObjectListFile(path.c_str(), "list", &st), nullptr) << r.text;
    EXPECT_EQ(st, r.status) << r.text;
  }
  EXPECT_EQ(ozmReadObjectListFile(Engine(Temp() + "/none.lst").c_str(), "*", &st), nullptr);
  EXPECT_EQ(st, ozmStFILE_OPEN);
  // After all these refusals, the unknown master included, the current master is still the
  // fixture's.
  EXPECT_EQ(ozmiGlobals.curMaster, master_);
}

}  // namespace
