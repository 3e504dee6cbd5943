// Copies of per-occurrence attributes between hierarchy paths, the internal
// ids of sheet groups, and the database names of attribute texts.
#include "dbload/attribute_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbload/db_access.h"
#include "model/core/text.h"
#include "platform/db/db_fixture.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// top: S1 (child c1: U1 and R9 of "leaf"), S2 (child c2: u1 of "leaf") and
// S3 (child c3: U1 of "other", whose pins are B and C). "leaf" has the pins
// A, B and C.
class PathCopy : public DbTest {
 protected:
  // Every child block is wrapped in its own hierarchical definition, and that definition is what
  // gets placed in "top". Each path is then asked for by a chain of one Index, that of the
  // instance in "top", so paths_[0] leads through S1, paths_[1] through S2 and paths_[2] through
  // S3.
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    MutableContainerT<IComp> leaf, other, comp;
    MutableContainerT<IPin> pin;
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(leaf, "lib", "leaf.1", "leaf.1", {eCompTypeSymbol})));
    for (auto [name, type] : {std::pair{"A", ePinTypeIn}, {"B", ePinTypeOut}, {"C", ePinTypeIn}})
      ASSERT_TRUE(Ok(leaf->AddPin(pin, name, {type})));
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(other, "lib", "other.1", "other.1", {eCompTypeSymbol})));
    for (auto [name, type] : {std::pair{"B", ePinTypeOut}, {"C", ePinTypeIn}})
      ASSERT_TRUE(Ok(other->AddPin(pin, name, {type})));
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(locked_->AddBlock(top, "top", false)));
    const std::tuple<const char*, const char*, std::vector<std::pair<const char*, MutableContainerT<IComp>*>>>
        children[] = {{"c1", "S1", {{"U1", &leaf}, {"R9", &leaf}}},
                      {"c2", "S2", {{"u1", &leaf}}},
                      {"c3", "S3", {{"U1", &other}}}};
    for (const auto& [blockName, label, comps] : children) {
      MutableContainerT<IBlock> child;
      MutableContainerT<IComp> sub;
      ASSERT_TRUE(Ok(locked_->AddBlock(child, blockName, true)));
      ASSERT_TRUE(Ok(locked_->AddCompDefinition(sub, "lib", std::string(blockName) + ".1", "v", {eCompTypeHierarchical})));
      ASSERT_TRUE(Ok(sub->SetChildBlock(child)));
      for (const auto& [compLabel, def] : comps) {
        ASSERT_TRUE(Ok(child->AddComp(comp, *def, compLabel)));
        instances_.push_back(comp);
      }
      ASSERT_TRUE(Ok(top->AddComp(comp, sub, label)));
      // By now comp no longer holds the inner component but the instance S1, S2 or S3 just added
      // to "top", which is the Index a path needs.
      Index index;
      ASSERT_TRUE(Ok(comp->GetIndex(index)));
      chains_.push_back(index);
    }
    MutableContainerT<IConfig> config;
    ASSERT_TRUE(Ok(locked_->AddDefaultConfig(config, "top")));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(paths_[i], {chains_[i]})));
  }

  // The occurrences of a path's components, in order.
  std::vector<ContainerT<IComp const>> Comps(int path) {
    std::vector<ContainerT<IComp const>> comps;
    IteratorT<IComp const> it;
    // EXPECT is used in the helpers that return a value, because an ASSERT macro can only stand in
    // a function returning void.
    EXPECT_TRUE(Ok(paths_[path]->GetIterComps(it)));
    for (; it.IsValid(); ++it) comps.push_back(it.GetContainer());
    return comps;
  }
  static std::vector<ContainerT<IPin const>> Pins(const ContainerT<IComp const>& comp) {
    std::vector<ContainerT<IPin const>> pins;
    IteratorT<IPin const> it;
    EXPECT_TRUE(Ok(comp->GetIterPins(it)));
    for (; it.IsValid(); ++it) pins.push_back(it.GetContainer());
    return pins;
  }
  template <class T>
  static void Set(const ContainerT<T const>& object, const char* name, const char* value, EAttributeType type) {
    // The occurrences are reached through const handles, so a lock is taken to get one that can be
    // written. A failed ASSERT leaves only this helper, not the test that called it.
    MutableContainerT<T> locked;
    ASSERT_TRUE(Ok(LockerT<T>::Lock(object, locked)));
    ASSERT_TRUE(Ok(locked->SetAttribute(name, value, type)));
  }
  template <class T>
  static std::vector<std::string> Level3(const ContainerT<T const>& object) {
    // Keeps just the level 3 attributes, as "name=value" in list order, so that attributes of
    // other levels on the same object do not disturb a comparison.
    ListAttribute list;
    EXPECT_TRUE(Ok(object->GetAttributes(list)));
    std::vector<std::string> texts;
    for (const Attribute& a : list)
      if (a.type == eAttrType3) texts.push_back(a.name + "=" + a.value);
    return texts;
  }

  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<ISnapshot> locked_;
  std::vector<Index> chains_;
  // These are the instances inside the child blocks, not their occurrences below a path. An
  // attribute set here is the component's own.
  std::vector<MutableContainerT<IComp>> instances_;  // U1, R9, u1, U1
  ContainerT<IPath const> paths_[3];
};

