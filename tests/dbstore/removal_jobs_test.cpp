// Removal, rename and sheet jobs, run through stores of a sheet on the
// database stand-in: what each removal key turns into, what each job takes
// out of or writes into the database, and what it locks.
#include "dbstore/removal_jobs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbstore/block_cache.h"
#include "dbstore/store_fixture.h"
#include "model/core/text.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"

namespace {

using namespace store_test;
using Joints = std::vector<std::pair<int32_t, Index>>;  // x and the object a joint touches

// Makes the jobs a test hands it whenever the store asks for a sheet job.
class Injector : public Q::StoreJobMaker {
 public:
  // Stays set after a store, so each later sheet job calls it again; a test that wants another
  // outcome changes a variable the function captured by reference. Left empty, it adds no jobs.
  std::function<void(Q::SheetStoreVisitor&)> make;
  void MakeSheetStoreJob(Q::SheetStoreVisitor& v) override {
    if (make) make(v);
  }
};

// Fails the store where it runs.
class ThrowJob : public Q::StoreJob {
 public:
  // Needs no lock, so it reaches Execute without depending on any database object. The thrown
  // string is the text that Store() then returns.
  void CollectLocks(Q::IndexSet*) override {}
  void Execute() override { throw std::string("later failure"); }
};

// Throws from the before-handler of one object's deletion or change, which
// makes the database refuse it.
class DeleteRefuser : public EventObserver {
 public:
  Index refused;
  void OnBeforeDelete(const Index&, const Index& object, int32_t, bool) override {
    if (object == refused) throw std::runtime_error("refused");
  }
  // Lets the same observer refuse a rename: the sheet test sets `refused` to the sheet's group.
  void OnBeforeChange(const Index& object, int32_t, bool) override {
    if (object == refused) throw std::runtime_error("refused");
  }
};

// Counts record writes of graphical nets.
class DataWrites : public EventObserver {
 public:
  // Reading an object that was not written gives 0, because operator[] creates the entry, so a
  // test can ask for the count of an untouched net directly.
  std::map<Index, int> writes;
  void OnAfterChange(const Index& object, int32_t kind, bool) override {
    if (kind == eChangeData) ++writes[object];
  }
};

// Builds database objects with the Add helpers, registers their removal through Remove and runs it
// with StoreNow. The helpers that add to the block share one lock, edit_, which is taken on first
// use and given up before a store. The objects being removed need no real in-memory counterpart,
// since an Index on a plain line is enough to register them.
class Removal : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Q::RemoveStoreJobMaker(&maker_);  // only the removal jobs and the injected ones
    Q::AddStoreJobMaker(&injector_);
    res_ = AddDefinition("res", {eCompTypeSymbol}, {"A", "B"});
    rip_ = AddDefinition("rip", {eCompTypeRipper}, {"S"});
  }
  void TearDown() override {
    // The injector is registered by address and its function may refer to locals of a finished
    // test, so it is taken out before anything else is torn down.
    Q::RemoveStoreJobMaker(&injector_);
    edit_.Reset();
    otherView_.Reset();
    StoreTest::TearDown();
  }

  // Locks the block on the first call and again after each StoreNow. The reference is to the
  // member itself, so it turns empty when edit_ is reset; code that needs the lock during a store
  // must hold a copy.
  MutableContainerT<IBlock>& Edit() {
    if (edit_.IsEmpty()) edit_ = Q::LockBlock(top_);
    return edit_;
  }
  // Stores with every handle of the test given up.
  std::string StoreNow() {
    // Only the block's lock is dropped. otherView_ stays held through the store, just as a loaded
    // sheet would keep its view.
    edit_.Reset();
    return Store();
  }

  // The name is given twice, so a definition starts with the same text in both places; the rename
  // test later expects both to change. The locks taken here end on return.
  Index AddDefinition(const std::string& name, BitContainerT<ECompType> types, std::vector<std::string> pins) {
    MutableContainerT<ISnapshot> s = Q::LockSnapshot(snapshot_);
    MutableContainerT<IComp> def;
    EXPECT_TRUE(Ok(s->AddCompDefinition(def, "lib", name, name, types)));
    for (const std::string& p : pins) {
      MutableContainerT<IPin> pin;
      EXPECT_TRUE(Ok(def->AddPin(pin, p, {ePinTypeIn})));
    }
    return Q::GetCompIndex(def);
  }
  // An instance with its pins in order.
  Index AddComp(const Index& definition, const std::string& label, std::vector<Index>* pins = nullptr) {
    MutableContainerT<IComp> comp;
    EXPECT_TRUE(Ok(Edit()->AddComp(comp, Q::GetCompByIndex(snapshot_, definition), label)));
    // Pins are appended, so the caller passes an empty vector if pins[0] is to be the first pin of
    // this instance.
    if (pins != nullptr) {
      IteratorT<IPin const> it = Q::ThrowingCall(ContainerT<IComp const>(comp), &IComp::GetIterPins);
      for (; it.IsValid(); ++it) pins->push_back(Q::GetPinIndex(it.GetContainer()));
    }
    return Q::GetCompIndex(comp);
  }
  Index AddNet(const std::string& label) {
    MutableContainerT<INet> net;
    EXPECT_TRUE(Ok(Edit()->AddNet(net, label, {})));
    return Q::GetNetIndex(ContainerT<INet const>(net));
  }
  // Draws a chain along y = 0 in which each joint is tied to the next: joints at x 0, 100 and 200
  // give the segments {0, 1} and {1, 2}. A single joint gives no segment, and an empty Index marks
  // a joint that touches nothing.
  static ListSegmentsQrl Segments(const Joints& joints) {
    ListSegmentsQrl s;
    for (const auto& [x, at] : joints) s.joints.Add({x, 0, at});
    for (int32_t i = 0; i + 1 < int32_t(joints.size()); ++i) s.segments.Add({i, i + 1});
    return s;
  }
  // Draws in the fixture's own sheet view. The joints are only the drawn record; tests that also
  // want a pin on the net call Connect for it.
  Index AddQrlNet(const Index& net, const Joints& joints) {
    NetDataQrl data;
    data.segments = Segments(joints);
    MutableContainerT<INetQrl> added;
    EXPECT_TRUE(Ok(sheetView_->AddNetQrl(added, Q::GetNetByIndex(snapshot_, net), data)));
    return Q::GetQrlNetIndex(ContainerT<INetQrl const>(added));
  }
  // A bus drawn in the view, listing the nets.
  Index AddBus(MutableContainerT<IBlockViewQrl>& view, const Joints& joints, const std::vector<Index>& nets = {}) {
    // The bus belongs to the block but its drawing belongs to the view passed in, which is how a
    // test gets a bus that is drawn on another sheet alone. Its net list is set only when nets are
    // given.
    MutableContainerT<IBus> bus;
    EXPECT_TRUE(Ok(Edit()->AddBus(bus, "B")));
    BusDataQrl data;
    data.segments = Segments(joints);
    EXPECT_TRUE(Ok(view->SetBusData(ContainerT<IBus const>(bus), data)));
    ListT<ContainerT<INet const>> list;
    for (const Index& n : nets) list.Add(Q::GetNetByIndex(snapshot_, n));
    if (!nets.empty()) {
      EXPECT_TRUE(Ok(bus->ReplaceNets(list)));
    }
    return Q::GetBusIndex(ContainerT<IBus const>(bus));
  }
  void Connect(const Index& pin, const Index& net) {
    MutableContainerT<IPin> locked = Q::LockPin(Q::GetPinByIndex(snapshot_, pin));
    EXPECT_TRUE(Ok(locked->Connect(Q::GetNetByIndex(snapshot_, net), -2)));
  }
  // A second sheet of the block, its view held as its loaded sheet holds it.
  MutableContainerT<IBlockViewQrl>& AddOtherSheet() {
    // The group becomes a sheet of the block by taking topIndex_ as its owner, and the view is
    // then added for that group. The view is kept in otherView_, so its records can still be read
    // after a store.
    MutableContainerT<ISnapshot> s = Q::LockSnapshot(snapshot_);
    MutableContainerT<IGroup> group;
    EXPECT_TRUE(Ok(s->AddGroup(group, "2", eGroupTypeSheet)));
    EXPECT_TRUE(Ok(group->SetOwner(topIndex_)));
    EXPECT_TRUE(Ok(IBlockViewQrl::Add(otherView_, Edit(), ContainerT<IGroup const>(group))));
    return otherView_;
  }
  // Registers the removal of the database object, as a deleted object of the sheet does.
  void Remove(const Index& index) {
    // The same kind of line stands in for a component, net, bus or definition: the Index it
    // carries selects the removal job. Each call uses a new id.
    object* o = AddLine(++lastId_);
    o->SetIndex(index);
    queue_->RegisterRemove(o);
  }

  // Keeps the joints' order and leaves an empty Index where a joint touches nothing, so a test can
  // tell exactly which joint was detached.
  std::vector<Index> JointsOf(const ListSegmentsQrl& s) {
    std::vector<Index> at;
    for (const auto& j : s.joints) at.push_back(j.index);
    return at;
  }
  std::vector<Index> QrlJoints(const Index& qrlNet) {
    NetDataQrl data;
    EXPECT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrlNet)->GetData(data)));
    return JointsOf(data.segments);
  }
  std::vector<Index> BusJoints(MutableContainerT<IBlockViewQrl>& view, const Index& bus) {
    BusDataQrl data;
    EXPECT_TRUE(Ok(view->GetBusData(Q::GetBusByIndex(snapshot_, bus), data)));
    return JointsOf(data.segments);
  }
  // A lookup that fails counts as gone. A type without a case is reported as a test failure, since
  // a bare false would let an EXPECT_FALSE pass without having looked.
  bool Exists(const Index& index) {
    IUIDManager m;
    EXPECT_TRUE(Ok(snapshot_->GetUIDManager(m)));
    switch (index.GetType()) {
      case eObjComp:
      case eObjCompDef: {
        ContainerT<IComp const> c;
        return m.GetComp(c, index).IsSuccess();
      }
      case eObjNet: {
        ContainerT<INet const> n;
        return m.GetNet(n, index).IsSuccess();
      }
      case eObjQrlNet: {
        ContainerT<INetQrl const> n;
        return m.GetQrlNet(n, index).IsSuccess();
      }
      case eObjBus: {
        ContainerT<IBus const> b;
        return m.GetBus(b, index).IsSuccess();
      }
      case eObjQrlLine: {
        ContainerT<ILineQrl const> l;
        return m.GetQrlLine(l, index).IsSuccess();
      }
      case eObjPin: {
        ContainerT<IPin const> p;
        return m.GetPin(p, index).IsSuccess();
      }
      default:
        ADD_FAILURE() << "no lookup for type " << index.GetType();
        return false;
    }
  }
  // Entries without a valid net are left out, so an empty result means that no net is connected to
  // the pin.
  std::vector<Index> NetsOnPin(const Index& pin) {
    std::vector<Index> nets;
    for (auto it = Q::ThrowingCall(Q::GetPinByIndex(snapshot_, pin), &IPin::GetIterNetsConnected); it.IsValid(); ++it)
      if (it.GetContainer().IsValid()) nets.push_back(Q::GetNetIndex(it.GetContainer()));
    return nets;
  }
  // The locks a job made outside a store collects.
  template <class Job>
  Q::IndexSet LocksOf(const Index& index) {
    // The job is built and asked for its locks but never executed, so the database stays as it was
    // and the answer reflects its present state, before any removal registered for the next store.
    Job job(queue_->GetVisitor().MakeBlockContext(), index);
    Q::IndexSet locks;
    job.CollectLocks(&locks);
    return locks;
  }

  Injector injector_;
  MutableContainerT<IBlock> edit_;
  MutableContainerT<IBlockViewQrl> otherView_;
  Index res_, rip_;
  int lastId_ = 100;
};

