// A database sheet to store into: design "main" with top-level block "top"
// (default configuration, sheet group "1" owned by the block, its view held
// locked as a loaded sheet holds it), an in-memory sheet of that name, and
// test jobs that add one database net per registered graphic, with failures
// injected at a chosen job.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dbload/db_access.h"
#include "dbstore/object_holder.h"
#include "dbstore/object_jobs.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/sheet_name.h"
#include "model/core/simple_object.h"
#include "model/model_fixture.h"
#include "platform/db/db_fixture.h"

namespace store_test {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Where the next failure is thrown: before the job of that number runs.
struct Injection {
  int failAt = -1;
  std::function<void()> thrower;
  int executed = 0;
};

// Adds a net labelled after the object's id and gives the object its Index.
class AddNetJob : public Q::BlockJob {
 public:
  AddNetJob(const Q::BlockContext& context, object* o, Injection* injection)
      : BlockJob(context), object_(o), injection_(injection) {}
  void CollectLocks(Q::IndexSet*) override {}
  void Execute() override {
    if (injection_->executed++ == injection_->failAt && injection_->thrower) injection_->thrower();
    MutableContainerT<INet> added;
    // Written through the holder's locked handle, as the store's jobs write.
    MutableContainerT<IBlock>& top = context_.holder->GetMutable<IBlock>(Q::GetBlockIndex(context_.block));
    ThrowIfFailed(top->AddNet(added, "N" + std::to_string(object_->GetId().Value()), {}));
    context_.journal->SetIndex(object_, Q::GetNetIndex(ContainerT<INet const>(added)));
  }

 private:
  object* object_;
  Injection* injection_;
};

class NetMaker : public Q::StoreJobMaker {
 public:
  explicit NetMaker(Injection* injection) : injection_(injection) {}
  void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object* o) override {
    if (pass == Q::VisitPass::kTextsGraphics && o->GetType() == OBJ_LINE)
      v.AddFirstJob(std::make_unique<AddNetJob>(v.MakeBlockContext(), o, injection_));
  }

 private:
  Injection* injection_;
};

class StoreTest : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/design.db";
    ASSERT_TRUE(Ok(db_.OpenPellan(ProjectData(path_, "test", true))));
    MutableContainerT<ISnapshot> locked;
    ASSERT_TRUE(Ok(db_.AddSnapshot(locked, "main")));
    ASSERT_TRUE(Ok(db_.GetSnapshotByName(snapshot_, "main")));
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
    MutableContainerT<IConfig> config;
    ASSERT_TRUE(Ok(locked->AddDefaultConfig(config, "top")));
    MutableContainerT<IGroup> group;
    ASSERT_TRUE(Ok(locked->AddGroup(group, "1", eGroupTypeSheet)));
    topIndex_ = Q::GetBlockIndex(ContainerT<IBlock const>(top));
    ASSERT_TRUE(Ok(group->SetOwner(topIndex_)));
    ASSERT_TRUE(Ok(IBlockViewQrl::Add(sheetView_, top, ContainerT<IGroup const>(group))));
    configIndex_ = Q::ThrowingCall(ContainerT<IConfig const>(config), &IObject::GetIndex);
    const Index groupIndex = Q::GetGroupIndex(ContainerT<IGroup const>(group));
    const Index viewIndex = Q::GetBlockViewIndex(ContainerT<IBlockViewQrl const>(sheetView_));
    // Read-only handles of their own: a copy of a locked handle would keep its lock.
    top.Reset();
    group.Reset();
    config.Reset();
    locked.Reset();
    ASSERT_TRUE(Ok(snapshot_->GetBlock(top_, topIndex_)));
    group_ = Q::GetGroupByIndex(snapshot_, groupIndex);
    view_ = Q::GetQrlBlockViewByIndex(snapshot_, viewIndex);

    sheet_ = std::make_unique<block>(KIND_SCHEMATIC);
    sheet_->SetSheetName(Qrl::SheetName("1"));
    queue_ = std::make_unique<Q::SheetUpdateQueue>(snapshot_, ContainerT<IPath const>(), top_, view_, sheet_.get(), group_);
    // The store's graphic jobs stay out: the test jobs stand in for them.
    Q::RemoveStoreJobMaker(&Q::GetObjectJobMaker());
    Q::AddStoreJobMaker(&maker_);
  }

  void TearDown() override {
    Q::RemoveStoreJobMaker(&maker_);
    Q::AddStoreJobMaker(&Q::GetObjectJobMaker());
    queue_.reset();
    sheet_.reset();
    sheetView_.Reset();
    top_.Reset();
    group_.Reset();
    view_.Reset();
    snapshot_.Reset();
    (void)db_.ClosePellan();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    Model::TearDown();
  }

  // A line of the sheet with that id.
  object* AddLine(int id) {
    simple_object* line = q_alloc_line();
    line->SetId(id);
    sheet_->AddObject(line, false);
    return line;
  }

  int CountNets() {
    ContainerT<IBlock const> top;
    EXPECT_TRUE(Ok(snapshot_->GetBlock(top, topIndex_)));
    IteratorT<INet const> nets;
    EXPECT_TRUE(Ok(top->GetIterNets(nets)));
    return int(nets.GetCount());
  }

  // Stores; the thrown text, or "" for success.
  std::string Store(bool useTransaction = true) {
    try {
      queue_->Store(useTransaction);
    } catch (const std::string& message) {
      return message.empty() ? "(empty)" : message;
    }
    return "";
  }

  std::string dir_, path_;
  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  ContainerT<IBlock const> top_;
  ContainerT<IGroup const> group_;
  ContainerT<IBlockViewQrl const> view_;
  MutableContainerT<IBlockViewQrl> sheetView_;
  Index topIndex_, configIndex_;
  std::unique_ptr<block> sheet_;
  Injection injection_;
  NetMaker maker_{&injection_};
  std::unique_ptr<Q::SheetUpdateQueue> queue_;
};

}  // namespace store_test
