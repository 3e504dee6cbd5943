// Signal-list parsing and reading, pin disconnection by position, array
// member names and graphical-net record comparison.
#include "dbstore/signal_routines.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "db_design_fixture.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Empty pieces are dropped before pairing, so ",,3,,1001,4,1002," reduces to 3, 1001, 4, 1002 and
// gives two entries. A last piece with no partner is ignored: "1,2,3" yields only {1, 2}.
TEST(SignalList, ParsesPairsSkippingEmptyPiecesAndAnUnpairedTail) {
  const struct {
    const char* text;
    std::vector<Q::SignalEntry> want;
  } cases[] = {
      {"3,1001,4,1002", {{3, Index(1001)}, {4, Index(1002)}}},
      {",,3,,1001,4,1002,", {{3, Index(1001)}, {4, Index(1002)}}},
      {"", {}},
      {",,,", {}},
      {"7", {}},
      {"1,2,3", {{1, Index(2)}}},
      // A negative Index is the 64-bit value printed signed.
      {"0,-1", {{0, Index(~uint64_t{0})}}},
  };
  for (const auto& c : cases) {
    Q::SignalList got;
    got.push_back({99, Index(99)});  // appended after what is there
    Q::ParseSignalList(c.text, got);
    std::vector<Q::SignalEntry> want{{99, Index(99)}};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(std::vector<Q::SignalEntry>(got.begin(), got.end()), want) << c.text;
  }
}

// Helpers that create or lock objects of the fixture's design, so the tests can pass read-only
// handles and still change what is behind them.
class SignalRoutines : public DbDesignTest {
 protected:
  // Uses EXPECT because gtest's ASSERT macros cannot return from a function that has a value.
  // After a failure the test therefore goes on with whatever bus holds.
  ContainerT<IBus const> AddBus(const char* label) {
    MutableContainerT<IBus> bus;
    EXPECT_TRUE(Ok(top_->AddBus(bus, label)));
    return bus;
  }
  // A failed ASSERT here leaves only this helper, not the calling test.
  void SetBusAttr(const ContainerT<IBus const>& bus, const std::string& name, const std::string& value) {
    MutableContainerT<IBus> locked;
    ASSERT_TRUE(Ok(LockerT<IBus>::Lock(bus, locked)));
    ASSERT_TRUE(Ok(locked->SetAttribute(name, value)));
  }
  // Looks the pin up by index at each call, so a caller needs to keep nothing but the Index
  // between steps.
  MutableContainerT<IPin> LockedPin(const Index& index) {
    MutableContainerT<IPin> locked;
    EXPECT_TRUE(Ok(LockerT<IPin>::Lock(Q::GetPinByIndex(snapshot_, index), locked)));
    return locked;
  }
};