// ---- The factory ----

TEST_F(Removal, EachKeyGivesItsJobInItsList) {
  std::vector<Index> pins;
  const Index plain = AddComp(res_, "U1", &pins);
  // A ripper needs both the ripper type and the exact label "ripper". The next two each miss one
  // half: the right label on an ordinary definition, and the right type with a capital letter.
  // Both are expected to be removed as ordinary components.
  const Index ripper = AddComp(rip_, "ripper");
  const Index namedRipper = AddComp(res_, "ripper");  // a label alone makes no ripper
  const Index capital = AddComp(rip_, "Ripper");
  const Index owner = AddNet("N");
  edit_.Reset();
  const Index groupIndex = Q::GetGroupIndex(group_);

  enum Kind { kNone, kAttribute, kLabel, kComp, kRipper, kBus, kNet, kView, kDefinition };
  Q::RemovalKey attribute;
  attribute.attribute = true;
  attribute.name = "REFDES";
  Q::RemovalKey pinAttribute = attribute;
  pinAttribute.index = pins[0];
  Q::RemovalKey label;
  // The key carries the Index of a component, but with the label flag set it must give a label job
  // and not remove the component.
  label.label = true;
  label.index = plain;
  const auto object = [](const Index& index) {
    Q::RemovalKey key;
    key.index = index;
    return key;
  };
  // The bus, graphical net and view graphic keys carry made-up numbers and are still expected to
  // give a job, while a component has to be found first: number 4000 gives none. A plain net and a
  // block view also give none, as neither is removed by a key of its own.
  const struct {
    Q::RemovalKey key;
    Kind kind;
    Index owner;  // of an attribute job
  } cases[] = {
      {attribute, kAttribute, groupIndex},  // no owner: the sheet group's list
      {pinAttribute, kAttribute, pins[0]},
      {label, kLabel, {}},
      {object(plain), kComp, {}},
      {object(ripper), kRipper, {}},
      {object(namedRipper), kComp, {}},
      {object(capital), kComp, {}},
      {object(Index::Make(eObjComp, 4000, 1)), kNone, {}},  // already gone
      {object(res_), kDefinition, {}},
      {object(Index::Make(eObjBus, 1, 1)), kBus, {}},
      {object(Index::Make(eObjQrlNet, 1, 1)), kNet, {}},
      {object(Index::Make(eObjQrlLine, 1, 1)), kView, {}},
      {object(Index::Make(eObjQrlText, 1, 1)), kView, {}},
      {object(owner), kNone, {}},
      {object(Index::Make(eObjBlockView, 1, 1)), kNone, {}},
  };
  Q::SheetStoreVisitor& v = queue_->GetVisitor();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Jobs pile up in the visitor from case to case, as no store runs in between. The sizes before
    // the call show what this key added, and back() is then its job.
    const size_t first = v.GetFirstJobs().size(), second = v.GetSecondJobs().size();
    Q::MakeRemovalJobs(v, c.key);
    SCOPED_TRACE(i);
    if (c.kind == kNone) {
      EXPECT_EQ(v.GetFirstJobs().size() + v.GetSecondJobs().size(), first + second);
      continue;
    }
    if (c.kind == kDefinition) {
      // The definition job is the one expected in the second list; the other kinds go into the
      // first.
      ASSERT_EQ(v.GetSecondJobs().size(), second + 1);
      EXPECT_NE(dynamic_cast<Q::RemoveCompDefinitionJob*>(v.GetSecondJobs().back().get()), nullptr);
      continue;
    }
    ASSERT_EQ(v.GetFirstJobs().size(), first + 1);
    ASSERT_EQ(v.GetSecondJobs().size(), second);
    Q::StoreJob* job = v.GetFirstJobs().back().get();
    switch (c.kind) {
      case kAttribute: {
        auto* edit = dynamic_cast<Q::AttributeEditJob*>(job);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetOwner(), c.owner);
        break;
      }
      case kLabel: EXPECT_NE(dynamic_cast<Q::LabelEditJob*>(job), nullptr); break;
      case kComp: EXPECT_NE(dynamic_cast<Q::RemoveCompJob*>(job), nullptr); break;
      case kRipper: EXPECT_NE(dynamic_cast<Q::RemoveRipperJob*>(job), nullptr); break;
      case kBus: EXPECT_NE(dynamic_cast<Q::RemoveBusJob*>(job), nullptr); break;
      case kNet: EXPECT_NE(dynamic_cast<Q::RemoveNetJob*>(job), nullptr); break;
      case kView: EXPECT_NE(dynamic_cast<Q::RemoveViewObjectJob*>(job), nullptr); break;
      default: break;
    }
  }
}

