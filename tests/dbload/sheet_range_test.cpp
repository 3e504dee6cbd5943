// Sheet names and the sheet order of a database block: reading "CUSTOM_ORDER",
// moves with their write-back (and its failures), renumbering in a
// transaction of its own, new names and ids, and the order after a reopen.
#include "dbload/sheet_range.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "platform/db/db_fixture.h"

namespace {

using namespace Pellan;
using Qrl::SheetName;
using Qrl::SheetRange;
using Group = SheetRange::Group;

// Names compare without regard to letter case, and a name built from a number equals the same
// digits given as text.
TEST(SheetNames, TextsNumbersAndEquality) {
  EXPECT_TRUE(SheetName("Main") == SheetName("MAIN"));
  EXPECT_TRUE(SheetName(2) == SheetName("2"));
  EXPECT_TRUE(SheetName("Main") != SheetName("Mains"));
  EXPECT_TRUE(SheetName() == SheetName(""));

  // On a const name the number is only read: the leading digits of "12b" give 12 and the text
  // keeps its "b".
  const SheetName constant("12b");
  EXPECT_EQ(constant.__Number(), 12);
  EXPECT_STREQ(static_cast<const char*>(constant), "12b");

  // The same call on a name that isn't const picks the overload that returns a reference. It turns
  // the name into the number 12 for good, so the "b" is lost even though nothing is assigned.
  SheetName settable("12b");
  EXPECT_EQ(settable.__Number(), 12);  // the settable form makes it numeric
  EXPECT_TRUE(settable.IsNumeric());
  EXPECT_STREQ(static_cast<const char*>(settable), "12");
  *settable.__NumberPtr() = 40;
  // The text follows a write through the pointer with no further call.
  EXPECT_STREQ(static_cast<const char*>(settable), "40");

  SheetName copy(settable);  // deep
  copy.__Number() = 41;
  EXPECT_STREQ(static_cast<const char*>(settable), "40");
  EXPECT_STREQ(static_cast<const char*>(copy), "41");
}

// ParseInt skips leading white space, takes one sign and stops at the first character that is no
// digit. Text without digits gives 0, and values outside the int range are clamped to its ends
// instead of wrapping.
TEST(SheetNames, ParseIntAndNoCaseLess) {
  const std::pair<const char*, int> numbers[] = {
      {"12", 12}, {" 7", 7},          {"3a", 3},           {"-4", -4},           {"+5", 5},
      {"abc", 0}, {"", 0},            {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"\t\n9", 9}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(Qrl::ParseInt(text), value) << text;

  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // In plain byte order "B" (66) would come before "a" (97). "ab" and "AB" are less in neither
  // direction, so a container ordered this way treats them as one key, and a text that is a prefix
  // of another comes first.
  const Case cases[] = {{"a", "B", true}, {"B", "a", false}, {"ab", "AB", false},
                        {"AB", "ab", false}, {"ab", "ABC", true}, {"abc", "AB", false}};
  for (const Case& c : cases) EXPECT_EQ(Qrl::NoCaseLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

// Records and, when asked, refuses changes of one group.
class Refuser : public EventObserver {
 public:
  // A throw from a hook that runs before the change makes the write fail; the range methods report
  // that to their caller as false.
  void OnBeforeSetAttribute(const Index& object, const String&, EAttributeType) override {
    if (object == refused) throw Result::Failure(eCategoryModel, 999, "refused");
  }
  void OnBeforeChange(const Index& object, int32_t, bool) override {
    if (object == refused) throw Result::Failure(eCategoryModel, 999, "refused");
  }
  // Changes of other objects pass, so a test can let some writes of an operation succeed before
  // one fails.
  Index refused;
};

// Both blocks live in one snapshot: block_ owns the sheets under test, and other_ supplies groups
// that a range of block_ must treat as foreign.
class SheetOrder : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    ASSERT_TRUE(Ok(locked_->AddBlock(block_, "top", false)));
    ASSERT_TRUE(Ok(locked_->AddBlock(other_, "other", false)));
  }

  // Sheet groups of a block with their stored orders (nullptr: none).
  std::vector<Group> AddSheets(const std::vector<std::pair<std::string, const char*>>& sheets,
                               const MutableContainerT<IBlock>* owner = nullptr) {
    Index ownerIndex;
    EXPECT_TRUE(Ok((owner ? *owner : block_)->GetIndex(ownerIndex)));
    std::vector<Group> groups;
    for (const auto& [name, order] : sheets) {
      MutableContainerT<IGroup> g;
      // The group is created in the snapshot and belongs to a block only once its owner is set to
      // that block's index.
      EXPECT_TRUE(Ok(locked_->AddGroup(g, name, eGroupTypeSheet)));
      EXPECT_TRUE(Ok(g->SetOwner(ownerIndex)));
      // With nullptr the attribute is left absent, which Order() tells apart from every stored
      // text.
      if (order != nullptr) {
        EXPECT_TRUE(Ok(g->SetAttribute(Qrl::Pellan::MangledName("CUSTOM_ORDER"), order)));
      }
      groups.emplace_back(g);
    }
    return groups;
  }

  // Sheets "1" to "count" without a stored order, so g[i] is the sheet named i + 1 and the range
  // starts in creation order.
  std::vector<Group> Numbered(int count) {
    std::vector<std::pair<std::string, const char*>> sheets;
    for (int i = 1; i <= count; ++i) sheets.emplace_back(std::to_string(i), nullptr);
    return AddSheets(sheets);
  }

  ContainerT<IBlock const> Block() const { return ContainerT<IBlock const>(block_); }

  // Reads the names from the groups at the time of the call, so a rename shows up here without
  // another Init.
  static std::vector<std::string> Names(const SheetRange& range) {
    std::vector<std::string> names;
    for (SheetRange::Iterator it = range.Begin(); it != range.End(); ++it)
      EXPECT_TRUE(Ok((*it)->GetName(names.emplace_back())));
    return names;
  }

  // Gives "-" when the group has no stored order, so a test can see that nothing was written.
  static std::string Order(const Group& g) {
    std::string value;
    return g->GetAttribute(Qrl::Pellan::MangledName("CUSTOM_ORDER"), value) ? value : "-";
  }

  static SheetRange::GroupList List(std::initializer_list<Group> groups) { return SheetRange::GroupList(groups); }

  // Declared before the containers and therefore destroyed after them.
  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<ISnapshot> locked_;
  MutableContainerT<IBlock> block_, other_;
};

// Only finite orders above zero count: 2, then 2.5 from " +2.5x", then 5. A missing order, "0",
// "abc", an overflowing "1e999" and "nan" all rank as no order, and those sheets keep their
// creation order at the end.
TEST_F(SheetOrder, InitSortsByStoredOrderAndPutsSheetsWithoutOneLast) {
  AddSheets({{"five", "5"}, {"none1", nullptr}, {"two", "2"}, {"none2", nullptr}, {"zero", "0"},
             {"junk", "abc"}, {"huge", "1e999"}, {"nan", "nan"}, {"half", " +2.5x"}});
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  EXPECT_EQ(Names(range),
            (std::vector<std::string>{"two", "half", "five", "none1", "none2", "zero", "junk", "huge", "nan"}));
  EXPECT_EQ(range.Count(), 9);

  // Read again: emptied first, never doubled; by name through the snapshot.
  ASSERT_TRUE(range.Init(snapshot_, "top"));
  EXPECT_EQ(range.Count(), 9);
  // A failed Init leaves the range empty; the sheets read before don't stay behind.
  EXPECT_FALSE(range.Init(snapshot_, "missing"));
  EXPECT_EQ(range.Count(), 0);
}

TEST_F(SheetOrder, MovedSheetsLandAfterTheTargetInTheirOrderAndSurviveAReopen) {
  const std::vector<Group> g = Numbered(10);
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  // g[2] and g[4] are sheets "3" and "5", and the target g[0] is sheet "1".
  EXPECT_TRUE(range.CanMoveTo(List({g[2], g[4]}), g[0], true));
  ASSERT_TRUE(range.MoveTo(List({g[2], g[4]}), g[0], true));
  const std::vector<std::string> expected{"1", "3", "5", "2", "4", "6", "7", "8", "9", "10"};
  EXPECT_EQ(Names(range), expected);
  // The first write-back also wrote the ranks of sheets that had no order.
  int rank = 0;
  for (SheetRange::Iterator it = range.Begin(); it != range.End(); ++it) EXPECT_EQ(Order(*it), std::to_string(++rank));

  // Before the target: between it and the sheet before it.
  ASSERT_TRUE(range.MoveTo(List({g[9]}), g[1], false));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"1", "3", "5", "10", "2", "4", "6", "7", "8", "9"}));

  // The containers are released before the database closes. The names checked below then come from
  // a fresh open, where the order can only stem from the stored attributes.
  block_.Reset();
  other_.Reset();
  locked_.Reset();
  snapshot_.Reset();
  ASSERT_TRUE(Ok(db_.ClosePellan()));
  PellanPI reopened;
  OpenMain(reopened, snapshot_, locked_);
  SheetRange again;
  ASSERT_TRUE(again.Init(snapshot_, "top"));
  EXPECT_EQ(Names(again), (std::vector<std::string>{"1", "3", "5", "10", "2", "4", "6", "7", "8", "9"}));
}

