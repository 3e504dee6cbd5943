// The bus store: the texts of the bus and ripper attributes, how they are
// read back, and that a bus attribute is written only when its text changed.
#include "dbstore/bus_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_design_fixture.h"
#include "model/buses/bus.h"
#include "model/core/object_alloc.h"
#include "model/rippers/ripper.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

TEST(BusAttributeTexts, FormatsOfEveryAttribute) {
  EXPECT_EQ(Q::FormatSignalPairs({}), "");
  EXPECT_EQ(Q::FormatSignalPairs({{0, Index(5)}, {2, Index(9)}}), "0,5,2,9");
  EXPECT_EQ(Q::FormatSignalPairs({{1, Index(~uint64_t(0))}}), "1,-1");  // printed signed

  EXPECT_EQ(Q::FormatSignalNames({}), "");
  EXPECT_EQ(Q::FormatSignalNames({"A", "B", "C"}), "A,B,C");

  EXPECT_EQ(Q::FormatSignalAliasing({}), "");
  EXPECT_EQ(Q::FormatSignalAliasing({{"B", "A", "a"}, {"C"}, {}}), "$2$A$B$1$C$0");  // ordered, each once

  ripper r(0, 0, nullptr, nullptr, 0, ripper::SignalMap{{1, 4}, {0, 3}}, false);
  EXPECT_EQ(Q::FormatSignalMap(&r), "0,3,1,4");
  EXPECT_EQ(Q::FormatRipperBus(Index(~uint64_t(0))), "18446744073709551615");  // printed unsigned
}

TEST(BusAttributeTexts, AliasingReadsBackGroupByGroupAndStopsAtDamage) {
  using Groups = std::vector<std::vector<std::string>>;
  const struct {
    const char* text;
    Groups groups;
  } cases[] = {
      {"", {}},
      {"$2$A$B$1$C$0", {{"A", "B"}, {"C"}, {}}},
      {"$0$0", {{}, {}}},
      {"$1$", {{""}}},
      {"$3$A$B", {}},                   // fewer names than counted
      {"$1$A$x", {{"A"}}},              // no count after "$"
      {"$99999999999999999999$A", {}},  // a count past the text
      {"1$A", {}},
      {"$1$A$", {{"A"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Q::ParseSignalAliasing(c.text), c.groups) << c.text;
}

class BusAttributes : public DbDesignTest {};

TEST_F(BusAttributes, WrittenUnderTheMangledNameOnlyWhenChanged) {
  MutableContainerT<IBus> b;
  ASSERT_TRUE(Ok(top_->AddBus(b, "D[0:1]")));
  const std::string mangled = Q::MangledName("___SignalNames");
  ASSERT_NE(mangled, "___SignalNames");

  EXPECT_TRUE(Q::SetBusAttributeIfChanged(b, "___SignalNames", "A,B"));  // no attribute yet
  EXPECT_FALSE(Q::SetBusAttributeIfChanged(b, "___SignalNames", "A,B"));
  EXPECT_TRUE(Q::SetBusAttributeIfChanged(b, "___SignalNames", "A"));
  std::string stored;
  ASSERT_TRUE(Ok(b->GetAttribute(mangled, stored)));
  EXPECT_EQ(stored, "A");

  Q::WriteBusSignalAttributes(b, {{1, Index(7)}}, {"A", "B"});
  Q::WriteSignalAliasing(b, {{"A"}, {}});
  const struct {
    const char* name;
    const char* value;
  } expected[] = {{"___Signals", "1,7"}, {"___SignalNames", "A,B"}, {"___SignalAliasing", "$1$A$0"}};
  for (const auto& e : expected) {
    ASSERT_TRUE(Ok(b->GetAttribute(Q::MangledName(e.name), stored))) << e.name;
    EXPECT_EQ(stored, e.value) << e.name;
  }
}

}  // namespace