// ---- Components ----

TEST_F(Removal, AComponentLeavesWithItsJointsDetachedFromNetsAndBuses) {
  std::vector<Index> pins, other;
  const Index u1 = AddComp(res_, "U1", &pins);
  AddComp(res_, "U2", &other);
  const Index n1 = AddNet("N1");
  // The three joints cover the outcomes in one record: the one on U1's pin must be emptied, the
  // free one stays free, and the one on U2's pin must keep its Index.
  const Index touching = AddQrlNet(n1, {{0, pins[0]}, {100, {}}, {200, other[0]}});
  const Index apart = AddQrlNet(n1, {{300, other[1]}, {400, {}}});  // same net, not on U1
  Connect(pins[0], n1);
  Connect(other[0], n1);
  const Index bus = AddBus(sheetView_, {{0, pins[1]}, {50, {}}});  // found through the pin's buses
  DataWrites writes;
  // Added only after the drawing is done, so the counts hold the store's writes alone. It is a
  // local and is taken out again right after the store.
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&writes)));

  Remove(u1);
  EXPECT_EQ(StoreNow(), "");
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&writes)));
  EXPECT_FALSE(Exists(u1));
  EXPECT_FALSE(Exists(pins[0]));
  EXPECT_EQ(QrlJoints(touching), (std::vector<Index>{{}, {}, other[0]}));
  EXPECT_EQ(QrlJoints(apart), (std::vector<Index>{other[1], {}}));
  EXPECT_EQ(writes.writes[touching], 1);
  EXPECT_EQ(writes.writes[apart], 0);  // nothing to detach: not rewritten
  EXPECT_EQ(BusJoints(sheetView_, bus), (std::vector<Index>{{}, {}}));
  EXPECT_EQ(NetsOnPin(other[0]), std::vector<Index>{n1});
}

