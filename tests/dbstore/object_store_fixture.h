// A database sheet stored through the real object and attribute jobs: the
// store fixture without its test net maker, a definition "res" with pins A
// and B placed in the block, in-memory owners bound to database objects, a
// recorder of the database's events, and a way to run code inside a store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbstore/object_holder.h"
#include "dbstore/object_jobs.h"
#include "model/buses/bus.h"
#include "model/core/block_refs.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "dbstore/store_fixture.h"

namespace store_test {

// What the database was asked to write, one line per event.
class WriteRecorder : public EventObserver {
 public:
  void OnAfterChange(const Index& o, int32_t kind, bool) override { Log("change", o, kind); }
  void OnAfterQrlDataChange(const Index&, const Index& o, int32_t kind) override { Log("display", o, kind); }
  void OnAfterSetAttribute(const Index& o, const String& name, EAttributeType) override { Log("set " + name, o); }
  void OnAfterSetAttributes(const Index& o) override { Log("list", o); }
  void OnAfterRemoveAttribute(const Index& o, const String& name, EAttributeType) override {
    Log("remove " + name, o);
  }
  void OnAfterAdd(const Index&, const Index& o, int32_t kind, bool cascaded) override {
    if (!cascaded) Log("add", o, kind);
  }

  // How many events of the word about the object (kind -1: any).
  int Count(const std::string& word, const Index& o, int32_t kind = -1) const {
    int n = 0;
    for (const Event& e : events)
      if (e.word == word && e.object == o && (kind == -1 || e.kind == kind)) ++n;
    return n;
  }

  struct Event {
    std::string word;
    Index object;
    int32_t kind;
  };
  std::vector<Event> events;

 private:
  void Log(std::string word, const Index& o, int32_t kind = -1) { events.push_back({std::move(word), o, kind}); }
};

using ContextFn = std::function<void(const Q::BlockContext&)>;

class FnJob : public Q::BlockJob {
 public:
  FnJob(const Q::BlockContext& context, ContextFn fn, std::vector<Index> locks)
      : BlockJob(context), fn_(std::move(fn)), locks_(std::move(locks)) {}
  void CollectLocks(Q::IndexSet* locks) override { locks->insert(locks_.begin(), locks_.end()); }
  void Execute() override { fn_(context_); }

