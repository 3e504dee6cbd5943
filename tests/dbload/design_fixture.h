// A small hierarchical design built through the database stand-in: a
// two-sheet top block with an instance U1 (id 7 on sheet "1") of a
// definition whose child block "mid" (one sheet, no sheet groups) holds the
// leaf instance U2, and a single-sheet block "ict".
#pragma once

#include <string>

#include "dbload/db_access.h"
#include "platform/db/db_fixture.h"

class DesignTest : public DbTest {
 protected:
  void BuildDesign() {
    using namespace Pellan;
    OpenMain(db_, snapshot_, locked_);
    top_ = AddBlock("top", {eBlockTypeSheets, eBlockTypeSchematic});
    mid_ = AddBlock("mid", {eBlockTypeSchematic});
    AddBlock("ict", {eBlockTypeSchematic});
    sheet1_ = AddSheet(top_, "1", "1");
    AddSheet(top_, "2", "5");

    MutableContainerT<IComp> hier, leaf;
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(hier, "lib", "midcell", "sym", {eCompTypeHierarchical})));
    ASSERT_TRUE(Ok(hier->SetChildBlock(ContainerT<IBlock const>(mid_))));
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(leaf, "lib", "res", "sym", {eCompTypeSymbol})));
    MutableContainerT<IComp> u1, u2, u3;
    ASSERT_TRUE(Ok(top_->AddComp(u1, ContainerT<IComp const>(hier), "U1")));
    ASSERT_TRUE(Ok(top_->AddComp(u3, ContainerT<IComp const>(leaf), "U3")));
    ASSERT_TRUE(Ok(mid_->AddComp(u2, ContainerT<IComp const>(leaf), "U2")));
    ASSERT_TRUE(Ok(u1->GetIndex(u1_)));
    ASSERT_TRUE(Ok(u2->GetIndex(u2_)));
    ASSERT_TRUE(Ok(u3->GetIndex(u3_)));

    // U1 is placed on sheet "1" with instance id 7, U3 on it with id 8.
    MutableContainerT<IBlockViewQrl> view;
    ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, top_, ContainerT<IGroup const>(sheet1_))));
    CompDataQrl data;
    data.id = 7;
    ASSERT_TRUE(Ok(view->SetCompData(ContainerT<IComp const>(u1), data)));
    data.id = 8;
    ASSERT_TRUE(Ok(view->SetCompData(ContainerT<IComp const>(u3), data)));
  }

  Pellan::MutableContainerT<Pellan::IBlock> AddBlock(const std::string& name,
                                                     const Pellan::BitContainerT<Pellan::EBlockType>& types) {
    Pellan::MutableContainerT<Pellan::IBlock> b;
    EXPECT_TRUE(Ok(locked_->AddBlock(b, name, false)));
    EXPECT_TRUE(Ok(b->SetType(types)));
    return b;
  }
  Pellan::MutableContainerT<Pellan::IGroup> AddSheet(const Pellan::MutableContainerT<Pellan::IBlock>& b,
                                                     const std::string& name, const std::string& id) {
    Pellan::MutableContainerT<Pellan::IGroup> g;
    Pellan::Index owner;
    EXPECT_TRUE(Ok(locked_->AddGroup(g, name, Pellan::eGroupTypeSheet)));
    EXPECT_TRUE(Ok(b->GetIndex(owner)));
    EXPECT_TRUE(Ok(g->SetOwner(owner)));
    EXPECT_TRUE(Ok(g->SetAttribute(Qrl::Pellan::MangledName("ID"), id)));
    return g;
  }

  Pellan::PellanPI db_;
  Pellan::ContainerT<Pellan::ISnapshot const> snapshot_;
  Pellan::MutableContainerT<Pellan::ISnapshot> locked_;
  Pellan::MutableContainerT<Pellan::IBlock> top_, mid_;
  Pellan::MutableContainerT<Pellan::IGroup> sheet1_;
  Pellan::Index u1_, u2_, u3_;
};
