// Objects: creation from a class, release, relation instances, filters, flags,
// current-object marks, the flagged walk and the counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "storage/core/properties.h"
#include "storage/objects/paths.h"
#include "storage/storage_fixture.h"

using OzmObjectsTest = StorageTest;

// Rows pair a class and a name with the status that ozmiNewObj must give through st. A non-null
// object is required exactly when that status is 0, so a refused creation has to hand back null.
TEST_F(OzmObjectsTest, NewObjectsCheckTheirClass) {
  int st = 0;
  // The limit is inclusive and belongs to the class: "12345678" has 8 characters and passes,
  // "123456789" has 9 and is refused. dir_ gets no limit here, so its 24-character name passes.
  file_->maxNameLen = 8;
  const struct {
    ClassTable* cls;
    const char* name;
    int want;
  } cases[] = {
      {file_, "12345678", 0},
      {file_, "123456789", ozmStNAME_TOO_LONG},
      {file_, nullptr, 0},
      {dir_, "a-name-longer-than-eight", 0},
      {nullptr, "x", ozmStBAD_CLASS},
      {reinterpret_cast<ClassTable*>(lib_), "x", ozmStBAD_CLASS},
  };
  for (const auto& c : cases) {
    ozmiObject* obj = ozmiNewObj(lib_, c.cls, c.name, nullptr, 0, nullptr, -1, &st);
    EXPECT_EQ(st, c.want) << (c.name ? c.name : "(null)");
    EXPECT_EQ(obj != nullptr, c.want == 0);
    // Refused rows pass null here, so the loop relies on ozmiFreeObj accepting null.
    ozmiFreeObj(obj);
  }
  // The address of a plain int is passed as the parent. It must be recognised as no object and
  // answered with ozmStBAD_HANDLE.
  int local = 4;
  EXPECT_EQ(ozmiNewObj(reinterpret_cast<ozmiObject*>(&local), file_, "x", nullptr, 0, nullptr, -1,
                       &st),
            nullptr);
  EXPECT_EQ(st, ozmStBAD_HANDLE);

  file_->flags |= ozmiFlagPROTECTED;
  EXPECT_EQ(ozmiNewObj(lib_, file_, "p", nullptr, 0, nullptr, -1, &st), nullptr);
  EXPECT_EQ(st, ozmStNO_ACCESS);
  {
    // Force lasts as long as this object lives, hence the inner block. The same creation that was
    // refused with ozmStNO_ACCESS just above succeeds inside it.
    ozmiForceScope force;
    ozmiObject* obj = ozmiNewObj(lib_, file_, "p", nullptr, 0, nullptr, -1, &st);
    EXPECT_EQ(st, 0);
    ozmiFreeObj(obj);
  }
}