 private:
  ContextFn fn_;
  std::vector<Index> locks_;
};

// Adds the queued functions as second-list jobs of a sheet store.
class FnMaker : public Q::StoreJobMaker {
 public:
  void MakeSheetStoreJob(Q::SheetStoreVisitor& v) override {
    for (auto& [fn, locks] : pending) v.AddSecondJob(std::make_unique<FnJob>(v.MakeBlockContext(), fn, locks));
    pending.clear();
  }
  std::vector<std::pair<ContextFn, std::vector<Index>>> pending;
};

class ObjectStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Q::RemoveStoreJobMaker(&maker_);
    Q::AddStoreJobMaker(&Q::GetObjectJobMaker());
    Q::AddStoreJobMaker(&fns_);
    ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&recorder_)));
  }

  void TearDown() override {
    (void)snapshot_->RemoveEventObserver(&recorder_);
    Q::RemoveStoreJobMaker(&fns_);
    Q::RemoveStoreJobMaker(&Q::GetObjectJobMaker());
    queue_.reset();
    sheet_.reset();
    if (symbol_ != nullptr) q_free_block(symbol_);
    StoreTest::TearDown();
  }

  // ---- Database objects ----
  // The definition "res" (pins A and B, or the given names), made once.
  ContainerT<IComp const> Definition(std::vector<std::string> pins = {"A", "B"}) {
    if (definition_.IsEmpty()) {
      MutableContainerT<ISnapshot> locked = Q::LockSnapshot(snapshot_);
      MutableContainerT<IComp> def;
      EXPECT_TRUE(Ok(locked->AddCompDefinition(def, "lib", "res", "res", {eCompTypeSymbol})));
      for (const std::string& name : pins) {
        MutableContainerT<IPin> p;
        EXPECT_TRUE(Ok(def->AddPin(p, name, {ePinTypeIn})));
      }
      EXPECT_TRUE(Ok(snapshot_->GetCompDefinition(definition_, Q::GetCompIndex(def))));
    }
    return definition_;
  }

  // A database instance of "res" in the block; its pins in `pins`.
  Index AddDbComp(const std::string& label, std::vector<Index>* pins = nullptr) {
    MutableContainerT<IComp> comp;
    EXPECT_TRUE(Ok(Q::LockBlock(top_)->AddComp(comp, Definition(), label)));
    if (pins != nullptr) {
      IteratorT<IPin const> it;
      EXPECT_TRUE(Ok(comp->GetIterPins(it)));
      for (; it.IsValid(); ++it) pins->push_back(Q::GetPinIndex(it.GetContainer()));
    }
    return Q::GetCompIndex(comp);
  }

  Index AddDbNet(const std::string& label, Index* qrlNet) {
    MutableContainerT<INet> n;
    EXPECT_TRUE(Ok(Q::LockBlock(top_)->AddNet(n, label, {eNetTypeSignal})));
    NetDataQrl data;
    data.name = label;
    MutableContainerT<INetQrl> added;
    EXPECT_TRUE(Ok(sheetView_->AddNetQrl(added, ContainerT<INet const>(n), data)));
    *qrlNet = Q::ThrowingCall(ContainerT<INetQrl const>(added), &IObject::GetIndex);
    return Q::GetNetIndex(ContainerT<INet const>(n));
  }

  Index AddDbBus(const std::string& label) {
    MutableContainerT<IBus> b;
    EXPECT_TRUE(Ok(Q::LockBlock(top_)->AddBus(b, label)));
    return Q::GetBusIndex(ContainerT<IBus const>(b));
  }

  // ---- In-memory owners and texts ----
  // A labelled component of a two-pin symbol; the connections get the pin
  // Indexes given, in pin order.
  component* AddComp(const std::string& label, const Index& index, const std::vector<Index>& pins = {}) {
    if (symbol_ == nullptr) {
      symbol_ = new block(KIND_SYMBOL);
      q_copy_block(symbol_);
      for (int i = 0; i < 2; ++i) {
        pin* p = q_alloc_pin();
        p->SetFirstEnd(0, 10 * i);
        p->SetSecondEnd(5, 10 * i);
        p->SetId(symbol_->GetLastId());
        symbol_->AddObject(p, false);
      }
    }
    component* c = q_alloc_comp();
    c->SetSymbol(symbol_);
    c->SetIndex(index);
    sheet_->AddObject(c, false);
    AddLabel(c, label.c_str());
    q_add_comp_cnts(c);
    size_t i = 0;
    for (object* o : symbol_->GetObjects()) {
      if (o->GetType() != OBJ_PIN || i >= pins.size()) continue;
      c->GetConnection(static_cast<pin*>(o))->index = pins[i++];
    }
    return c;
  }

  pin* SymbolPin(int i) {
    int n = 0;
    for (object* o : symbol_->GetObjects())
      if (o->GetType() == OBJ_PIN && n++ == i) return static_cast<pin*>(o);
    return nullptr;
  }

  // An attribute text "NAME=VALUE" of the owner (null: of the sheet).
  text* AddAttr(net_comp_or_pin* owner, const char* nameValue, int32_t id, pin* onPin = nullptr) {
    text* t = q_alloc_attribute(id);
    t->SetValue(nameValue);
    if (owner != nullptr) owner->AddText(t);
    if (onPin != nullptr) t->SetSubObject(onPin);
    sheet_->AddObject(t, false);
    return t;
  }

  text* AddLabel(net_comp_or_pin* owner, const char* label) {
    text* t = q_alloc_label();
    t->SetValue(label);
    owner->AddText(t);
    sheet_->AddObject(t, false);
    return t;
  }

  // Runs fn inside the next store (second job list), with those locks.
  void InStore(ContextFn fn, std::vector<Index> locks = {}) {
    fns_.pending.emplace_back(std::move(fn), std::move(locks));
    queue_->UpdateBlock();
    EXPECT_EQ(Store(), "");
  }

  ListAttribute Attributes(const ContainerT<IComp const>& comp) {
    ListAttribute list;
    EXPECT_TRUE(Ok(comp->GetAttributes(list)));
    return list;
  }

  FnMaker fns_;
  WriteRecorder recorder_;
  ContainerT<IComp const> definition_;
  block* symbol_ = nullptr;
};

}  // namespace store_test
