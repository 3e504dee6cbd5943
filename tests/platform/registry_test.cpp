/*
 * Registers instance-counting factories by name in the process-wide interface manager and checks
 * what an InterfacePtr built from such a name holds. The pointer asks the factory for an instance,
 * tests as empty when there is none of the wanted type, and gives the instance back when released
 * or destroyed. The tests share one manager, so each removes the names it registered.
 */
#include "platform/registry/interface_manager.h"

#include <gtest/gtest.h>

namespace {

struct IGreeter : Qrl::IInterface {
  virtual int Answer() = 0;
};

struct Greeter : IGreeter {
  int Answer() override { return 42; }
};

struct Other : Qrl::IInterface {};

template <class T>
struct Factory : Qrl::IInterfaceFactory {
  // Counts instances made and not yet given back. The test owns the counter, which must outlive
  // each pointer whose release writes to it.
  int* live;
  bool makeNone = false;
  explicit Factory(int* counter) : live(counter) {}
  Qrl::IInterface* CreateInterface() override {
    if (makeNone) return nullptr;
    ++*live;
    return new T();
  }
  void ReleaseInterface(Qrl::IInterface* i) override {
    --*live;
    delete i;
  }
};

}  // namespace

TEST(Registry, MissingNamesAndInstances) {
  Qrl::InterfaceManager& m = Qrl::InterfaceManager::Instance();
  EXPECT_EQ(m.GetFactory("IGreeter"), nullptr);
  {
    Qrl::InterfacePtr<IGreeter> none("IGreeter");
    EXPECT_FALSE(none);
  }
  int live = 0;
  auto factory = std::make_unique<Factory<Greeter>>(&live);
  // Ownership moves to the manager on the next line; makeNone is switched through this raw pointer
  // while the factory is still registered.
  auto* f = factory.get();
  m.RegisterFactory("IGreeter", std::move(factory));
  EXPECT_TRUE(m.HasFactory("IGreeter"));
  {
    Qrl::InterfacePtr<IGreeter> g("IGreeter");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Answer(), 42);
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);  // given back on scope exit
  {
    Qrl::InterfacePtr<IGreeter> g("IGreeter");
    g.Release();
    EXPECT_FALSE(g);
    EXPECT_EQ(live, 0);
  }
  f->makeNone = true;
  EXPECT_FALSE(Qrl::InterfacePtr<IGreeter>("IGreeter"));  // a null instance is missing

  int others = 0;
  m.RegisterFactory("IGreeter", std::make_unique<Factory<Other>>(&others));  // replaces
  {
    Qrl::InterfacePtr<IGreeter> wrong("IGreeter");  // not a greeter: missing, still released
    EXPECT_FALSE(wrong);
  }
  // An instance dropped after the failed type check without going back would leave 1 here.
  EXPECT_EQ(others, 0);
  EXPECT_TRUE(m.UnregisterFactory("IGreeter"));
  EXPECT_FALSE(m.UnregisterFactory("IGreeter"));
  // Registering a null factory leaves the name unknown.
  m.RegisterFactory("X", nullptr);
  EXPECT_FALSE(m.HasFactory("X"));
}

// An instance outlives the registration of its factory, or its replacement,
// and is still given back to the factory that made it.
TEST(Registry, InstancesGoBackToFactoriesNoLongerRegistered) {
  Qrl::InterfaceManager& m = Qrl::InterfaceManager::Instance();
  int first = 0, second = 0;
  m.RegisterFactory("ILate", std::make_unique<Factory<Greeter>>(&first));
  auto kept = std::make_unique<Qrl::InterfacePtr<IGreeter>>("ILate");
  m.RegisterFactory("ILate", std::make_unique<Factory<Greeter>>(&second));
  auto later = std::make_unique<Qrl::InterfacePtr<IGreeter>>("ILate");
  EXPECT_TRUE(m.UnregisterFactory("ILate"));
  EXPECT_FALSE(m.HasFactory("ILate"));
  // Neither replacement nor removal reclaims an instance: both factories still count one until the
  // pointers go.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  kept.reset();
  later.reset();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
}
