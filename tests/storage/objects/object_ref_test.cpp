// Reference texts: parsing with completion, resolution into found objects or
// new records with their existence, and the open by reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storage/megafiles/megafile.h"
#include "storage/objects/object_files.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/refs.h"
#include "storage/objects/wq_api.h"
#include "storage/storage_fixture.h"

namespace fs = std::filesystem;

namespace {

class OzmRefTest : public StorageTest {
 protected:
  // Files are allowed only under directories here, not directly under the database, so a lone FILE
  // term has to be completed with a directory. Both classes take their paths from the parent,
  // which puts sub_'s files in the sub directory on disk. sub_ stays open for writing because
  // later tests create files below it.
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&dir_->parents, database_, &st);
    ozmiAddClassList(&file_->parents, dir_, &st);
    file_->relPath = ozmRelPathPARENT;
    dir_->relPath = ozmRelPathPARENT;
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    fs::create_directory(Temp() + "/sub");
    sub_ = ozmiNewObj(lib_, dir_, "sub", nullptr, 0, Engine(Temp() + "/sub").c_str(), -1, &st);
    sub_ = ozmOpenObj(sub_, ozmModeREAD_WRITE, &st);
    EXPECT_EQ(st, 0);
  }
  // Ref("a@sch") names database, directory and file in full. "@" parts the name from the modifier,
  // and a version may follow in parentheses.
  std::string Ref(const std::string& file) {
    return "ozmClassDATABASE:Lib\\DIRECTORY:sub\\FILE:" + file;
  }
  ozmiObject* sub_ = nullptr;
};

TEST_F(OzmRefTest, ParsesAndCompletesReferences) {
  // The status tells the kinds of error apart: an unknown class gives ozmStBAD_CLASS, but a known
  // class with an unknown database or master name gives ozmStBAD_REF. A text of 256 characters is
  // already too long. Parentheses must pair up, whichever one is lacking.
  const struct {
    std::string text;
    int status;
  } errors[] = {
      {"", ozmStNULL_REF},
      {std::string(256, 'a'), ozmStREF_TOO_LARGE},
      {"FILE:a@sch(1", ozmStPARENTHESES},
      {"FILE:a@sch)", ozmStPARENTHESES},
      {"NOSUCH:a", ozmStBAD_CLASS},
      {"ozmClassDATABASE:Nope\\FILE:a", ozmStBAD_REF},
      {"ozmClassMASTERDB:Nope\\FILE:a", ozmStBAD_REF},
  };
  int st = 0;
  for (const auto& e : errors) {
    EXPECT_EQ(ozmiParseRef(e.text.c_str(), &st), nullptr) << e.text;
    EXPECT_EQ(st, e.status) << e.text;
  }
  EXPECT_EQ(ozmiParseRef(nullptr, &st), nullptr);
  EXPECT_EQ(st, ozmStNULL_REF);

  // A deep class alone gets its parent terms and the database of its schema.
  Resref* ref = ozmiParseRef("FILE:a@sch(*)", &st);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->database, libDb_);
  // A star in the parentheses is stored as -1, whereas "(3)" below is stored as 3.
  EXPECT_EQ(ref->version, -1);
  EXPECT_STREQ(ref->modifier, "sch");
  ASSERT_NE(ref->first, nullptr);
  EXPECT_EQ(ref->first->cls, database_);
  EXPECT_EQ(ref->first->next->cls, dir_);
  // A term added by completion knows its class but has no name, so code that walks the terms must
  // expect null names.
  EXPECT_EQ(ref->first->next->name, nullptr);
  EXPECT_EQ(ref->last->cls, file_);
  EXPECT_STREQ(ref->last->name, "a");
  ozmiFreeResref(ref);

  // A classless term takes the class before it; "*" terms are skipped.
  ozmiAddClassList(&dir_->parents, dir_, &st);
  // "y" takes the class DIRECTORY from "x" and so becomes a directory inside a directory. That is
  // allowed only because dir_ was just made a parent of itself.
  ref = ozmiParseRef("\\ozmClassMASTERDB:ozmMasterHXLN\\ozmClassDATABASE:Lib\\DIRECTORY:x\\*\\y(3)",
                     &st);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->last->cls, dir_);
  EXPECT_STREQ(ref->last->name, "y");
  EXPECT_EQ(ref->version, 3);
  EXPECT_EQ(ref->last->prev->cls, dir_);
  ozmiFreeResref(ref);

  // Classes whose parents loop are cut off, not followed for ever.
  ClassTable* a = NewClass("LOOPA", ozmiFindSchema(master_, "LibSchema"));
  ClassTable* b = NewClass("LOOPB", ozmiFindSchema(master_, "LibSchema"));
  // Completion climbs from LOOPA to LOOPB and back without reaching a database, so the parse must
  // give up with ozmStBAD_REF.
  ozmiAddClassList(&a->parents, b, &st);
  ozmiAddClassList(&b->parents, a, &st);
  EXPECT_EQ(ozmiParseRef("LOOPA:x", &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_REF);
}