TEST_F(Removal, ABusOnAnotherSheetIsDetachedThroughThatSheetsView) {
  std::vector<Index> pins;
  const Index u1 = AddComp(res_, "U1", &pins);
  const Index n1 = AddNet("N1");
  AddQrlNet(n1, {{0, pins[1]}, {100, {}}});
  Connect(pins[1], n1);
  MutableContainerT<IBlockViewQrl>& other = AddOtherSheet();
  // U1 is reached from sheet 1 while the joint to clear is in a record of sheet 2, so clearing it
  // through the stored sheet's own view would miss it.
  const Index bus = AddBus(other, {{0, pins[1]}, {70, {}}}, {n1});  // drawn on sheet 2 only

  Remove(u1);
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(u1));
  EXPECT_EQ(BusJoints(other, bus), (std::vector<Index>{{}, {}}));
  EXPECT_TRUE(Exists(bus));
}

TEST_F(Removal, AComponentAlreadyGoneIsNoFailureButARefusedRemovalIs) {
  std::vector<Index> pins;
  const Index gone = AddComp(res_, "U1", &pins);
  const Index n1 = AddNet("N1");
  const Index piece = AddQrlNet(n1, {{0, pins[0]}, {100, {}}});
  Connect(pins[0], n1);
  // Another edit of this store takes it first.
  struct RemoveFirst : Qrl::IUpdateAction {
    MutableContainerT<IBlock>* block;
    Index comp;
    // Throws if the component cannot be removed, which would make the store fail; the empty result
    // below therefore also shows that this edit went through.
    void Run() override { ThrowIfFailed((*block)->RemoveComp(comp)); }
  };
  auto action = std::make_unique<RemoveFirst>();
  // A copy of the lock, because StoreNow resets edit_ before the action runs and a pointer to that
  // member would find an empty handle.
  MutableContainerT<IBlock> remover = Edit();
  action->block = &remover;
  action->comp = gone;
  queue_->AddAction(std::move(action));
  Remove(gone);
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(gone));
  EXPECT_TRUE(Exists(piece));
  // Gives up the last copy of the old lock before AddComp locks the block again.
  remover.Reset();

  const Index refused = AddComp(res_, "U2");
  DeleteRefuser refuser;
  refuser.refused = refused;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  Remove(refused);
  EXPECT_NE(StoreNow(), "");
  EXPECT_TRUE(Exists(refused));
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));
  // The key of the first component is gone after its successful store, so the one left is the
  // refused removal. With the observer taken out, the next store completes it without a new
  // registration.
  EXPECT_EQ(queue_->GetRemovalKeys().size(), 1u);  // kept for the next store
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(refused));
}