// The class is filled in completely before the object is made, because creation is the moment at
// which its flags, properties and views are taken over. The second half removes the object's view
// and then looks at the class again.
TEST_F(OzmObjectsTest, NewObjectCopiesWhatItsClassGives) {
  int st = 0;
  // Three flags are set on the class but only two are expected on the object: ozmFlagUPCASE stays
  // behind.
  file_->flags = ozmFlagMETADATA | ozmFlagNOLOCK | ozmFlagUPCASE;
  ozmiPropSet(&file_->props, "RETRY_COUNT", "3", 0);
  View* classView = ozmiAddView(&file_->views, "SCH", &st);
  ozmiAddClassList(&classView->classes, dir_, &st);
  classView->flags = 0x4;

  // The path text and the 7 are the values looked for below in origPath and fileId->memberOffset.
  ozmiObject* obj = ozmiNewObj(lib_, file_, "A", "1", 2, "\\x\\a.1", 7, &st);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->flags, ozmFlagMETADATA | ozmFlagNOLOCK);
  EXPECT_EQ(obj->state, ozmStateNEW);
  EXPECT_EQ(obj->openStatus, ozmStNO_OBJECT);
  EXPECT_EQ(obj->database, libDb_);
  EXPECT_STREQ(obj->origPath, "\\x\\a.1");
  ASSERT_NE(obj->fileId, nullptr);
  EXPECT_EQ(obj->fileId->memberOffset, 7);
  ASSERT_NE(ozmiPropFind(obj->props, "RETRY_COUNT"), nullptr);
  // The property is found through the object while the list heads differ, so the object does not
  // simply point at the class's list.
  EXPECT_NE(obj->props, file_->props);
  // The view was added as "SCH" and is looked up as "sch", so the search ignores case.
  View* view = ozmiFindObjView(obj, "sch", &st);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->flags, 0x4u);
  EXPECT_EQ(view->classes, classView->classes);  // borrowed

  // The view's class list is shared with the class's view, so removing the object's view must not
  // free it. The checks on classView after this read through that pointer and would touch released
  // memory otherwise.
  EXPECT_EQ(ozmiRemoveObjView(obj, view), 0);
  EXPECT_EQ(ozmiFindObjView(obj, "SCH", &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  ASSERT_NE(classView->classes, nullptr);
  EXPECT_EQ(classView->classes->target, dir_);
  EXPECT_EQ(ozmiFreeObj(obj), 0);

  // A pseudo object has no open-file record; a database object takes its
  // database by name.
  ClassTable* pseudo = ozmiNewClass(master_, "PSEUDO", &st);
  // The type has to be set before ozmiNewObj runs, since it decides whether the new object gets a
  // fileId.
  pseudo->physType = ozmPhysTypePSEUDO;
  ozmiObject* p = ozmiNewObj(lib_, pseudo, "x", nullptr, 0, nullptr, -1, &st);
  EXPECT_EQ(p->fileId, nullptr);
  ozmiFreeObj(p);
  EXPECT_EQ(lib_->database, libDb_);
}

// Two objects are made in the same database, one from a class whose schema entry names a storage
// manager and one from a class whose entry was left alone. Only the first may get smData.
TEST_F(OzmObjectsTest, StorageManagerBindingFollowsTheSchemaEntry) {
  int st = 0;
  libDb_->storMgr = ozmiNewStorMgr(master_, "SM", ozmSmCALVANE, &st);
  ClassList* entry = ozmiFindClassListEntry(libDb_->schema->classes, file_, 1);
  // Setting storMgr on the database is not enough to bind an object. The entry for file_ is set as
  // well, while the one for dir_ is not, and that difference is what the test observes.
  entry->storMgr = libDb_->storMgr;
  ozmiObject* bound = ozmiNewObj(lib_, file_, "a", nullptr, 0, nullptr, -1, &st);
  ozmiObject* unbound = ozmiNewObj(lib_, dir_, "d", nullptr, 0, nullptr, -1, &st);
  ASSERT_NE(bound->smData, nullptr);
  EXPECT_EQ(bound->smData->policy, 0x80000u);
  EXPECT_EQ(bound->smData->smStatus, 12);
  EXPECT_EQ(unbound->smData, nullptr);
  // Creation has already attached the record, so asking for a second one is refused.
  EXPECT_EQ(ozmiNewSmData(bound), ozmStALREADY_EXISTS);
  ozmiFreeObj(bound);
  ozmiFreeObj(unbound);
}

// The reasons for refusal are tried one at a time: a child, the open state, then an open stream.
// Each is undone before the next, so that a refusal has a single cause.
TEST_F(OzmObjectsTest, ReleaseRefusesWhatIsInUseUnlessForced) {
  ozmiObject* d = Child(lib_, dir_, "d");
  ozmiObject* f = Child(d, file_, "f");
  EXPECT_EQ(ozmiFreeObj(d), ozmStFAILURE);  // has a child
  EXPECT_EQ(d->firstChild, f);
  f->state = ozmStateOPEN;
  EXPECT_EQ(ozmiFreeObj(f), ozmStFAILURE);
  // With the state back to not open, the stream in the file record is the only thing left to block
  // the release.
  f->state = ozmStateNOTOPEN;
  FILE* stream = std::tmpfile();
  f->fileId->kind = ozmFileSTREAM;
  f->fileId->handle.stream = stream;
  EXPECT_EQ(ozmiFreeObj(f), ozmStFAILURE);
  // The record gives up the stream before the test closes it, so the following release sees a
  // closed file and does not deal with the stream again.
  f->fileId->kind = ozmFileCLOSED;
  f->fileId->handle.stream = nullptr;
  std::fclose(stream);

  EXPECT_EQ(ozmiFreeObj(f), 0);
  EXPECT_EQ(d->firstChild, nullptr);
  EXPECT_EQ(ozmiFreeObj(nullptr), 0);
  EXPECT_EQ(ozmiFreeObj(f), ozmStBAD_HANDLE);  // released: answered, not read

  f = Child(d, file_, "f");
  // The parent now has two reasons to be refused, its child and its open state. Force has to
  // override both.
  d->state = ozmStateOPEN;
  {
    ozmiForceScope force;
    EXPECT_EQ(ozmiFreeObj(d), 0);  // with its child
  }
  // The child went together with its parent, so f is a stale pointer. It may be passed to
  // ozmiKindOf, but its fields must not be read.
  EXPECT_EQ(ozmiKindOf(f), ozmiKindNONE);
  EXPECT_EQ(lib_->firstChild, nullptr);
}

TEST_F(OzmObjectsTest, FreeingTheMasterClosesOpenStreams) {
  ozmiObject* f = Child(Child(lib_, dir_, "d"), file_, "f");
  f->state = ozmStateOPEN;
  f->fileId->kind = ozmFileSTREAM;
  // The record holds the only pointer to this stream, so nothing but the release of the master can
  // close it. No force scope is in effect here.
  f->fileId->handle.stream = std::tmpfile();
  ozmiFreeMaster(master_);  // AddressSanitizer reports a leaked stream
  EXPECT_EQ(ozmiFindMaster("ozmMasterHXLN"), nullptr);
}

TEST_F(OzmObjectsTest, RelationInstances) {
  int st = 0;
  // The first relation belongs to dir_, the class of d, and the second to file_. This is why the
  // second is refused for d below.
  Relation* rel = ozmiNewRelation(dir_, "contains", ozmRelTypeCOMPOSITE, ozmOrdType0TON, &st);
  Relation* foreign = ozmiNewRelation(file_, "other", ozmRelTypeASSOC, ozmOrdType1TO1, &st);
  ozmiObject* d = Child(lib_, dir_, "d");
  ozmiObject* f = Child(lib_, file_, "f", "1", 3);
  ozmiObject* g = Child(lib_, dir_, "g");

  EXPECT_EQ(ozmiNewObjRel(d, foreign, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  ObjRel* instance = ozmiNewObjRel(d, rel, &st);
  EXPECT_EQ(st, 0);
  // A repeated request returns the existing instance along with ozmStALREADY_EXISTS, so a non-null
  // result does not mean that a new instance was made.
  EXPECT_EQ(ozmiNewObjRel(d, rel, &st), instance);
  EXPECT_EQ(st, ozmStALREADY_EXISTS);

  EXPECT_EQ(ozmiObjRelAddObj(instance, f), ozmStBAD_CLASS);  // no classes listed
  ozmiAddToClassList(rel, file_);
  EXPECT_EQ(ozmiObjRelAddObj(instance, f), 0);
  // Adding the same object again answers 0 but adds no second entry: the walk below goes from f
  // straight to g.
  EXPECT_EQ(ozmiObjRelAddObj(instance, f), 0);
  EXPECT_EQ(ozmiObjRelAddObj(instance, g), ozmStBAD_CLASS);
  ozmiAddToClassList(rel, wild_);
  EXPECT_EQ(ozmiObjRelAddObj(instance, g), 0);
  // An added object can also be found by its reference text. Here name "f", modifier "1" and
  // version 3 become f@1(3).
  EXPECT_EQ(ozmiObjRelHasText(instance, "\\ozmClassMASTERDB:ozmMasterHXLN\\ozmClassDATABASE:Lib"
                                        "\\FILE:f@1(3)"),
            1);
  // This text belongs to no object. The object walk passes over it and yields f, g and then null.
  EXPECT_EQ(ozmiObjRelAddText(instance, "\\x:y"), 0);
  EXPECT_EQ(ozmiObjRelNextObj(instance, nullptr), f);
  EXPECT_EQ(ozmiObjRelNextObj(instance, f), g);
  EXPECT_EQ(ozmiObjRelNextObj(instance, g), nullptr);
  EXPECT_EQ(ozmiObjRelRemoveObj(instance, f), 0);
  EXPECT_EQ(ozmiObjRelHasObj(instance, f), 0);
  EXPECT_EQ(ozmiObjRelRemoveText(instance, "\\x:y"), 0);
  EXPECT_EQ(ozmiObjRelRemoveText(instance, "\\x:y"), ozmStFAILURE);
  EXPECT_EQ(ozmiNextObjRel(d, nullptr), instance);
}

TEST_F(OzmObjectsTest, FiltersAreCopiedAndFound) {
  ozmiObject* a = Child(lib_, dir_, "a");
  ozmiObject* b = Child(lib_, dir_, "b");
  EXPECT_EQ(ozmiNewFilter(a, file_, 5, "*.sch", "*", -1, nullptr), 0);
  EXPECT_EQ(ozmiNewFilter(a, dir_, 6, "x", nullptr, 2, nullptr), 0);
  EXPECT_EQ(ozmiNewFilter(nullptr, dir_, 6, "x", nullptr, 2, nullptr), ozmStBAD_HANDLE);
  EXPECT_EQ(ozmiCopyFilters(a, b), 0);
  EXPECT_EQ(ozmiCopyFilters(nullptr, b), ozmStBAD_SOURCE);
  EXPECT_EQ(ozmiCopyFilters(a, nullptr), ozmStBAD_DEST);
  // The class and the kind come in the opposite order to ozmiNewFilter, which takes the class
  // first.
  Filter* found = ozmiFindFilter(b, 6, dir_);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->namePattern, "x");
  // The copy keeps the order of the source: kind 5 comes first, and nothing follows kind 6.
  EXPECT_EQ(ozmiNextFilter(b, nullptr)->kind, 5);
  EXPECT_EQ(ozmiNextFilter(b, found), nullptr);
  ozmiFreeFilters(a);
  EXPECT_EQ(a->filters, nullptr);
}

TEST_F(OzmObjectsTest, SettableFlagsAndCurrentObjects) {
  ozmiObject* a = Child(lib_, file_, "a");
  ozmiObject* b = Child(lib_, file_, "b");
  ozmiObject* d = Child(lib_, dir_, "d");
  // ozmFlagMETADATA alone is refused and leaves the flags untouched. Combined with ozmFlagHIDDEN
  // it is accepted, and then both bits are stored.
  EXPECT_EQ(ozmSetObjFlag(a, ozmFlagMETADATA), ozmStFAILURE);
  EXPECT_EQ(a->flags, 0u);
  EXPECT_EQ(ozmSetObjFlag(a, ozmFlagMETADATA | ozmFlagHIDDEN), 0);
  EXPECT_EQ(a->flags, ozmFlagMETADATA | ozmFlagHIDDEN);
  EXPECT_EQ(ozmTestObjFlag(a, ozmFlagDIRTY), 0);
  // One matching bit is enough: ozmFlagHIDDEN is set and ozmFlagDIRTY is not, yet the answer is 1.
  EXPECT_EQ(ozmTestObjFlag(a, ozmFlagHIDDEN | ozmFlagDIRTY), 1);
  EXPECT_EQ(ozmTestObjFlag(nullptr, ozmFlagHIDDEN), ozmStFAILURE);
  EXPECT_EQ(ozmClearObjFlag(a, ozmFlagMETADATA | ozmFlagHIDDEN), 0);
  EXPECT_EQ(a->flags, 0u);

  // Setting b after a must take the mark from a, as both are of file_. Setting d in between shows
  // that the mark is kept per class.
  EXPECT_EQ(ozmSetCurObj(lib_, a), 0);
  EXPECT_EQ(ozmSetCurObj(lib_, d), 0);
  EXPECT_EQ(ozmSetCurObj(lib_, b), 0);
  EXPECT_EQ(ozmFindCurObj(lib_, file_), b);
  EXPECT_EQ(a->flags & ozmFlagCUROBJ, 0u);
  EXPECT_EQ(ozmFindCurObj(lib_, dir_), d);  // other classes keep theirs
  // b is a child of lib_, not of root_, so root_ cannot have it as its current object.
  EXPECT_EQ(ozmSetCurObj(root_, b), ozmStFAILURE);
  EXPECT_EQ(ozmClearCurObj(lib_, file_), 0);
  EXPECT_EQ(ozmFindCurObj(lib_, file_), nullptr);
}

TEST_F(OzmObjectsTest, FlaggedWalkClearsWhatItFinds) {
  ozmiObject* d1 = Child(lib_, dir_, "d1");
  ozmiObject* f1 = Child(d1, file_, "f1");
  ozmiObject* d2 = Child(lib_, dir_, "d2");
  ozmiObject* f2 = Child(d2, file_, "f2");
  for (ozmiObject* o : {d1, f1, d2, f2}) o->flags |= ozmFlagDIRTY;

  // The walk goes depth first with the parent before its children: d1, f1, d2. A last argument of
  // 0 leaves the flags as they are, so the second walk below can still find f1 and f2.
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, nullptr, wild_, ozmFlagDIRTY, 0), d1);
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, d1, wild_, ozmFlagDIRTY, 0), f1);
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, f1, wild_, ozmFlagDIRTY, 0), d2);
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, nullptr, file_, ozmFlagDIRTY, 1), f1);
  EXPECT_EQ(f1->flags & ozmFlagDIRTY, 0u);
  // f1 has just lost its flag but still serves as the position to continue from, so the walk goes
  // by place in the tree and not by the flag of the previous object.
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, f1, file_, ozmFlagDIRTY, 1), f2);
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, f2, file_, ozmFlagDIRTY, 1), nullptr);
  // d1 and d2 are still flagged, yet naming the start object as the previous one yields nothing.
  // Null is what begins a walk.
  EXPECT_EQ(ozmiNextFlaggedObj(lib_, lib_, wild_, ozmFlagDIRTY, 0), nullptr);
}

