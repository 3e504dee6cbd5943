/*
 * Checks the state a block keeps for itself: defaults taken from the settings, id counters, change
 * tracking, its update queue, and what survives Clear or destruction. The constructor reads the
 * settings, so they are set before a block is created. Several free functions take null to mean
 * the current block, so tests set it with q_set_block and also try the calls with none. The block
 * owns its update queue, and StoreLogQueue shows through counters when that queue is stored,
 * discarded or destroyed.
 */
#include "model/core/block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/model_fixture.h"
#include "model/nets/pin.h"
#include "runtime/kzstr.h"
#include "support/fake_update_queue.h"

using model_test::Utils;

namespace {

class Blocks : public model_test::Model {};

// A queue that records what it is told; Store throws while failing is set.
struct StoreLogQueue : test_support::QuietQueue {
  std::vector<object*> updates, removes;
  int stores = 0, discards = 0;
  bool failing = false;
  // Points to a counter in the test, because the queue's own members are gone by the time its
  // destruction is checked.
  int* destroyed = nullptr;
  void RegisterUpdate(object* o) override { updates.push_back(o); }
  void RegisterRemove(object* o) override { removes.push_back(o); }
  // Counts before throwing, so a failed attempt is included in stores. The exception is a
  // std::string, which the block has to catch and turn into a false result.
  void Store(bool transaction) override {
    EXPECT_TRUE(transaction);
    ++stores;
    if (failing) throw std::string("LOCKING_ERROR");
  }
  void Discard() override { ++discards; }
  ~StoreLogQueue() override {
    if (destroyed != nullptr) ++*destroyed;
  }
};

// Returns exactly what the body wrote to stderr, so an empty string proves that no message was
// printed.
std::string CaptureStderr(const std::function<void()>& body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(Blocks, NewSchematicAndSymbol) {
  Utils().SetIntValue("SHEETSIZE", 1);  // B: 43180000 x 27940000
  Utils().SetIntValue("BLOCKTYPE", 4);
  block sheet(KIND_SCHEMATIC);
  int32_t x1, y1, x2, y2;
  sheet.GetExtents(x1, y1, x2, y2);
  EXPECT_EQ(sheet.GetKind(), KIND_SCHEMATIC);
  EXPECT_EQ(sheet.GetSheetSize(), 1);
  // The size is divided by 25400: 43180000 / 25400 = 1700 and 27940000 / 25400 = 1100.
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({0, 0, 1700, 1100}));
  // BLOCKTYPE is 4 at this point, but a schematic ignores it; the symbol below takes it.
  EXPECT_EQ(sheet.GetBlockType(), 0);
  EXPECT_EQ(sheet.GetLastObjectId(), 0);
  EXPECT_EQ(sheet.GetLastAttributeId(), 0);
  EXPECT_EQ(sheet.GetRefCount(), 0);
  EXPECT_EQ(sheet.GetChangeCount(), 0);
  EXPECT_EQ(sheet.GetDataVersion(), 53);
  EXPECT_FALSE(sheet.isReadOnly());
  EXPECT_TRUE(sheet.GetFlag(block::kValuesOn));  // VALUESON is on by default
  EXPECT_NE(dynamic_cast<Qrl::NullUpdateQueue*>(sheet.GetUpdateQueue()), nullptr);
  EXPECT_EQ(sheet.GetSheetId(), 1);

  block symbol(KIND_SYMBOL);
  symbol.GetExtents(x1, y1, x2, y2);
  // A symbol does not follow SHEETSIZE, which is still 1: it gets size 10 and a box of 100 by 100.
  EXPECT_EQ(symbol.GetSheetSize(), 10);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({0, 0, 100, 100}));
  EXPECT_EQ(symbol.GetBlockType(), 4);

  Utils().SetIntValue("SHEETSIZE", 12);  // no such size: zero extents
  Utils().SetBoolValue("VALUESON", false);
  block odd(KIND_DOCUMENTATION);
  odd.GetExtents(x1, y1, x2, y2);
  EXPECT_EQ(x2, 0);
  EXPECT_EQ(y2, 0);
  EXPECT_FALSE(odd.GetFlag(block::kValuesOn));
}

