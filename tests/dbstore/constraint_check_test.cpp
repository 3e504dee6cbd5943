// The net that survives a merge: constrained nets beat unconstrained ones,
// then the most pins, then the first in Index order; the constraint library
// is asked with the flat net and the block at the top of the path.
#include "dbstore/constraint_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db_design_fixture.h"
#include "dbstore/object_holder.h"
#include "platform/constraints/tamsin.h"
#include "platform/db/pellan_path.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Answers true for the flat nets listed; records the block names asked for.
class FakeConstraints : public STamsin::Backend {
 public:
  bool HasNonDefaultConstraints(const ListT<Index>& flatNets, const ContainerT<ISnapshot const>&,
                                const std::string& blockName) override {
    names.push_back(blockName);
    for (const Index& i : flatNets)
      if (constrained.count(i) != 0) return true;
    return false;
  }
  std::map<Index, bool> constrained;
  std::vector<std::string> names;
};

class ConstraintCheck : public DbDesignTest {
 protected:
  void SetUp() override {
    DbDesignTest::SetUp();
    previous_ = STamsin::SetBackend(&fake_);
    ASSERT_TRUE(Ok(locked_->AddDefaultConfig(config_, "top")));
    ASSERT_TRUE(Ok(config_->GetPathByHierarchyIndexes(root_, {})));
  }
  void TearDown() override {
    STamsin::SetBackend(previous_);
    root_.Reset();
    config_.Reset();
    DbDesignTest::TearDown();
  }

  // A net connected to `pins` new instance pins.
  Index NetWithPins(const std::string& label, int pins) {
    const Index net = AddNet(label);
    const ContainerT<INet const> handle = Q::GetNetByIndex(snapshot_, net);
    for (int i = 0; i < pins; ++i) {
      std::vector<Index> two;
      AddRes(label + "_" + std::to_string(i), &two);
      MutableContainerT<IPin> pin;
      EXPECT_TRUE(Ok(LockerT<IPin>::Lock(Q::GetPinByIndex(snapshot_, two[0]), pin)));
      EXPECT_TRUE(Ok(pin->Connect(handle, -2)));
    }
    return net;
  }
  void Constrain(const Index& net, const ContainerT<IPath const>& path) {
    ContainerT<IFlatNet const> flat;
    Index pathIndex, flatIndex;
    ASSERT_TRUE(Ok(path->GetIndex(pathIndex)));
    ASSERT_TRUE(Ok(Q::GetNetByIndex(snapshot_, net)->GetFlatNetInPath(flat, pathIndex)));
    ASSERT_TRUE(Ok(flat->GetIndex(flatIndex)));
    fake_.constrained[flatIndex] = true;
  }
  Q::BlockContext Context(ContainerT<IPath const> path, Q::ObjectHolder* holder = nullptr) {
    return Q::BlockContext(nullptr, nullptr, top_, snapshot_, std::move(path), nullptr, holder, nullptr);
  }

  FakeConstraints fake_;
  STamsin::Backend* previous_ = nullptr;
  MutableContainerT<IConfig> config_;
  ContainerT<IPath const> root_;
};

TEST_F(ConstraintCheck, EmptySetGivesEnd) {
  const Q::IndexSet none;
  EXPECT_EQ(Q::ChooseSurvivingNet(Context(root_), none), none.end());
}

TEST_F(ConstraintCheck, ConstraintsWinThenMostPinsThenFirstInOrder) {
  const Index a = NetWithPins("A", 0), b = NetWithPins("B", 2), c = NetWithPins("C", 3), d = NetWithPins("D", 3);
  const Q::IndexSet all{a, b, c, d};
  Q::ObjectHolder holder(snapshot_);
  const struct {
    std::vector<Index> constrained;
    bool withPath;
    Index want;
  } cases[] = {
      {{}, true, c},         // most pins; C and D tie, C comes first
      {{a}, true, a},        // no pins but constrained, examined first
      {{a, b}, true, b},     // both constrained: more pins
      {{c, d}, true, c},     // both constrained, equal counts: the first
      {{d}, true, d},        // constrained after an unconstrained tie
      {{a, d}, false, c},    // without a path nothing counts as constrained
  };
  for (const auto& t : cases) {
    fake_.constrained.clear();
    for (const Index& i : t.constrained) Constrain(i, root_);
    const ContainerT<IPath const> path = t.withPath ? root_ : ContainerT<IPath const>();
    for (Q::ObjectHolder* h : {static_cast<Q::ObjectHolder*>(nullptr), &holder}) {
      auto it = Q::ChooseSurvivingNet(Context(path, h), all);
      ASSERT_NE(it, all.end());
      EXPECT_EQ(*it, t.want) << "constrained " << t.constrained.size() << " path " << t.withPath;
    }
  }
  ASSERT_FALSE(fake_.names.empty());
  EXPECT_EQ(fake_.names.front(), "top");
}

TEST_F(ConstraintCheck, BelowTheTopTheLibraryIsAskedForTheTopBlock) {
  // "top" places S of a definition whose child block "sub" holds the nets.
  MutableContainerT<IBlock> sub;
  ASSERT_TRUE(Ok(locked_->AddBlock(sub, "sub", true)));
  MutableContainerT<IComp> hier, s;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(hier, "lib", "sub.1", "v", {eCompTypeHierarchical})));
  ASSERT_TRUE(Ok(hier->SetChildBlock(sub)));
  ASSERT_TRUE(Ok(top_->AddComp(s, hier, "S")));
  MutableContainerT<INet> x, y;
  ASSERT_TRUE(Ok(sub->AddNet(x, "X", {eNetTypeSignal})));
  ASSERT_TRUE(Ok(sub->AddNet(y, "Y", {eNetTypeSignal})));
  ContainerT<IPath const> inner;
  ASSERT_TRUE(Ok(config_->GetPathByHierarchyIndexes(inner, {Q::GetCompIndex(s)})));
  Index xi, yi;
  ASSERT_TRUE(Ok(x->GetIndex(xi)));
  ASSERT_TRUE(Ok(y->GetIndex(yi)));
  Constrain(yi, inner);

  const Q::IndexSet both{xi, yi};
  const auto it = Q::ChooseSurvivingNet(Q::BlockContext(nullptr, nullptr, sub, snapshot_, inner, nullptr, nullptr,
                                                        nullptr),
                                        both);
  ASSERT_NE(it, both.end());
  EXPECT_EQ(*it, yi);
  EXPECT_EQ(fake_.names, (std::vector<std::string>{"top", "top"}));
}

TEST_F(ConstraintCheck, AMissingNetAbortsWithTheDatabaseFailure) {
  const Index gone = AddNet("G");
  ASSERT_TRUE(Ok(top_->RemoveNet(gone)));
  const Q::IndexSet set{gone};
  EXPECT_THROW(Q::ChooseSurvivingNet(Context(root_), set), Result);
}

}  // namespace