TEST_F(PathCopy, OccurrenceAttributesFollowLabelsAndPinsIgnoringCase) {
  const auto source = Comps(0);
  ASSERT_EQ(source.size(), 2u);
  Set(source[0], "VAL", "10k", eAttrType3);
  Set(source[1], "ONLY", "R9", eAttrType3);  // no R9 in the destinations
  const auto sourcePins = Pins(source[0]);
  // The pins come in the order they were added to "leaf": 0 is A, 1 is B and 2 is C. C is left
  // without an attribute.
  Set(sourcePins[0], "PA", "1", eAttrType3);
  Set(sourcePins[1], "PB", "2", eAttrType3);
  ASSERT_TRUE(Ok(instances_[0]->SetAttribute("OWN", "x", eAttrType2)));  // an own value: not copied

  // The destination is the first argument and the source the second. U1 of S1 has to find u1 of S2
  // although the case of the labels differs.
  Q::CopyPathAttributes(paths_[1], paths_[0]);
  const auto same = Comps(1);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(Level3(same[0]), (std::vector<std::string>{"VAL=10k"}));
  const auto samePins = Pins(same[0]);
  EXPECT_EQ(Level3(samePins[0]), (std::vector<std::string>{"PA=1"}));
  EXPECT_EQ(Level3(samePins[1]), (std::vector<std::string>{"PB=2"}));
  EXPECT_TRUE(Level3(samePins[2]).empty());
  std::string own;
  // The level 2 value was set on the instance in c1, and the copy carries only level 3, so u1 must
  // not have it.
  EXPECT_FALSE(same[0]->GetAttribute("OWN", own, eAttrType2));

  // The destination lacks the first source pin (A): the walk is spent, so B
  // gets nothing either; the component's own copy still happens.
  Q::CopyPathAttributes(paths_[2], paths_[0]);
  const auto lacking = Comps(2);
  EXPECT_EQ(Level3(lacking[0]), (std::vector<std::string>{"VAL=10k"}));
  for (const auto& pin : Pins(lacking[0])) EXPECT_TRUE(Level3(pin).empty());
}

TEST_F(PathCopy, ComponentCopiesTakeLevel3OnlyAndSkipDestinationsThatCannotBeLocked) {
  const auto source = Comps(0);
  const auto destination = Comps(1);
  Set(source[0], "OCC", "o", eAttrType3);
  Q::CopyCompAttributes(destination[0], source[0]);
  EXPECT_EQ(Level3(destination[0]), (std::vector<std::string>{"OCC=o"}));

  // An empty destination handle cannot be locked: nothing happens.
  Q::CopyCompAttributes(ContainerT<IComp const>(), source[0]);
  Q::CopyPinAttributes(ContainerT<IPin const>(), Pins(source[0])[0]);
  Q::CopyPathAttributes(ContainerT<IPath const>(), paths_[0]);
  // Here the source is the empty one. The destination keeps the OCC it already got, neither
  // cleared nor doubled.
  Q::CopyPathAttributes(paths_[1], ContainerT<IPath const>());
  EXPECT_EQ(Level3(destination[0]), (std::vector<std::string>{"OCC=o"}));
}

class GroupIds : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
  }

  // Makes a block and one sheet group for each entry of ids; a null entry leaves its group without
  // an id. All the groups are named "s", so the owner set on them is what ties them to their
  // block.
  std::vector<ContainerT<IGroup const>> Sheets(const char* blockName, std::vector<const char*> ids) {
    MutableContainerT<IBlock> block;
    EXPECT_TRUE(Ok(locked_->AddBlock(block, blockName, false)));
    Index owner;
    EXPECT_TRUE(Ok(block->GetIndex(owner)));
    std::vector<ContainerT<IGroup const>> groups;
    for (const char* id : ids) {
      MutableContainerT<IGroup> g;
      EXPECT_TRUE(Ok(locked_->AddGroup(g, "s", eGroupTypeSheet)));
      EXPECT_TRUE(Ok(g->SetOwner(owner)));
      if (id != nullptr) {
        EXPECT_TRUE(Ok(g->SetAttribute("$$Internal_ID", id)));
      }
      groups.emplace_back(g);
    }
    return groups;
  }

  // A missing id reads as "-", which keeps it apart from an id that is there but empty.
  static std::string Id(const ContainerT<IGroup const>& g) {
    std::string value;
    return g->GetAttribute("$$Internal_ID", value) ? value : "-";
  }

  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<ISnapshot> locked_;
};