TEST_F(OzmObjectsTest, CountsAndOpenFiles) {
  ozmiObject* d = Child(lib_, dir_, "d");
  ozmiObject* f = Child(d, file_, "f");
  Child(d, file_, "g");
  EXPECT_EQ(ozmCountObjs(nullptr), 5);  // root, Lib, d, f, g
  // The start object counts too: d, f and g make 3.
  EXPECT_EQ(ozmCountObjs(d), 3);
  ozmi::SetText(&f->physPath, "\\data\\f");
  f->fileId->kind = ozmFileDESCRIPTOR;
  // The number 5 is only written into the record, the test opens no such descriptor. It is set
  // back to -1 further down.
  f->fileId->handle.fd = 5;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EXPECT_EQ(ozmListOpenFiles(nullptr, out), 1);
  // A memory stream sets text and size when it is flushed or closed, so it must be closed before
  // text is read. The buffer then belongs to the test, which frees it.
  std::fclose(out);
  EXPECT_STREQ(text, "File open: \\data\\f\n");
  std::free(text);
  // The kind still says descriptor, but a negative number counts as not open, so the listing
  // returns 0.
  f->fileId->handle.fd = -1;
  EXPECT_EQ(ozmListOpenFiles(d, nullptr), 0);
}

TEST_F(OzmObjectsTest, DebugWarnsOfUserDataLeftInAReleasedObject) {
  ozmiObject* f = Child(lib_, file_, "busy");
  int data = 0;
  f->userData = &data;
  // The mask is global, so it is set back to 0 right after the release to keep later tests free of
  // debug output.
  ozmDebugMask = 1;
  testing::internal::CaptureStdout();
  ozmiFreeObj(f);
  ozmDebugMask = 0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: User data field not NULL in object: busy (ozmiFreeObj)\n");
}
