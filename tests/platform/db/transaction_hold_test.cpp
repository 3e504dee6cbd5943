// What a client's transaction holds to its end: every object lock released
// inside it stays in the lock table until the commit or rollback, but for the
// locks of a part that is undone, which go at once; and only the writes it
// keeps count as its changes.
#include <string>
#include <vector>

#include "db_fixture.h"
#include "platform/db/lock_table.h"

using namespace Pellan;

class TransactionHoldTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    MakeDesign(3);
    Open(opened_);
    ListT<BlockInfo> found;
    ASSERT_TRUE(Ok(opened_.snapshot->FindBlock(found, "top", {})));
    ContainerT<IBlock const> top;
    ASSERT_TRUE(Ok(opened_.snapshot->GetBlock(top, found[0].index)));
    IteratorT<INet const> it;
    ASSERT_TRUE(Ok(top->GetIterNets(it)));
    for (; it.IsValid(); ++it) nets_.push_back(it.GetContainer());
    ASSERT_EQ(nets_.size(), 3u);
    LockInfo someone;
    someone.pid = 4242;
    ASSERT_TRUE(Ok(other_.Open(path_ + "-locks", path_, true, someone, 0)));
  }

  // Whether another client could take the net's lock (given back at once).
  bool FreeForOthers(size_t net) {
    Index index;
    EXPECT_TRUE(Ok(nets_[net]->GetIndex(index)));
    const uint64_t key = index.ToUInt64();
    std::vector<uint64_t> refused;
    EXPECT_TRUE(Ok(other_.Take(&key, 1, 0, refused)));
    if (refused.empty()) {
      EXPECT_TRUE(Ok(other_.Drop(&key, 1)));
    }
    return refused.empty();
  }

  // Locks the net, renames it and gives the lock up.
  void Rename(size_t net, const std::string& label) {
    MutableContainerT<INet> locked;
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(nets_[net], locked)));
    ASSERT_TRUE(Ok(locked->SetLabel(label)));
    ASSERT_TRUE(Ok(LockerT<INet>::UnLock(locked)));
  }

  int64_t Version() {
    int64_t version = -1;
    EXPECT_TRUE(Ok(opened_.snapshot->GetContentVersion(version)));
    return version;
  }

  Opened opened_;
  std::vector<ContainerT<INet const>> nets_;
  detail::LockTable other_;
};

TEST_F(TransactionHoldTest, ReleasedLocksStayToTheEndAndAnUndonePartGivesItsOwnBackAtOnce) {
  ASSERT_TRUE(Ok(opened_.snapshot->BeginWholeTransaction()));
  Rename(0, "kept");
  EXPECT_FALSE(FreeForOthers(0));
  {
    TransactionPart part(opened_.snapshot);
    ASSERT_TRUE(Ok(part.Begun()));
    Rename(0, "again");  // held before the part: it stays
    Rename(1, "undone");
    EXPECT_FALSE(FreeForOthers(1));
    ASSERT_TRUE(Ok(part.Undo()));
  }
  EXPECT_TRUE(FreeForOthers(1));
  EXPECT_FALSE(FreeForOthers(0));
  {
    // Taken again and given up again in the transaction: still held to its end.
    MutableContainerT<INet> locked;
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(nets_[0], locked)));
    ASSERT_TRUE(Ok(LockerT<INet>::UnLock(locked)));
  }
  EXPECT_FALSE(FreeForOthers(0));
  ASSERT_TRUE(Ok(opened_.snapshot->CommitTransaction()));
  EXPECT_TRUE(FreeForOthers(0));

  // The same to a rollback.
  ASSERT_TRUE(Ok(opened_.snapshot->BeginWholeTransaction()));
  Rename(2, "rolled back");
  EXPECT_FALSE(FreeForOthers(2));
  ASSERT_TRUE(Ok(opened_.snapshot->RollbackTransaction()));
  EXPECT_TRUE(FreeForOthers(2));
}

TEST_F(TransactionHoldTest, WritesUndoneByAPartAreNoChange) {
  const int64_t before = Version();
  ASSERT_TRUE(Ok(opened_.snapshot->BeginTransaction()));
  {
    TransactionPart part(opened_.snapshot);
    Rename(1, "undone");
    ASSERT_TRUE(opened_.snapshot->IsTransactionChanged());
    ASSERT_TRUE(Ok(part.Undo()));
  }
  EXPECT_FALSE(opened_.snapshot->IsTransactionChanged());
  ASSERT_TRUE(Ok(opened_.snapshot->CommitTransaction()));
  EXPECT_EQ(Version(), before);

  ASSERT_TRUE(Ok(opened_.snapshot->BeginTransaction()));
  {
    TransactionPart undone(opened_.snapshot);
    Rename(1, "undone");
    ASSERT_TRUE(Ok(undone.Undo()));
  }
  Rename(2, "kept");
  EXPECT_TRUE(opened_.snapshot->IsTransactionChanged());
  ASSERT_TRUE(Ok(opened_.snapshot->CommitTransaction()));
  EXPECT_EQ(Version(), before + 1);
}