TEST_F(GroupIds, MissingIdsGetTheSmallestFreeNumberPerBlock) {
  const auto first = Sheets("first", {"1", nullptr, "3", "x7", nullptr});
  const auto second = Sheets("second", {nullptr});
  // Three of the six groups have no id yet, so the check has to fail before the assignment and
  // pass after it.
  EXPECT_FALSE(Q::CheckSheetGroupIds(locked_));
  ASSERT_TRUE(Q::AssignSheetGroupIds(locked_));
  std::vector<std::string> ids;
  for (const auto& g : first) ids.push_back(Id(g));
  // The ids 1 and 3 are taken and "x7" is no number, so the first gap gets 2. With 1, 2 and 3 in
  // use the second gap gets 4. Ids already present stay as they are.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "x7", "4"}));
  // Numbers are counted for each block on its own, so 1 is free here although the first block uses
  // it.
  EXPECT_EQ(Id(second[0]), "1");
  EXPECT_TRUE(Q::CheckSheetGroupIds(locked_));
}

// Counts list writes of groups.
class ListWrites : public EventObserver {
 public:
  void OnBeforeSetAttributes(const Index&) override { ++writes; }
  int writes = 0;
};

TEST_F(GroupIds, SetGroupAttributeReplacesMatchesAndAppendsOnlyWithoutOne) {
  const auto groups = Sheets("b", {nullptr});
  MutableContainerT<IGroup> g;
  ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(groups[0], g)));
  ASSERT_TRUE(Ok(g->SetAttributes(ListAttribute{
      {"N", "a", eAttrType2}, {"N", "b", eAttrType1}, {"M", "c", eAttrType2}, {"N", "d", eAttrType2}})));
  // The observer is added after the list was prepared, so that this first write is not counted.
  ListWrites writes;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&writes)));

  // One match that already has the value is enough to leave the list alone: the fourth entry, also
  // N at level 2, still holds "d".
  EXPECT_TRUE(Q::SetGroupAttribute(g, "N", "a", eAttrType2));  // already held: nothing written
  EXPECT_EQ(writes.writes, 0);
  EXPECT_TRUE(Q::SetGroupAttribute(g, "N", "z", eAttrType2));
  EXPECT_TRUE(Q::SetGroupAttribute(g, "K", "v", eAttrType2));
  // Replacing two entries for N is a single list write, and appending K is the second.
  EXPECT_EQ(writes.writes, 2);
  ListAttribute list;
  ASSERT_TRUE(Ok(g->GetAttributes(list)));
  // Both N entries of level 2 became "z" in their places, while N of level 1 and M are untouched.
  // K had no match and went to the end.
  EXPECT_EQ(list, (ListAttribute{{"N", "z", eAttrType2},
                                 {"N", "b", eAttrType1},
                                 {"M", "c", eAttrType2},
                                 {"N", "z", eAttrType2},
                                 {"K", "v", eAttrType2}}));
  // The observer is a local registered by its address, so it has to be taken off before it goes
  // out of scope.
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&writes)));

  EXPECT_FALSE(Q::SetGroupAttribute(MutableContainerT<IGroup>(), "N", "a", eAttrType2));
}

TEST(AttributeNames, NonNegativeNumbersAndMangledTextNames) {
  // Digits alone are accepted, leading zeros included; a sign, a blank or an empty text is
  // refused. 2147483647 is the largest 32-bit int, so one more is refused and does not wrap
  // around.
  const std::tuple<const char*, bool, int> numbers[] = {
      {"", false, -1},   {"12a", false, -1},         {"007", true, 7},          {"-1", false, -1},
      {" 1", false, -1}, {"2147483647", true, 2147483647}, {"2147483648", false, -1}, {"0", true, 0}};
  for (const auto& [textIn, ok, value] : numbers) {
    // Starting from 99 shows that a refused text sets the number to -1 and does not leave the old
    // value in place.
    int n = 99;
    EXPECT_EQ(Q::ParseNonNegativeInt(n, textIn), ok) << textIn;
    EXPECT_EQ(n, value) << textIn;
  }

  text t(6);
  // The text is the same in both halves of this check; the property type alone decides whether its
  // database name is mangled.
  t.SetString("REFDES", Qrl::DataModel::ptSystem);
  EXPECT_EQ(Q::GetTextValue(t), Q::MangledName("REFDES"));
  EXPECT_NE(Q::GetTextValue(t), "REFDES");
  t.SetString("REFDES", Qrl::DataModel::ptUser);
  EXPECT_EQ(Q::GetTextValue(t), "REFDES");
  EXPECT_EQ(Q::MangleName("X", Qrl::DataModel::ptSystem), Q::MangledName("X"));
}

}  // namespace