TEST_F(Removal, ARipperLeavesWithoutTouchingNetData) {
  std::vector<Index> pins;
  const Index ripper = AddComp(rip_, "ripper", &pins);
  const Index n1 = AddNet("N1");
  // The joint names the ripper itself, not one of its pins. It still does so after the removal,
  // unlike the joints of an ordinary component, which are emptied.
  const Index piece = AddQrlNet(n1, {{0, ripper}, {100, {}}});
  Remove(ripper);
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(ripper));
  EXPECT_EQ(QrlJoints(piece), (std::vector<Index>{ripper, {}}));
}

// ---- Nets, buses, graphics, definitions ----

TEST_F(Removal, TheOnlyGraphicalNetTakesItsNetAlongOneOfSeveralLeavesIt) {
  std::vector<Index> pins;
  AddComp(res_, "U1", &pins);
  const Index alone = AddNet("ALONE");
  const Index only = AddQrlNet(alone, {{0, pins[0]}, {100, {}}});
  Connect(pins[0], alone);
  const Index shared = AddNet("SHARED");
  const Index first = AddQrlNet(shared, {{0, pins[1]}, {100, {}}});
  const Index second = AddQrlNet(shared, {{200, {}}, {300, {}}});
  Connect(pins[1], shared);
  edit_.Reset();

  // The only graphical net goes together with its whole net, and the job asks for no locks. When
  // another one remains, the net and the pin touched by the removed drawing are changed and
  // survive, so both must be locked.
  EXPECT_EQ(LocksOf<Q::RemoveNetJob>(only), Q::IndexSet{});
  EXPECT_EQ(LocksOf<Q::RemoveNetJob>(first), (Q::IndexSet{shared, pins[1]}));

  Remove(only);
  Remove(first);
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(only));
  EXPECT_FALSE(Exists(alone));
  EXPECT_FALSE(Exists(first));
  EXPECT_TRUE(Exists(shared));
  EXPECT_TRUE(Exists(second));
  // `second` touches no pin, so with `first` gone nothing drawn ties U1's pin to SHARED, and the
  // pin must be disconnected although the net stays.
  EXPECT_TRUE(NetsOnPin(pins[1]).empty());
}