TEST_F(SheetOrder, MovesThatCannotBeDoneChangeNothing) {
  const std::vector<Group> g = Numbered(3);
  const std::vector<Group> foreign = AddSheets({{"x", nullptr}}, &other_);
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  // g[1] is both moved and the target, so there is no place to put it relative to itself.
  EXPECT_FALSE(range.CanMoveTo(List({g[0], g[1]}), g[1], true));
  EXPECT_FALSE(range.MoveTo(List({g[0], g[1]}), g[1], true));
  EXPECT_FALSE(range.MoveTo(List({g[0]}), foreign[0], true));
  // One foreign sheet refuses the whole list; g[2] isn't moved on its own.
  EXPECT_FALSE(range.MoveTo(List({g[2], foreign[0]}), g[0], false));
  EXPECT_FALSE(range.CanMoveUp(g[0]));
  EXPECT_FALSE(range.MoveUp(g[0]));
  EXPECT_FALSE(range.CanMoveDown(g[2]));
  EXPECT_FALSE(range.MoveDown(g[2]));
  EXPECT_FALSE(range.MoveUp(foreign[0]));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"1", "2", "3"}));
  for (const Group& x : g) EXPECT_EQ(Order(x), "-");  // nothing written

  // These moves show that the refusals above left the range usable. The order goes from 1 2 3 to 2
  // 1 3 and then to 2 3 1, which leaves g[0] at rank 3.
  ASSERT_TRUE(range.MoveDown(g[0]));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"2", "1", "3"}));
  ASSERT_TRUE(range.MoveUp(g[2]));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_EQ(Order(g[0]), "3");
}