// Ids are unsigned 32-bit counts kept in signed fields. From 0xFFFFFFFE the next id is 0xFFFFFFFF,
// read as -1, and prints the message; the one after wraps to 0 silently and counting goes on with
// 1.
TEST_F(Blocks, ObjectIdsWrapWithOneMessage) {
  block b(KIND_SCHEMATIC);
  EXPECT_EQ(q_get_next_id(static_cast<block*>(nullptr)).Value(), 0);
  b.SetLastObjectId(static_cast<int32_t>(0xFFFFFFFE));
  std::string err = CaptureStderr([&] { EXPECT_EQ(q_get_next_id(&b).Value(), -1); });
  EXPECT_EQ(err, "ERROR:  Out of ID Numbers.\n");
  err = CaptureStderr([&] { EXPECT_EQ(q_get_next_id(&b).Value(), 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(q_get_next_id(&b).Value(), 1);

  EXPECT_EQ(q_get_next_id().Value(), 0);  // no current block
  q_set_block(&b);
  EXPECT_EQ(q_get_next_id().Value(), 2);
  // Despite its name GetLastId hands out a new id, moving the counter from 2 to 3. Attribute ids
  // have a counter of their own, so the next line starts at 1.
  EXPECT_EQ(b.GetLastId().Value(), 3);
  EXPECT_EQ(b.GetLastAttrId().Value(), 1);

  b.SetLastJointId(static_cast<int32_t>(0xFFFFFFFE));
  // Null selects the current block. The result is unsigned, so the last id appears as 0xFFFFFFFF
  // here and not as -1.
  err = CaptureStderr([&] { EXPECT_EQ(q_get_next_joint_id(nullptr), 0xFFFFFFFFul); });
  EXPECT_EQ(err, "Out of joint ids\n");
  // Still 1 although the joint ids have just run out: segments are counted separately.
  EXPECT_EQ(q_get_next_segment_id(nullptr), 1ul);
  err = CaptureStderr([&] {
    b.SetLastSegmentId(static_cast<int32_t>(0xFFFFFFFE));
    q_get_next_segment_id(&b);
  });
  EXPECT_EQ(err, "Out of segment ids\n");
  q_set_block(nullptr);
  EXPECT_EQ(q_get_next_joint_id(nullptr), 0ul);
}

TEST_F(Blocks, ChangedState) {
  block b(KIND_SCHEMATIC);
  q_set_block(&b);
  EXPECT_EQ(q_data_has_changed(nullptr), 0);
  // Null again means the current block, so this raises the count of b to 1 and the next call makes
  // it 2.
  EXPECT_EQ(q_set_changed_flag(nullptr), 1);
  EXPECT_EQ(qjBlockSetChangedFlag(&b), 1);
  EXPECT_EQ(b.GetChangeCount(), 2);
  EXPECT_EQ(qjBlockGetChangeCounter(&b), 2);
  EXPECT_EQ(q_clear_changed_flag(&b), 1);
  EXPECT_EQ(b.GetChangeCount(), 0);
  EXPECT_EQ(qjBlockGetChangeCounter(&b), 2);  // never reset
  EXPECT_EQ(q_data_has_changed(&b), 0);

  // The flag was cleared above, so the next clear finds nothing to do and leaves the 3 alone,
  // though it still returns 1. A non-zero count alone is enough for the block to be reported as
  // changed.
  b.SetChangeCount(3);  // flag clear, count kept
  EXPECT_EQ(q_clear_changed_flag(&b), 1);
  EXPECT_EQ(b.GetChangeCount(), 3);
  EXPECT_EQ(q_data_has_changed(&b), 1);

  // The 9s differ from both expected results, so they show that the corners are written with a
  // current block and zeroed without one.
  int x1 = 9, y1 = 9, x2 = 9, y2 = 9;
  b.SetExtents(1, 2, 3, 4);
  q_block_mbb(&x1, &y1, &x2, &y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 2, 3, 4}));
  q_set_block(nullptr);
  q_block_mbb(&x1, &y1, &x2, &y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(q_set_changed_flag(nullptr), 0);  // no block at all
  EXPECT_EQ(qjBlockGetChangeCounter(nullptr), 0);
}

TEST_F(Blocks, UpdateQueueForwardingAndStore) {
  block b(KIND_SCHEMATIC);
  int destroyed = 0;
  auto* q = new StoreLogQueue();
  q->destroyed = &destroyed;
  b.SetUpdateQueue(q);
  // Replacing a queue destroys the old one, so setting the same pointer must be recognised;
  // otherwise the block would be left with a deleted queue.
  b.SetUpdateQueue(q);  // the same queue again: kept
  EXPECT_EQ(destroyed, 0);

  simple_object line(OBJ_LINE);
  b.RegisterUpdate(&line);
  b.RegisterRemove(&line);
  b.DiscardUpdateQueue();
  EXPECT_EQ(q->updates.size(), 1u);
  EXPECT_EQ(q->removes.size(), 1u);
  EXPECT_EQ(q->discards, 1);

  EXPECT_TRUE(b.StoreUpdateQueue());
  EXPECT_TRUE(b.IsTouched());
  b.ClearTouchedFlag();
  q->failing = true;
  // The false given here is not what reaches the queue: Store checks that its transaction argument
  // is true in this call as well. A failed store must not mark the block as touched.
  EXPECT_FALSE(b.StoreUpdateQueue(false));  // the failure is reported
  EXPECT_FALSE(b.IsTouched());
  EXPECT_EQ(q->stores, 2);

  b.SetUpdateQueue(new Qrl::NullUpdateQueue());
  // From here q points to a deleted object, so its counters are checked before the replacement.
  EXPECT_EQ(destroyed, 1);
  b.SetUpdateQueue(nullptr);  // never without a queue
  EXPECT_NE(b.GetUpdateQueue(), nullptr);
}

// Clear empties a block for reuse in place. Objects, name, revision, sheet number and id counters
// go back to their initial state, while the things others rely on stay: reference count, kept file
// word, index and queue.
TEST_F(Blocks, ClearKeepsReferencesAndQueue) {
  auto* b = new block(KIND_SCHEMATIC);
  b->SetRefCount(2);
  b->FileWords().keptWord = 42;
  b->SetNameOwned(kzStringDup("top"));
  b->SetRevisionOwned(kzStringDup("r1"));
  b->SetIndex(Pellan::Index(7));
  auto* q = new StoreLogQueue();
  b->SetUpdateQueue(q);
  b->AddObject(q_alloc_line(), false);
  b->SetLastObjectId(5);
  b->SetSheetName(Qrl::SheetName(3));
  auto* held = new block(KIND_SYMBOL);
  held->SetRefCount(2);
  // The block takes over one of the two references instead of adding a third, so Clear brings the
  // count from 2 to 1 and the test still owns the last one.
  b->SetReferencedBlock(held);
  b->Clear();
  EXPECT_EQ(b->GetReferencedBlock(), nullptr);
  EXPECT_EQ(held->GetRefCount(), 1);  // its reference was given back, not lost
  EXPECT_EQ(q_free_block(held), 2);
  EXPECT_TRUE(b->GetObjects().empty());
  EXPECT_EQ(b->GetRefCount(), 2);
  EXPECT_EQ(b->FileWords().keptWord, 42);
  EXPECT_EQ(b->GetName(), nullptr);
  EXPECT_EQ(b->GetRevision(), nullptr);
  EXPECT_EQ(b->GetLastObjectId(), 0);
  EXPECT_EQ(b->GetSheetId(), 1);
  EXPECT_EQ(b->GetIndex(), Pellan::Index(7));
  EXPECT_EQ(b->GetUpdateQueue(), q);
  // A plain delete ignores the count, which is still 2.
  delete b;
}

TEST_F(Blocks, DestroyedBlockLeavesNoPointerBehind) {
  auto* b = new block(KIND_SYMBOL);
  qjBlockAddToDTBlockList(b);
  q_set_block(b);
  q_fub_block = b;
  block* tracked = b;
  // Needed for the list search below, since tracked itself becomes null when the block is
  // destroyed.
  const block* tracked_before = b;  // compared, never read
  Qrl::Model::TrackBlockPointer(&tracked);
  delete b;  // not the way blocks end, but nothing may dangle after it
  EXPECT_EQ(q_get_block(), nullptr);
  EXPECT_EQ(q_fub_block, nullptr);
  EXPECT_EQ(tracked, nullptr);
  const LoadedBlockList& symbols = q_dtypes[KIND_SYMBOL].blocks;
  EXPECT_EQ(std::find(symbols.begin(), symbols.end(), tracked_before), symbols.end());
  // The address of a local variable was registered, so it has to be withdrawn before the test
  // returns.
  Qrl::Model::UntrackBlockPointer(&tracked);
}

TEST_F(Blocks, PinIdsAndReadOnly) {
  block b(KIND_SYMBOL);
  q_set_block(&b);
  auto* p1 = new pin();
  p1->SetId(1);
  auto* p2 = new pin();
  p2->SetId(2);
  auto* line = q_alloc_line();
  line->SetId(3);
  b.AddObject(p1, false);
  b.AddObject(p2, false);
  b.AddObject(line, false);
  EXPECT_TRUE(b.PinIDExists(2));
  EXPECT_FALSE(b.PinIDExists(3));   // not a pin
  EXPECT_FALSE(b.PinIDExists(-1));  // never matches
  // Candidates are drawn from the current block's counter, which starts at 0 because SetId does
  // not move it. 1 and 2 belong to pins; 3 is accepted although the line has it, as only pins are
  // compared.
  EXPECT_EQ(b.GetNextValidPinID().Value(), 3);  // 1 and 2 are pins
  q_set_block(nullptr);
  // The counter used is the current block's, not that of b, so with no current block the result is
  // 0 even though b exists.
  EXPECT_EQ(b.GetNextValidPinID().Value(), 0);

  b.setReadOnly(true);
  EXPECT_TRUE(b.isReadOnly());
  b.setReadOnly(false);
  EXPECT_FALSE(b.isReadOnly());
  // Copying a block onto itself is refused with false.
  EXPECT_FALSE(b.Copy(b));
  EXPECT_THROW(block::ThrowIfFailed(Pellan::Result::Failure(1, 2, "x")), Pellan::Result);
  EXPECT_NO_THROW(block::ThrowIfFailed(Pellan::Result::Success()));
}

TEST_F(Blocks, CompositeState) {
  block symbol(KIND_SYMBOL);
  // Sets the child's index and the composite type together; both are read back below.
  symbol.SetChildBlock(Pellan::Index(5), block::CT_SCHEMATIC);
  EXPECT_TRUE(symbol.IsCompositeSchematic());
  EXPECT_FALSE(symbol.IsCompositeICT());
  EXPECT_TRUE(symbol.IsComposite());
  EXPECT_EQ(symbol.GetChildBlockIndex(), Pellan::Index(5));

  block sheet(KIND_SCHEMATIC);
  // While its block type is 0, even a schematic returns the composite type it was given.
  sheet.SetCompositeType(block::CT_ICT);
  EXPECT_EQ(sheet.GetCompositeType(), block::CT_ICT);
  sheet.SetBlockType(2);  // a non-symbol with a block type
  EXPECT_EQ(sheet.GetCompositeType(), block::CT_NOT_A_SYMBOL);
  EXPECT_FALSE(sheet.IsComposite());
  EXPECT_FALSE(sheet.IsCompositeICT());

  sheet.SetNeedRefresh(true);  // only symbols and pin blocks keep it
  EXPECT_FALSE(sheet.GetNeedRefresh());
  symbol.SetNeedRefresh(true);
  EXPECT_TRUE(symbol.GetNeedRefresh());
}