TEST_F(OzmRefTest, ResolvesToFoundObjectsOrNewRecords) {
  Write(Temp() + "/sub/a.sch", "a");
  int st = -1;
  // Mode 0 only resolves the text. The result is a record in state NEW that points to its parent
  // but is not opened, and the caller has to free it.
  ozmiObject* a = ozmOpenRef(nullptr, Ref("a@sch").c_str(), 0, &st);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(a->state, ozmStateNEW);
  EXPECT_EQ(a->parent, sub_);
  EXPECT_TRUE(a->flags & ozmFlagWQEXISTS);
  EXPECT_EQ(std::string(a->physPath), Engine(Temp() + "/sub/a.sch"));
  ozmiFreeObj(a);

  ozmiObject* missing = ozmOpenRef(nullptr, Ref("m@sch").c_str(), 0, &st);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(st, 0);
  // A missing last term is no error: status and pointer look the same as for a file that is there.
  // Only the existence flags tell the two apart.
  EXPECT_FALSE(missing->flags & ozmFlagEXISTS);
  ozmiFreeObj(missing);

  EXPECT_EQ(ozmOpenRef(nullptr, "ozmClassDATABASE:Lib\\DIRECTORY:none\\FILE:a@sch", 0, &st),
            nullptr);
  EXPECT_EQ(st, ozmStBAD_REF);  // the term before the last is not there

  // Opening by reference: 13 without create, the object with create, then 53.
  EXPECT_EQ(ozmOpenByRef(Ref("n@sch").c_str(), ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);
  EXPECT_EQ(ozmRefExists(Ref("n@sch").c_str()), 0);
  // This object stays open in the tree, so the opens after it return the same pointer with
  // ozmStALREADY_OPEN: a nonzero status together with a usable object.
  ozmiObject* n = ozmOpenByRef(Ref("n@sch").c_str(), ozmModeWRITE | ozmModeCREATE, &st);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(fs::exists(Temp() + "/sub/n.sch"));
  EXPECT_EQ(ozmOpenByRef(Ref("n@sch").c_str(), ozmModeREAD, &st), n);
  EXPECT_EQ(st, ozmStALREADY_OPEN);
  EXPECT_EQ(ozmRefExists(Ref("n@sch").c_str()), 1);
  EXPECT_EQ(ozmOpenByRefFrom(sub_, "DIRECTORY:sub\\FILE:n@sch", ozmModeREAD, &st), n);
  EXPECT_EQ(st, ozmStALREADY_OPEN);

  // Detached copies: a found object when the reference names one exactly.
  EXPECT_EQ(ozmOpenRef(nullptr, Ref("n@sch").c_str(), ozmModeKEEP_INDEX, &st), n);
  // "(*)" does not name one exact version, so even with n open the result is a separate record. It
  // has no parent and belongs to the caller.
  ozmiObject* detached = ozmOpenRef(nullptr, Ref("n@sch(*)").c_str(), ozmModeKEEP_INDEX, &st);
  ASSERT_NE(detached, nullptr);
  EXPECT_NE(detached, n);
  EXPECT_EQ(detached->parent, nullptr);
  ozmiFreeObj(detached);

  ozmiObject* temp = ozmiOpenTempRef(Ref("a@sch").c_str(), 0);
  ASSERT_NE(temp, nullptr);
  // The flag marks the record as temporary, but nothing frees it by itself here, so the test does.
  EXPECT_TRUE(temp->flags & ozmiFlagFREE_ME);
  ozmiFreeObj(temp);
}

TEST_F(OzmRefTest, PlainPathsGoThroughTheFileSystemDatabase) {
  int st = 0;
  SchemaTable* fsSchema = ozmiNewSchema(master_, "FileSystemSchema", &st);
  ozmiNewDatabase(master_, "FileSystem", &st)->schema = fsSchema;
  ozmiObject* fsRoot = Child(root_, database_, "FileSystem");
  fsRoot->state = ozmStateOPEN;
  ClassTable* fsDir = NewClass("ozmClassDIRECTORY", fsSchema);
  ClassTable* fsFile = NewClass("ozmClassFILE", fsSchema);
  fsDir->physType = ozmPhysTypeDIR;
  fsFile->physType = ozmPhysTypeFILE;
  // A plain path is already complete. With an absolute class it is taken as it stands and not
  // joined to the path of a parent.
  fsFile->relPath = ozmRelPathABSOLUTE;
  ozmiAddClassList(&fsFile->parents, database_, &st);
  ASSERT_EQ(ozmiBindFileSystem(master_), 0);

  const std::string missing = Engine(Temp() + "/nothing.txt");
  ozmiObject* obj = ozmOpenRef(nullptr, missing.c_str(), 0, &st);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(obj->cls, fsFile);
  // The whole last part of the path becomes the name, extension included; it is not split into
  // name and modifier.
  EXPECT_STREQ(obj->name, "nothing.txt");
  EXPECT_FALSE(obj->flags & ozmFlagWQEXISTS);
  ozmiFreeObj(obj);

  Write(Temp() + "/here.txt", "x");
  obj = ozmOpenRef(nullptr, Engine(Temp() + "/here.txt").c_str(), 0, &st);
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->flags & ozmFlagWQEXISTS);
  ozmiFreeObj(obj);

  Resref* ref = ozmiParseRef((Engine(Temp()) + "\\").c_str(), &st);  // a directory
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->last->cls, fsDir);
  ozmiFreeResref(ref);
  ozmiFs = {};
}

