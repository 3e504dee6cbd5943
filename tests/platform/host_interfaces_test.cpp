// The host interfaces the database loaders use are found by name through the
// interface registry and given back to their factory; the constraint-reuse
// stand-in answers "no constraints" until a test installs its own.
#include <gtest/gtest.h>

#include "support/recording_hosts.h"

using namespace testing_hosts;

TEST(HostInterfaces, AContentsFilterIsFoundByNameAndGivenBack) {
  EXPECT_FALSE(Qrl::InterfacePtr<Qrl::IContentsFilter>(Qrl::kIContentsFilter));  // none registered
  RecordingContentsFilter filter;
  filter.dropNets = true;
  filter.replacement = "10k";
  SharedFactory<RecordingContentsFilter>* factory = nullptr;
  // The registration handle stays in scope until the test ends, and the factory pointer filled in
  // here is what the counts below are read from.
  auto registration = Register(Qrl::kIContentsFilter, &filter, &factory);
  {
    // The inner scope ends this pointer's life, which gives the interface back; without it the
    // released count would be read while the interface is still held.
    Qrl::InterfacePtr<Qrl::IContentsFilter> found(Qrl::kIContentsFilter);
    ASSERT_TRUE(found);
    Pellan::NetDataQrl data;
    data.name = "N1";
    // One joint goes in, so that the empty list afterwards shows the filter took it out.
    data.segments.joints.Add({0, 0, Pellan::Index()});
    EXPECT_TRUE(found->FilterNetData(data, Pellan::IUIDManager(), {}));
    EXPECT_TRUE(data.segments.joints.empty());
    std::string value;
    EXPECT_TRUE(found->GetAttributeValue(Pellan::Index(7), "VALUE", value));
    EXPECT_EQ(value, "10k");
    int color = 0;
    EXPECT_FALSE(found->GetComponentColor(Pellan::Index(7), color));
  }
  EXPECT_EQ(factory->created, 1);
  EXPECT_EQ(factory->released, 1);
  // Calls are logged in order, and the colour query is logged although it answers false.
  EXPECT_EQ(filter.calls, (std::vector<std::string>{"net N1", "attribute 7 VALUE", "color 7"}));
}

TEST(HostInterfaces, TheConstraintStandInHasNoConstraintsUntilReplaced) {
  Pellan::MutableContainerT<Pellan::ISnapshot> locked;
  Pellan::ContainerT<Pellan::ISnapshot const> snapshot;
  EXPECT_TRUE(STamsin::InitKvrConfig(locked, "top"));
  EXPECT_FALSE(STamsin::HasNonDefaultConstraints({Pellan::Index(1)}, snapshot, "top"));
  {
    RecordingTamsin tamsin;
    tamsin.constraints = true;
    EXPECT_TRUE(STamsin::HasNonDefaultConstraints({Pellan::Index(1), Pellan::Index(2)}, snapshot, "top"));
    EXPECT_TRUE(STamsin::InitKvrConfig(locked, "child"));
    EXPECT_EQ(tamsin.calls, (std::vector<std::string>{"constraints top 2", "init child"}));
  }
  EXPECT_FALSE(STamsin::HasNonDefaultConstraints({Pellan::Index(1)}, snapshot, "top"));
}
