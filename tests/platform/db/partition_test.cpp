// Partitions: the definitions of one library name, listed in creation order;
// a definition of another partition is not found through it.
#include "db_fixture.h"

using namespace Pellan;

class PartitionTest : public DbTest {};

TEST_F(PartitionTest, DefinitionsAreFoundThroughTheirPartitionOnly) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  MutableContainerT<IComp> and1, or1, and2;
  // The definition of parts goes in between the two of gates, so the listing of gates below has to
  // skip it, and the list of partitions has to name gates once for its two definitions.
  ASSERT_TRUE(Ok(locked->AddCompDefinition(and1, "gates", "and.1", "sym", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(or1, "parts", "or.1", "sym", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(and2, "gates", "and.2", "sym", {eCompTypeSymbol})));
  Index and1Index, or1Index;
  ASSERT_TRUE(Ok(and1->GetIndex(and1Index)));
  ASSERT_TRUE(Ok(or1->GetIndex(or1Index)));

  ListT<String> names;
  ASSERT_TRUE(Ok(snapshot->GetListPartitions(names)));
  EXPECT_EQ(names, ListT<String>({"gates", "parts"}));

  ContainerT<IPartition const> gates;
  ASSERT_TRUE(Ok(snapshot->GetPartition(gates, "gates")));
  EXPECT_TRUE(gates.IsValid());
  String name;
  Index index;
  ASSERT_TRUE(Ok(gates->GetName(name)));
  EXPECT_EQ(name, "gates");
  // The call succeeds but gives an empty index; a partition is asked for by its name.
  ASSERT_TRUE(Ok(gates->GetIndex(index)));
  EXPECT_TRUE(index.IsEmpty());
  IteratorT<IComp const> members;
  ASSERT_TRUE(Ok(gates->GetIterComps(members)));
  std::vector<String> found;
  for (; members.IsValid(); ++members) {
    ASSERT_TRUE(Ok(members->GetName(name)));
    found.push_back(name);
  }
  EXPECT_EQ(found, (std::vector<String>{"and.1", "and.2"}));

  ContainerT<IComp const> definition;
  ASSERT_TRUE(Ok(gates->GetCompDefinition(definition, and1Index)));
  // or.1 still exists at this point, so the failure is about the partition and not about a missing
  // definition. The codes differ: eCodeNoObject for an index outside the partition, eCodeNotFound
  // for an unknown partition name, where case counts.
  EXPECT_TRUE(Fails(gates->GetCompDefinition(definition, or1Index), eCategoryModel, eCodeNoObject));
  EXPECT_TRUE(Fails(snapshot->GetPartition(gates, "Gates"), eCategoryModel, eCodeNotFound));

  // A partition whose last definition goes is no longer valid.
  ContainerT<IPartition const> parts;
  // Taken while or.1 still exists, so the same handle is seen to go from valid to invalid without
  // a second lookup.
  ASSERT_TRUE(Ok(snapshot->GetPartition(parts, "parts")));
  or1.Reset();
  ASSERT_TRUE(Ok(locked->RemoveCompDefinition(or1Index)));
  EXPECT_FALSE(parts.IsValid());
}