TEST_F(Removal, ABusTakesItsSignalNetsAndTheNetsLeftWithoutGraphics) {
  std::vector<Index> pins;
  AddComp(res_, "U1", &pins);
  const Index signal = AddNet("D0");
  const Index piece = AddQrlNet(signal, {{0, pins[0]}, {100, {}}});
  Connect(pins[0], signal);
  const Index kept = AddNet("D1");  // drawn twice: keeps a graphical net
  const Index keptPiece = AddQrlNet(kept, {{0, {}}, {100, {}}});
  // This second drawing is not named in the signal list below, so it outlasts the bus and keeps D1
  // alive, whereas D0 loses its only one.
  AddQrlNet(kept, {{200, {}}, {300, {}}});
  const Index bus = AddBus(sheetView_, {{0, pins[0]}, {100, {}}}, {signal, kept});
  {
    MutableContainerT<IBus> locked;
    ASSERT_TRUE(Ok(LockerT<IBus>::Lock(Q::GetBusByIndex(snapshot_, bus), locked)));
    // The last signal names a graphical net that is gone; an odd item ends the list.
    const Index stale = Index::Make(eObjQrlNet, 9000, 1);
    // The list alternates a signal's number with its graphical net's Index as an integer: 0 with
    // piece, 1 with keptPiece, 2 with the missing one, and a final 3 with no partner.
    ASSERT_TRUE(Ok(locked->SetAttribute(
        "___Signals", "0," + std::to_string(piece.ToUInt64()) + ",1," + std::to_string(keptPiece.ToUInt64()) + ",2," +
                          std::to_string(stale.ToUInt64()) + ",3")));
  }
  edit_.Reset();
  // Both listed drawings are locked together with their nets, next to the bus itself. The missing
  // drawing and the unpaired 3 add nothing and must not make the collection fail.
  EXPECT_EQ(LocksOf<Q::RemoveBusJob>(bus), (Q::IndexSet{bus, piece, signal, keptPiece, kept}));

  Remove(bus);
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(bus));
  EXPECT_FALSE(Exists(piece));
  EXPECT_FALSE(Exists(signal));
  EXPECT_FALSE(Exists(keptPiece));
  EXPECT_TRUE(Exists(kept));
}

TEST_F(Removal, AViewGraphicLeavesTheView) {
  MutableContainerT<ILineQrl> line;
  LineDataQrl data;
  data.points.Add({0, 0});
  data.points.Add({10, 10});
  ASSERT_TRUE(Ok(sheetView_->AddLine(line, data)));
  Index index;
  ASSERT_TRUE(Ok(line->GetIndex(index)));
  // The test's own handle is given up before the store takes the line out of the view.
  line.Reset();
  Remove(index);
  Remove(Index::Make(eObjQrlRect, 7000, 1));  // gone already: no failure
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(index));
}

TEST_F(Removal, ADefinitionGoesOnlyWhenNoComponentUsesIt) {
  const Index unused = AddDefinition("unused", {eCompTypeSymbol}, {"A"});
  const Index physical = AddDefinition("phys", {eCompTypePhysical}, {"A"});
  const Index elsewhere = AddDefinition("elsewhere", {eCompTypeSymbol}, {"A"});
  // Used in the stored block itself, while "elsewhere" gets its instance in another block, so
  // looking only through the stored block would wrongly let that one go.
  AddComp(physical, "P1");
  {
    MutableContainerT<ISnapshot> s = Q::LockSnapshot(snapshot_);
    MutableContainerT<IBlock> other;
    ASSERT_TRUE(Ok(s->AddBlock(other, "other", true)));
    MutableContainerT<IComp> comp;
    ASSERT_TRUE(Ok(other->AddComp(comp, Q::GetCompByIndex(snapshot_, elsewhere), "X1")));
  }
  Remove(unused);
  Remove(physical);  // its instances would go with it
  Remove(elsewhere);
  // Keeping a definition that is still in use is not an error: the store succeeds and the
  // definition simply stays.
  EXPECT_EQ(StoreNow(), "");
  EXPECT_FALSE(Exists(unused));
  EXPECT_TRUE(Exists(physical));
  EXPECT_TRUE(Exists(elsewhere));
}