TEST_F(SheetOrder, AFailedWriteBackRestoresTheOrderAndWritesNothing) {
  const std::vector<Group> g = AddSheets({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  Refuser refuser;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  ASSERT_TRUE(Ok(g[0]->GetIndex(refuser.refused)));
  // The new order is b a c. Rank 1 for b goes through, rank 2 for a throws, and both the stored
  // ranks and the order in memory must go back.
  EXPECT_FALSE(range.MoveDown(g[0]));  // b is written first, then a is refused
  EXPECT_EQ(Names(range), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Order(g[1]), "2");  // rolled back
  EXPECT_FALSE(range.MoveTo(List({g[0]}), g[2], true));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));

  // A caller's transaction is never ended by a move.
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  // The observer is gone by now, so the open transaction alone makes the move fail. A caller has
  // to end its own transaction before it moves sheets.
  EXPECT_FALSE(range.MoveDown(g[0]));
  EXPECT_TRUE(snapshot_->IsTransactionActive());
  EXPECT_EQ(Names(range), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));

  // The restored state is the database's: the next move writes what differs.
  ASSERT_TRUE(range.MoveDown(g[0]));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Order(g[0]), "2");
  EXPECT_EQ(Order(g[1]), "1");
}

TEST_F(SheetOrder, RenumberNamesInATransactionOfItsOwn) {
  const std::vector<Group> g = AddSheets({{"a", nullptr}, {"b", nullptr}, {"c", nullptr}});
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  // The prefix, the first number and the step.
  const SheetRange::NumberingInfo numbering{"S", 10, 5};
  // Numbers follow the order of the list, not of the range: c comes first and gets S10, then a
  // gets S10 + 5 = S15. The sheets keep their places in the range.
  ASSERT_TRUE(range.Renumber(List({g[2], g[0]}), numbering));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"S15", "b", "S10"}));
  EXPECT_FALSE(range.NameAlreadyExists("S10"));  // the range's names stay as read

  // Inside a caller's transaction: refused, nothing written, the caller's
  // transaction still open.
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  EXPECT_FALSE(range.Renumber(List({g[1]}), {"T", 1, 1}));
  EXPECT_TRUE(snapshot_->IsTransactionActive());
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"S15", "b", "S10"}));

  // A refused rename rolls back the names given before it.
  Refuser refuser;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  ASSERT_TRUE(Ok(g[1]->GetIndex(refuser.refused)));
  // g[0] would become U1 before the rename of g[1] to U2 is refused, so S15 in the first place
  // below proves the rollback.
  EXPECT_FALSE(range.Renumber(List({g[0], g[1]}), {"U", 1, 1}));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"S15", "b", "S10"}));
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));
}