TEST_F(SignalRoutines, ReadsTheMangledAttributeThenThePlainOneAndThrowsWithoutEither) {
  ContainerT<IBus const> mangled = AddBus("A[0:1]");
  SetBusAttr(mangled, Q::MangledName("___Signals"), "0,11,1,12");
  // Both attributes are set on this bus, so 5,55 would show up in the list if the plain name were
  // read as well or first.
  SetBusAttr(mangled, "___Signals", "5,55");
  ContainerT<IBus const> plain = AddBus("B[0:1]");
  SetBusAttr(plain, "___Signals", "1,21");
  ContainerT<IBus const> none = AddBus("C[0:1]");

  Q::SignalList list;
  Q::ReadSignalList(mangled, list);
  // The same list goes through both reads, which append: entries 11 and 12 come from the first bus
  // and 21 from the second.
  Q::ReadSignalList(plain, list);
  EXPECT_EQ(std::vector<Q::SignalEntry>(list.begin(), list.end()),
            (std::vector<Q::SignalEntry>{{0, Index(11)}, {1, Index(12)}, {1, Index(21)}}));
  EXPECT_THROW(Q::ReadSignalList(none, list), Result);
  // The failed read leaves the three earlier entries as they were.
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(SignalRoutines, DisconnectsEverySlotOfTheNetAndLeavesOthersAlone) {
  std::vector<Index> pins;
  AddRes("R1", &pins);
  const ContainerT<INet const> n1 = Q::GetNetByIndex(snapshot_, AddNet("N1"));
  const ContainerT<INet const> n2 = Q::GetNetByIndex(snapshot_, AddNet("N2"));
  {
    // The inner scope ends this writable handle before the pin is read and locked again below.
    MutableContainerT<IPin> pin = LockedPin(pins[0]);
    ASSERT_TRUE(Ok(pin->Connect(n1, -2)));  // 0
    ASSERT_TRUE(Ok(pin->Connect(n2, 3)));   // holes at 1 and 2
    // Position -2 means after the last slot, not the first free one: it gave 0 on the empty pin
    // and gives 4 here, past slot 3, leaving the holes alone.
    ASSERT_TRUE(Ok(pin->Connect(n1, -2)));  // 4
  }
  std::vector<int> positions;
  Q::ListNetPositionsOnPin(Q::GetPinByIndex(snapshot_, pins[0]), n1, positions);
  EXPECT_EQ(positions, (std::vector<int>{0, 4}));

  // One call has to clear both slots 0 and 4.
  Q::DisconnectNetFromPin(LockedPin(pins[0]), n1);
  positions.clear();
  Q::ListNetPositionsOnPin(Q::GetPinByIndex(snapshot_, pins[0]), n1, positions);
  EXPECT_TRUE(positions.empty());
  Q::ListNetPositionsOnPin(Q::GetPinByIndex(snapshot_, pins[0]), n2, positions);
  // The other net stays at 3, so disconnecting empties slots without moving later ones down.
  EXPECT_EQ(positions, (std::vector<int>{3}));

  // A pin without the net: nothing to do, no failure.
  EXPECT_NO_THROW(Q::DisconnectNetFromPin(LockedPin(pins[1]), n1));
}

TEST(ArrayMemberNames, AppendsBaseUnderscoresAndOrdinal) {
  std::list<std::string> names{"kept"};
  // The return value counts the names added, not the list size: 3 here, while the list ends with
  // 4.
  EXPECT_EQ(Q::MakeArrayMemberNames("U1", 3, names), 3);
  EXPECT_EQ(names, (std::list<std::string>{"kept", "U1__0", "U1__1", "U1__2"}));
  const struct {
    const char* count;
    // Leading digits are enough, so "2x" counts as 2. Text without a number and negative counts
    // give 0 and add no names.
    int want;
  } texts[] = {{"2", 2}, {"2x", 2}, {"0", 0}, {"-3", 0}, {"", 0}, {"many", 0}};
  for (const auto& c : texts) {
    std::list<std::string> got;
    EXPECT_EQ(Q::MakeArrayMemberNames("A", c.count, got), c.want) << c.count;
    EXPECT_EQ(got.size(), static_cast<size_t>(c.want)) << c.count;
  }
  // The cast picks the overload taking a component, as a bare nullptr names no type. A null
  // component adds nothing and returns 0.
  EXPECT_EQ(Q::MakeArrayMemberNames(static_cast<const component*>(nullptr), names), 0);
}

TEST(NetData, EqualOnlyWhenEveryFieldAndListOrderMatch) {
  NetDataQrl a;
  a.name = "N";
  a.joinedNames.Add("X");
  a.joinedNames.Add("Y");
  NetDataQrl b = a;
  EXPECT_TRUE(Q::NetDataEqual(a, b));
  EXPECT_FALSE(Q::NetDataDiffer(a, b));
  // Same two names in another order, so the lists are compared item by item and not as sets.
  b.joinedNames.Items() = {"Y", "X"};
  EXPECT_FALSE(Q::NetDataEqual(a, b));
  EXPECT_TRUE(Q::NetDataDiffer(a, b));
  // Restores equality first, so that id is the only difference in the next check.
  b = a;
  b.id = 7;
  EXPECT_FALSE(Q::NetDataEqual(a, b));
}

}  // namespace