// ---- Label and attribute texts ----

TEST_F(Removal, ARemovedLabelEmptiesAComponentsOrBussLabelRecord) {
  const Index comp = AddComp(res_, "U1");
  const Index bus = AddBus(sheetView_, {{0, {}}, {10, {}}});
  LabelDataQrl shown;
  // Both records get a visible text first, since an untouched record could not show whether the
  // job emptied it.
  shown.text.text = "U1";
  shown.visibility = eVisibilityValue;
  ASSERT_TRUE(Ok(sheetView_->SetCompLabel(Q::GetCompByIndex(snapshot_, comp), shown)));
  ASSERT_TRUE(Ok(sheetView_->SetBusLabel(Q::GetBusByIndex(snapshot_, bus), shown)));
  const Index net = AddNet("N1");
  const Index piece = AddQrlNet(net, {{0, {}}, {10, {}}});
  injector_.make = [&](Q::SheetStoreVisitor& v) {
    for (const Index& owner : {comp, bus, piece}) {  // a net's label is its record's: nothing to do
      Q::RemovalKey key;
      key.label = true;
      key.index = owner;
      Q::MakeRemovalJobs(v, key);
    }
  };
  // No removal is registered here, so the store has to be asked for a sheet job; otherwise the
  // injected function would not be called.
  queue_->UpdateBlock();
  EXPECT_EQ(StoreNow(), "");
  LabelDataQrl label;
  ASSERT_TRUE(Ok(sheetView_->GetCompLabel(Q::GetCompByIndex(snapshot_, comp), label)));
  // An emptied label record is still there to be read: it has no text, and its visibility is -1.
  EXPECT_EQ(label.visibility, -1);
  EXPECT_EQ(label.text.text, "");
  ASSERT_TRUE(Ok(sheetView_->GetBusLabel(Q::GetBusByIndex(snapshot_, bus), label)));
  EXPECT_EQ(label.visibility, -1);
}

TEST_F(Removal, ARemovedAttributeLeavesItsOwnersListOrTheSheetGroupsWithoutOwner) {
  const Index comp = AddComp(res_, "U1");
  {
    MutableContainerT<IComp> locked = Q::LockComp(Q::GetCompByIndex(snapshot_, comp));
    ASSERT_TRUE(Ok(locked->SetAttribute("VALUE", "10k", eAttrType2)));
    // Shares its type with VALUE, so its survival shows that the removal goes by name and does not
    // clear the owner's other attributes.
    ASSERT_TRUE(Ok(locked->SetAttribute("TOL", "5%", eAttrType2)));
    MutableContainerT<IGroup> group;
    ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(group_, group)));
    ASSERT_TRUE(Ok(group->SetAttribute("TITLE", "amp")));
  }
  AttrDataQrl shown;
  shown.id = 7;
  ASSERT_TRUE(Ok(sheetView_->SetCompAttr(Q::GetCompByIndex(snapshot_, comp), "VALUE", "10k", shown)));
  ASSERT_TRUE(Ok(sheetView_->SetGroupAttr(group_, "TITLE", "amp", shown)));
  injector_.make = [&](Q::SheetStoreVisitor& v) {
    // The empty Index stands for a text of the sheet itself, whose attribute is kept on the
    // sheet's group.
    for (const Index& owner : {comp, Index()}) {
      Q::RemovalKey key;
      key.attribute = true;
      key.index = owner;
      key.name = owner.IsEmpty() ? "TITLE" : "VALUE";
      key.id = 7;
      Q::MakeRemovalJobs(v, key);
    }
  };
  queue_->UpdateBlock();
  EXPECT_EQ(StoreNow(), "");
  std::string value;
  EXPECT_FALSE(Q::GetCompByIndex(snapshot_, comp)->GetAttribute("VALUE", value, eAttrType2).IsSuccess());
  EXPECT_TRUE(Q::GetCompByIndex(snapshot_, comp)->GetAttribute("TOL", value, eAttrType2).IsSuccess());
  EXPECT_FALSE(group_->GetAttribute("TITLE", value).IsSuccess());
}