TEST_F(SheetOrder, ValidateRenumberComparesWithLetterCase) {
  const std::vector<Group> g = AddSheets({{"S1", nullptr}, {"x", nullptr}, {"third", nullptr}});
  MutableContainerT<IGroup> third;
  // Groups in a list are read-only handles; a rename needs a mutable container from the locker.
  ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(g[2], third)));
  ASSERT_TRUE(Ok(third->SetName("S2")));
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  // S1 belongs to a renumbered sheet; S2 to another one.
  EXPECT_FALSE(range.ValidateRenumber(List({g[0], g[1]}), {"S", 1, 1}));
  ASSERT_TRUE(Ok(third->SetName("s2")));
  // Read again because the range keeps the names it found at Init. With "s2" the check passes,
  // while NameAlreadyExists still calls S2 taken, so the two answers can differ for one name.
  ASSERT_TRUE(range.Init(Block()));
  EXPECT_TRUE(range.ValidateRenumber(List({g[0], g[1]}), {"S", 1, 1}));
  EXPECT_TRUE(range.NameAlreadyExists("S2"));  // ignoring case
}

TEST_F(SheetOrder, NewNamesAndIds) {
  const std::vector<Group> g = AddSheets({{"1", nullptr}, {"2", nullptr}, {"8", nullptr}, {"Sheet", nullptr},
                                          {"Sheet_1", nullptr}, {"sheet_2", nullptr}});
  // The ids differ from the names on purpose: the sheet named "8" has id 7. The last three sheets
  // get no id, and ReadSheetId answers false for them.
  for (const auto& [i, id] : {std::pair{0, 1}, {1, 2}, {2, 7}}) {
    MutableContainerT<IGroup> locked;
    ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(g[i], locked)));
    ASSERT_TRUE(Qrl::WriteSheetId(locked, id));
  }
  int id = 0;
  EXPECT_TRUE(Qrl::ReadSheetId(g[2], id));
  EXPECT_EQ(id, 7);
  EXPECT_FALSE(Qrl::ReadSheetId(g[3], id));

  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  std::string name;
  // Without a base the new name is one above the largest numeric name, here 8 + 1.
  range.CreateNewName(name);
  EXPECT_EQ(name, "9");
  range.CreateNewName(name);  // reserved names are skipped
  EXPECT_EQ(name, "10");
  // "Sheet", "Sheet_1" and "sheet_2" all block the base regardless of case, so the suffix becomes
  // 3. The result keeps the spelling that was asked for.
  range.CreateNewName("SHEET", name);
  EXPECT_EQ(name, "SHEET_3");
  // A free base is taken as it is, without a suffix, and is reserved as well.
  range.CreateNewName("Fresh", name);
  EXPECT_EQ(name, "Fresh");
  EXPECT_TRUE(range.NameAlreadyExists("fresh"));

  // The text is only a wish: its leading number is used if free, otherwise the next free id above
  // it. "abc" counts as 0, so the search starts at 1. Each id handed out is reserved, which is why
  // 3 is skipped in the last call and 4 comes back.
  EXPECT_EQ(range.CreateNewId("abc"), 3);  // 1 and 2 are used
  EXPECT_EQ(range.CreateNewId("7"), 8);
  EXPECT_EQ(range.CreateNewId("20x"), 20);
  EXPECT_EQ(range.CreateNewId("2147483647"), INT_MAX);
  EXPECT_EQ(range.CreateNewId("2147483647"), 4);  // past the largest: from 1 on

  SheetRange empty;
  ASSERT_TRUE(empty.Init(ContainerT<IBlock const>(other_)));
  empty.CreateNewName(name);
  // A block without sheets starts at "2", as if a sheet 1 were already there.
  EXPECT_EQ(name, "2");
}