TEST_F(OzmRefTest, NothingBeforeStartUp) {
  // A null main master stands for the time before start-up. ozmOpenRef can report ozmStINIT, while
  // ozmRefExists has no status and just answers 0. The pointer must be restored before the fixture
  // cleans up.
  MasterTable* main = ozmiGlobals.mainMaster;
  ozmiGlobals.mainMaster = nullptr;
  int st = 0;
  EXPECT_EQ(ozmOpenRef(nullptr, Ref("a@sch").c_str(), 0, &st), nullptr);
  EXPECT_EQ(st, ozmStINIT);
  EXPECT_EQ(ozmRefExists(Ref("a@sch").c_str()), 0);
  ozmiGlobals.mainMaster = main;
}

TEST_F(OzmRefTest, MembersOfAMegafileAreFoundThroughItsIndex) {
  int st = 0;
  // The megafile class links both sides: it may sit in a directory and may hold files. Its default
  // name "symbols" leads to symbols.lib for the data and symbols.tbl for the index.
  ClassTable* mega = NewClass("SYMLIB", libDb_->schema);
  mega->flags |= ozmFlagMEGAFILE;
  mega->physType = ozmPhysTypeFILE;
  mega->relPath = ozmRelPathPARENT;
  ozmi::SetText(&mega->defName, "symbols");
  ozmiAddClassList(&mega->children, file_, &st);
  ozmiAddClassList(&mega->parents, dir_, &st);
  std::string record = "ABC.SCH 4";
  // Index records have a fixed length, so the text is padded with blanks. "ABC.SCH 4" says that
  // the member starts at offset 4, just after "xxxx", and it is found although the reference
  // writes abc@sch.
  record.resize(OZM_MEGA_RECORD, ' ');
  Write(Temp() + "/sub/symbols.lib", "xxxxabc-data");
  Write(Temp() + "/sub/symbols.tbl", record);
  sub_->physType = ozmPhysTypeMEGA;

  ozmiObject* member = ozmOpenRef(nullptr, Ref("abc@sch").c_str(), 0, &st);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(member->flags & ozmFlagWQEXISTS);
  EXPECT_EQ(member->physType, ozmPhysTypeMEGA);
  EXPECT_EQ(member->fileId->memberOffset, 4);
  EXPECT_EQ(std::string(member->physPath), Engine(Temp() + "/sub/symbols.lib"));
  ozmiFreeObj(member);

  // Opened as a child, it reads from its offset.
  member = ozmOpenChild(sub_, "FILE", "abc", "sch", 0, ozmModeREAD, &st);
  ASSERT_NE(member, nullptr);
  char line[16];
  EXPECT_STREQ(ozmObjGets(line, sizeof line, member), "abc-data");
  // Unlike ozmOpenRef, which hands back a record for a missing last term, opening a child that the
  // index lacks gives null.
  EXPECT_EQ(ozmOpenChild(sub_, "FILE", "nope", "sch", 0, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);
}

TEST_F(OzmRefTest, TheManagersKnowledgeGoesToTheNewRecord) {
  int st = 0;
  StorMgrTable* calvane = ozmiNewStorMgr(master_, "Calvane", ozmSmCALVANE, &st);
  libDb_->storMgr = calvane;
  // The manager is set on the database and on the file class's entry in the schema, so files in
  // this library are looked up through it.
  ozmiFindClassListEntry(libDb_->schema->classes, file_, 1)->storMgr = calvane;
  fs::create_directory(Temp() + "/sub/v.ver");
  Write(Temp() + "/sub/v.ver/C3.sch", "3");
  ozmiObject* v = ozmOpenRef(nullptr, Ref("v@sch").c_str(), 0, &st);
  ASSERT_NE(v, nullptr);
  // ozmFlagEXISTS is a mask over several existence bits. Comparing the masked value shows that the
  // manager's bit is set and the bit for a local file is not, since only v.ver holds data and
  // there is no v.sch.
  EXPECT_EQ(v->flags & ozmFlagEXISTS, ozmFlagSMEXISTS);  // no local file
  EXPECT_EQ(v->version, 0);
  ASSERT_NE(v->smData, nullptr);
  EXPECT_EQ(v->smData->smObjId, static_cast<void*>(v));  // the object is its own id
  EXPECT_GT(v->smData->smVersion, 0);
  ozmiFreeObj(v);
}

}  // namespace
