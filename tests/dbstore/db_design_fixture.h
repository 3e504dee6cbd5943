// A design database with one sheet block for the store-side caches: block
// "top" with sheet groups and their views, a two-pin definition "res" with
// instances, and helpers that add nets with graphical nets, and a recorder of
// lock events.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "platform/db/db_fixture.h"

class DbDesignTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    ASSERT_TRUE(Ok(locked_->AddBlock(top_, "top", false)));
    ASSERT_TRUE(Ok(top_->SetType({Pellan::eBlockTypeSchematic, Pellan::eBlockTypeSheets})));
    ASSERT_TRUE(Ok(top_->GetIndex(topIndex_)));
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(res_, "lib", "res", "res", {Pellan::eCompTypeSymbol})));
    Pellan::MutableContainerT<Pellan::IPin> a, b;
    ASSERT_TRUE(Ok(res_->AddPin(a, "A", {Pellan::ePinTypeIn})));
    ASSERT_TRUE(Ok(res_->AddPin(b, "B", {Pellan::ePinTypeOut})));
    ASSERT_TRUE(Ok(a->GetIndex(pinA_)));
    ASSERT_TRUE(Ok(b->GetIndex(pinB_)));
  }

  // A new sheet group of the block with its view (kept locked).
  Pellan::MutableContainerT<Pellan::IBlockViewQrl>& AddSheet(const std::string& name) {
    Pellan::MutableContainerT<Pellan::IGroup> group;
    EXPECT_TRUE(Ok(locked_->AddGroup(group, name, Pellan::eGroupTypeSheet)));
    EXPECT_TRUE(Ok(group->SetOwner(topIndex_)));
    views_.emplace_back();
    EXPECT_TRUE(Ok(Pellan::IBlockViewQrl::Add(views_.back(), top_, group)));
    return views_.back();
  }

  // A new instance of "res"; its two pins in `pins`.
  Pellan::Index AddRes(const std::string& label, std::vector<Pellan::Index>* pins = nullptr) {
    Pellan::MutableContainerT<Pellan::IComp> comp;
    EXPECT_TRUE(Ok(top_->AddComp(comp, res_, label)));
    Pellan::Index index;
    EXPECT_TRUE(Ok(comp->GetIndex(index)));
    if (pins) {
      Pellan::IteratorT<Pellan::IPin const> it;
      EXPECT_TRUE(Ok(comp->GetIterPins(it)));
      for (; it.IsValid(); ++it) {
        Pellan::Index p;
        EXPECT_TRUE(Ok(it->GetIndex(p)));
        pins->push_back(p);
      }
    }
    return index;
  }

  Pellan::Index AddNet(const std::string& label) {
    Pellan::MutableContainerT<Pellan::INet> net;
    EXPECT_TRUE(Ok(top_->AddNet(net, label, {Pellan::eNetTypeSignal, Pellan::eNetTypeDrawn})));
    Pellan::Index index;
    EXPECT_TRUE(Ok(net->GetIndex(index)));
    return index;
  }

  // A graphical net of the net in the view, with its label text and name
  // list, and joints on the given pins.
  Pellan::Index AddQrlNet(Pellan::MutableContainerT<Pellan::IBlockViewQrl>& view, const Pellan::Index& net,
                          const std::string& label, std::vector<std::string> names = {},
                          std::vector<Pellan::Index> pins = {}) {
    Pellan::NetDataQrl data;
    data.label.text.text = label;
    data.name = label;
    for (std::string& n : names) data.joinedNames.Add(std::move(n));
    int32_t x = 0;
    for (const Pellan::Index& p : pins) data.segments.joints.Add({x += 100, 0, p});
    Pellan::MutableContainerT<Pellan::INetQrl> added;
    EXPECT_TRUE(Ok(view->AddNetQrl(added, Qrl::Pellan::GetNetByIndex(snapshot_, net), data)));
    Pellan::Index index;
    EXPECT_TRUE(Ok(added->GetIndex(index)));
    return index;
  }

  Pellan::PellanPI db_;
  Pellan::ContainerT<Pellan::ISnapshot const> snapshot_;
  Pellan::MutableContainerT<Pellan::ISnapshot> locked_;
  Pellan::MutableContainerT<Pellan::IBlock> top_;
  Pellan::Index topIndex_;
  Pellan::MutableContainerT<Pellan::IComp> res_;
  Pellan::Index pinA_, pinB_;
  std::deque<Pellan::MutableContainerT<Pellan::IBlockViewQrl>> views_;
};

// Counts lock and unlock notices per Index.
class LockCounter : public Pellan::EventObserver {
 public:
  void OnLock(const Pellan::Index& object, const Pellan::String&, const Pellan::String&) override { ++locks[object]; }
  void OnUnLock(const Pellan::Index& object, const Pellan::String&, const Pellan::String&) override {
    ++unlocks[object];
  }
  std::map<Pellan::Index, int> locks, unlocks;
};