TEST_F(SheetOrder, CopiesAreDeepAndIteratorsStopAtTheEnds) {
  const std::vector<Group> g = Numbered(4);
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  SheetRange copy(range);
  // The move writes new ranks to the groups both ranges share, yet the original keeps its order in
  // memory until it is read again. Assigning it back to the copy therefore brings back 1 2 3 4,
  // whatever is stored.
  ASSERT_TRUE(copy.MoveDown(g[0]));
  EXPECT_EQ(Names(range), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"2", "1", "3", "4"}));
  copy = range;
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"1", "2", "3", "4"}));
  std::string name;
  copy.CreateNewName("x", name);
  // Reserved names are part of the copy, so a name reserved in one range stays free in the other.
  EXPECT_FALSE(range.NameAlreadyExists("x"));

  SheetRange::Iterator it = range.Begin();
  // Stepping back from the first sheet does nothing, where a standard iterator would be undefined.
  EXPECT_EQ(it--, range.Begin());
  EXPECT_EQ(it, range.Begin());
  // Advance stops at the limit it is given. The end position can be read and yields an empty
  // group, and stepping past it stays there.
  SheetRange::Advance(it, 10, range.End());
  EXPECT_EQ(it, range.End());
  EXPECT_TRUE((*it).IsEmpty());
  ++it;
  EXPECT_EQ(it, range.End());
  // With four sheets the end is position 4, so two back is position 2, which is g[2]. The next
  // call would go five back but stops at its limit, position 1.
  SheetRange::Advance(it, -2, range.Begin());
  EXPECT_EQ(it, range.Find(g[2]));
  const SheetRange::Iterator limit = range.Find(g[1]);
  SheetRange::Advance(it, -5, limit);
  EXPECT_EQ(it, limit);
  EXPECT_EQ(range.Find("3"), range.Find(g[2]));
  EXPECT_EQ(range.Find(std::string("none")), range.End());
  EXPECT_NE(range.Begin(), copy.Begin());  // positions of different ranges
}

TEST_F(SheetOrder, CompareAndSortFollowTheRange) {
  const std::vector<Group> g = AddSheets({{"a", "3"}, {"b", "1"}, {"c", "2"}});
  const std::vector<Group> foreign = AddSheets({{"x", nullptr}}, &other_);
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  EXPECT_TRUE(range.Compare(g[1], g[0]));
  EXPECT_FALSE(range.Compare(g[0], g[1]));
  // A sheet outside the range sorts after every sheet in it, so Sort puts "x" last.
  EXPECT_TRUE(range.Compare(g[0], foreign[0]));
  EXPECT_FALSE(range.Compare(foreign[0], g[0]));
  SheetRange::GroupList list = List({foreign[0], g[0], g[2], g[1]});
  range.Sort(list);
  std::vector<std::string> sorted;
  for (const Group& x : list) EXPECT_TRUE(Ok(x->GetName(sorted.emplace_back())));
  EXPECT_EQ(sorted, (std::vector<std::string>{"b", "c", "a", "x"}));
}

// What an editor's sheet list hears: the groups whose order changed.
class OrderListener : public EventObserver {
 public:
  explicit OrderListener(ContainerT<IBlock const> block) : block_(std::move(block)) {}
  // Called for changes of all kinds and objects; IsOrderChanged picks out the order changes of
  // this block's own sheets.
  void OnAfterChange(const Index& object, int32_t kind, bool) override {
    if (SheetRange::IsOrderChanged(block_, object, kind)) changed.push_back(object);
  }
  std::vector<Index> changed;

 private:
  ContainerT<IBlock const> block_;
};

TEST_F(SheetOrder, AMoveIsHeardAsAnOrderChangeOfTheBlocksSheets) {
  const std::vector<Group> g = AddSheets({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const std::vector<Group> foreign = AddSheets({{"x", nullptr}}, &other_);
  Index a, b, theirs, blockIndex;
  ASSERT_TRUE(Ok(g[0]->GetIndex(a)));
  ASSERT_TRUE(Ok(g[1]->GetIndex(b)));
  ASSERT_TRUE(Ok(foreign[0]->GetIndex(theirs)));
  ASSERT_TRUE(Ok(block_->GetIndex(blockIndex)));
  OrderListener listener(Block());
  // Registered after the sheets were given their orders, so only the writes of the move are
  // recorded.
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&listener)));
  SheetRange range;
  ASSERT_TRUE(range.Init(Block()));
  ASSERT_TRUE(range.MoveUp(g[1]));
  // The new order is b a c. Ranks 1 and 2 are written, while c keeps 3 and raises no event.
  EXPECT_EQ(listener.changed, (std::vector<Index>{b, a}));  // in range order
  // The snapshot was given a pointer to a local object, so it must be removed before the test
  // returns.
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&listener)));

  // False for another kind of change, for a sheet of another block and for the block itself. An
  // index that names no existing group throws instead of answering false.
  EXPECT_FALSE(SheetRange::IsOrderChanged(Block(), a, eChangeName));
  EXPECT_FALSE(SheetRange::IsOrderChanged(Block(), theirs, eChangeOrder));
  EXPECT_FALSE(SheetRange::IsOrderChanged(Block(), blockIndex, eChangeOrder));
  EXPECT_THROW(SheetRange::IsOrderChanged(Block(), Index::Make(eObjGroup, 4000, a.GetContainer()), eChangeOrder),
               Result);
}

}  // namespace
