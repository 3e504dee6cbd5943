// Handle checks: answered from the registry of live records, never by reading
// the pointer (AddressSanitizer would report a read of a released record).
#include <gtest/gtest.h>

#include "storage/core/properties.h"
#include "storage/storage_fixture.h"

// Checks how ozmiCheckHandle and ozmiIsType judge pointers. The first test runs without the
// fixture, so the library is not started: ozmiCheckHandle then answers ozmStINIT even for a live
// master and for null, while ozmiIsType still knows the record. The other tests take started
// records such as lib_, file_, dir_ and master_ from StorageTest and compare answers by public
// type code, by internal kind and under ozmiTypeANY.
TEST(OzmHandles, BeforeStartUpEveryCheckAnswersInitialisation) {
  int st = 0;
  MasterTable* master = ozmiNewMaster("M", &st);
  EXPECT_EQ(ozmiCheckHandle(master, ozmiTypeMASTER), ozmStINIT);
  EXPECT_EQ(ozmiCheckHandle(nullptr, ozmiTypeANY), ozmStINIT);
  EXPECT_EQ(ozmiIsType(master, ozmiTypeMASTER), 1);  // no initialisation test
  ozmiFreeMaster(master);
  EXPECT_EQ(ozmiLiveRecords(), 0);
}

using OzmHandlesTest = StorageTest;

TEST_F(OzmHandlesTest, NullForeignWrongKindAndReleasedAreInvalid) {
  int local = 4;  // a foreign pointer whose first word looks like an object's code
  ozmiObject* released = Child(lib_, file_, "gone");
  // The release has to succeed first, for the three rows with this pointer expect ozmStBAD_HANDLE
  // for its old type, for ANY and even for ozmiTypeFREED.
  ASSERT_EQ(ozmiFreeObj(released), 0);

  // A live record fails too when its kind is not the one asked for, as file_ does against
  // ozmiTypeOBJECT. An address 8 bytes into lib_ fails as well, so a handle must be the exact
  // start of a record.
  const struct {
    const void* record;
    int type;
    int want;
  } cases[] = {
      {lib_, ozmiTypeOBJECT, ozmStSUCCESS},
      {lib_, ozmiTypeANY, ozmStSUCCESS},
      {nullptr, ozmiTypeOBJECT, ozmStBAD_HANDLE},
      {&local, ozmiTypeOBJECT, ozmStBAD_HANDLE},
      {&local, ozmiTypeANY, ozmStBAD_HANDLE},
      {file_, ozmiTypeOBJECT, ozmStBAD_HANDLE},
      {master_, ozmiTypeCLASS, ozmStBAD_HANDLE},
      {released, ozmiTypeOBJECT, ozmStBAD_HANDLE},
      {released, ozmiTypeANY, ozmStBAD_HANDLE},
      {released, ozmiTypeFREED, ozmStBAD_HANDLE},
      {reinterpret_cast<const char*>(lib_) + 8, ozmiTypeOBJECT, ozmStBAD_HANDLE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ozmiCheckHandle(c.record, c.type), c.want) << c.record << " type " << c.type;
}

TEST_F(OzmHandlesTest, SearchPathsAndRelationInstancesShareCodeEight) {
  int st = 0;
  View* view = ozmiAddView(&dir_->views, "V", &st);
  SrchPath* path = ozmiNewSrchPath(view, nullptr, "lib", 0, 0, 0, "\\x", nullptr);
  Relation* relation = ozmiNewRelation(dir_, "rel", ozmRelTypeASSOC, ozmOrdType0TON, &st);
  ozmiObject* obj = Child(lib_, dir_, "d");
  ObjRel* instance = ozmiNewObjRel(obj, relation, &st);
  ASSERT_EQ(st, 0);

  EXPECT_EQ(ozmiIsType(path, ozmiTypeSRCHPATH), 1);
  EXPECT_EQ(ozmiIsType(instance, ozmiTypeOBJREL), 1);
  EXPECT_EQ(path->type, 8);
  EXPECT_EQ(instance->type, 8);
  // Inside they stay apart: a search path is no relation instance.
  EXPECT_EQ(ozmiKindOf(path), ozmiKindSRCHPATH);
  EXPECT_EQ(ozmiKindOf(instance), ozmiKindOBJREL);
  // The casts push each record into the other's routine. Code 8 fits both, so only the internal
  // kind lets the routines refuse with ozmStFAILURE.
  EXPECT_EQ(ozmiObjRelAddText(reinterpret_cast<ObjRel*>(path), "x"), ozmStFAILURE);
  EXPECT_EQ(ozmiUnlinkSrchPath(reinterpret_cast<SrchPath*>(instance), 1), ozmStFAILURE);
  ozmiFreeSrchPath(path);
}

TEST_F(OzmHandlesTest, AnyRecordTestAcceptsEveryCodedRecord) {
  int st = 0;
  // Gives master_ a property so that master_->props is a real record for the list below.
  ozmiPropSet(&master_->props, "p", "v", 0);
  ClassList* entry = ozmiAddClassList(&dir_->children, file_, &st);
  for (const void* record : {static_cast<const void*>(master_), static_cast<const void*>(libDb_),
                             static_cast<const void*>(libDb_->schema),
                             static_cast<const void*>(lib_), static_cast<const void*>(file_),
                             static_cast<const void*>(entry),
                             static_cast<const void*>(master_->props)})
    EXPECT_EQ(ozmiIsType(record, ozmiTypeANY), 1);
  // This record is live and newly made, yet ANY refuses it: ANY asks for a type code, not just for
  // a record.
  StorMgrTable* sm = ozmiNewStorMgr(master_, "sm", ozmSmNONE, &st);
  EXPECT_EQ(ozmiIsType(sm, ozmiTypeANY), 0);  // no type code
}