// ---- Renamed symbols ----

TEST_F(Removal, ARenamedSymbolRenamesItsDefinitionAndChildBlockAndARollbackKeepsTheFlag) {
  MutableContainerT<IBlock> child;
  {
    MutableContainerT<ISnapshot> s = Q::LockSnapshot(snapshot_);
    ASSERT_TRUE(Ok(s->AddBlock(child, "old", true)));
    MutableContainerT<IComp> def = Q::LockComp(Q::GetCompByIndex(snapshot_, res_));
    ASSERT_TRUE(Ok(def->SetChildBlock(ContainerT<IBlock const>(child))));
  }
  const Index childIndex = Q::GetBlockIndex(ContainerT<IBlock const>(child));
  child.Reset();
  block symbol(KIND_SYMBOL);
  // The definition's name and view name are both expected to become name and sheet joined,
  // "amp.1", while the child block takes the bare name "amp".
  symbol.SetNameOwned(kzStringDup("amp"));
  symbol.SetSheetName(Qrl::SheetName("1"));
  symbol.SetIndex(res_);
  symbol.SetNameChanged(true);
  bool fail = true;
  injector_.make = [&](Q::SheetStoreVisitor& v) {
    // The rename comes before the throwing job, so the names have already been changed when the
    // store fails and the rollback really has something to undo. The job keeps a pointer to the
    // symbol, which has to outlive the store.
    v.AddFirstJob(std::make_unique<Q::RenameBlockJob>(v.MakeBlockContext(), &symbol));
    if (fail) v.AddFirstJob(std::make_unique<ThrowJob>());
  };

  // A later failure rolls the names back and leaves the symbol to rename again.
  queue_->UpdateBlock();
  EXPECT_EQ(StoreNow(), "later failure");
  // The flag may be cleared only once a store has succeeded; cleared during the failed one, the
  // symbol would keep its new name while the database stayed at "res".
  EXPECT_TRUE(symbol.NameChanged());
  EXPECT_EQ(Q::GetCompName(Q::GetCompByIndex(snapshot_, res_)), "res");

  fail = false;
  queue_->UpdateBlock();
  EXPECT_EQ(StoreNow(), "");
  const ContainerT<IComp const> def = Q::GetCompByIndex(snapshot_, res_);
  EXPECT_EQ(Q::GetCompName(def), "amp.1");
  EXPECT_EQ(Q::ThrowingCall(def, &IComp::GetViewName), "amp.1");
  ContainerT<IBlock const> renamed;
  ASSERT_TRUE(Ok(snapshot_->GetBlock(renamed, childIndex)));
  EXPECT_EQ(Q::GetBlockName(renamed), "amp");
  EXPECT_FALSE(symbol.NameChanged());
}

// ---- The sheet ----

TEST_F(Removal, TheSheetJobWritesNameSizeAndExtentsAndThrowsARefusedRename) {
  using Qrl::Metrics::Resolutions;
  sheet_->SetSheetName(Qrl::SheetName("Main"));
  sheet_->SetSheetSize(3);
  sheet_->SetExtents(-10, -20, 1100, 850);

  DeleteRefuser refuser;
  // Refuses the group's change, so the new sheet name cannot be written. The failure has to come
  // out of Store() and leave the group's name at "1".
  refuser.refused = Q::GetGroupIndex(group_);
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  queue_->UpdateBlock();
  EXPECT_NE(StoreNow(), "");
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));
  EXPECT_EQ(Q::ThrowingCall(group_, &IObject::GetName), "1");

  EXPECT_EQ(StoreNow(), "");  // the request waited for this store
  EXPECT_EQ(Q::ThrowingCall(group_, &IObject::GetName), "Main");
  BlockDataQrl data;
  ASSERT_TRUE(Ok(view_->GetData(data)));
  // The sheet size 3 is written as it is; the four extents go through Env2Db, in the order left in
  // SetExtents.
  EXPECT_EQ(data, (BlockDataQrl{3, int32_t(Resolutions::Env2Db(-10)), int32_t(Resolutions::Env2Db(-20)),
                                int32_t(Resolutions::Env2Db(1100)), int32_t(Resolutions::Env2Db(850))}));
  // Guards the comparison above: if the conversion changed nothing, that check would pass even for
  // extents written without it.
  EXPECT_NE(Resolutions::Env2Db(1100), 1100);  // the database is written at its own resolution
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(*group_).Code(), Resolutions::GetDbWrite().Code());
}

}  // namespace
