// Events: every change heard before and after with its kind and parent, by
// every observer of the snapshot in registration order (those registered
// through a sub-client too); a throw from a before-handler cancels the
// change; transactions, rollbacks and locks are announced.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db_fixture.h"

using namespace Pellan;

namespace {

// Builds a short name for an object from the top eight bits of its 64-bit Index and its serial: a
// top byte of 5 with serial 12 gives "5:12". The recorder and the expected lists both go through
// it, so no test needs to know a serial in advance.
std::string Id(const Index& index) { return std::to_string(index.ToUInt64() >> 56) + ":" + std::to_string(index.GetSerial()); }

// Writes each event as a line into a shared log.
class Recorder : public EventObserver {
 public:
  // The log is held by reference, so several recorders can write into one vector and their lines
  // show who heard what first. The vector must outlive the recorder.
  Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}

  // The line is written before the throw, so a refused add still leaves its "before" line and the
  // tests can see that no "after" line followed.
  void OnBeforeAdd(const Index& parent, const Index& object, int32_t kind, bool) override {
    Put("before add " + std::to_string(kind) + " " + Id(object) + " in " + Id(parent));
    // Thrown as a Result, whose category and code 999 come back unchanged from the call that tried
    // the add.
    if (throwOnAdd) throw Result::Failure(eCategoryModel, 999, "refused by the observer");
  }
  void OnAfterAdd(const Index& parent, const Index& object, int32_t kind, bool) override {
    Put("after add " + std::to_string(kind) + " " + Id(object) + " in " + Id(parent));
  }
  // The suffix " cascaded" tells an object deleted along with its owner from one deleted by its
  // own call. The parent is not logged.
  void OnBeforeDelete(const Index&, const Index& object, int32_t kind, bool cascaded) override {
    Put("before delete " + std::to_string(kind) + " " + Id(object) + (cascaded ? " cascaded" : ""));
    // A standard exception rather than a Result, so it carries no code: the refused call then
    // answers with eCodeCancelled.
    if (throwOnDelete) throw std::runtime_error("keep it");
  }
  void OnAfterDelete(const Index&, const Index& object, int32_t kind, bool cascaded) override {
    Put("after delete " + std::to_string(kind) + " " + Id(object) + (cascaded ? " cascaded" : ""));
  }
  // The cascaded flag is dropped here, so a change made in the course of another operation reads
  // the same as a direct one.
  void OnBeforeChange(const Index& object, int32_t kind, bool) override {
    Put("before change " + std::to_string(kind) + " " + Id(object));
  }
  void OnAfterChange(const Index& object, int32_t kind, bool) override {
    Put("after change " + std::to_string(kind) + " " + Id(object));
  }
  // The kind comes first, then the object shown, then the view it is shown in, although the view
  // is the first argument.
  void OnAfterQrlDataChange(const Index& view, const Index& object, int32_t kind) override {
    Put("display " + std::to_string(kind) + " " + Id(object) + " in " + Id(view));
  }
  void OnAfterConnectivityChange(const Index& pin, const Index& net, int32_t kind) override {
    Put("connectivity " + std::to_string(kind) + " " + Id(pin) + " " + Id(net));
  }
  // The type is logged as its number, so eAttrType2 reads as 2. The event does not bring the
  // value.
  void OnAfterSetAttribute(const Index& object, const String& name, EAttributeType type) override {
    Put("set attribute " + name + " " + std::to_string(type) + " " + Id(object));
  }
  // Silent unless logLocks is set, so lock events cannot get into the exact lists that the other
  // tests compare. Of the user it logs just that a name was given, not the name.
  void OnLock(const Index& object, const String& user, const String&) override {
    if (logLocks) Put("lock " + Id(object) + (user.empty() ? "" : " by user"));
  }
  void OnUnLock(const Index& object, const String&, const String&) override {
    if (logLocks) Put("unlock " + Id(object));
  }
  // Logs how many objects were locked at once. Unlike the single locks, this does not depend on
  // logLocks.
  void OnMultiLock(const ListT<Index>& objects, const String&, const String&) override {
    Put("multilock " + std::to_string(objects.size()));
  }
  void OnMultiUnLock(const ListT<Index>& objects, const String&, const String&) override {
    Put("multiunlock " + std::to_string(objects.size()));
  }
  void OnBeforeTransaction() override { Put("begin"); }
  void OnBeforeRollbackTransaction() override { Put("before rollback"); }
  // One handler serves both endings, and the flag picks the word. A rollback is thus two lines,
  // "before rollback" and then "rolled back".
  void OnAfterTransaction(bool committed) override { Put(committed ? "committed" : "rolled back"); }

  // The switches are off at first and may be turned while the recorder is registered, since the
  // snapshot is given a pointer to it and not a copy.
  bool throwOnAdd = false;
  bool throwOnDelete = false;
  bool logLocks = false;

 private:
  void Put(const std::string& line) { log_.push_back(name_ + ": " + line); }
  std::vector<std::string>& log_;
  std::string name_;
};

}  // namespace

// Keeps one open database with a locked snapshot and block for the whole test. Members are
// destroyed in reverse order, so the containers let go of their objects before db_ itself goes.
class EventsTest : public DbTest {
 protected:
  // No observer is registered yet, so adding the block "top" leaves nothing in the log. If an
  // assertion fails here, the test body does not run.
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    ASSERT_TRUE(Ok(locked_->AddBlock(top_, "top", false)));
    ASSERT_TRUE(Ok(top_->GetIndex(topIndex_)));
  }
  // Hands over the lines so far and leaves the log empty, so a check sees just what happened since
  // the last call. The vector object stays the same one, which keeps the recorders' references
  // good.
  std::vector<std::string> Take() { return std::exchange(log_, {}); }

  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<ISnapshot> locked_;
  MutableContainerT<IBlock> top_;
  Index topIndex_;
  std::vector<std::string> log_;
};

TEST_F(EventsTest, ChangesAreHeardWithTheirKindsByEveryObserverInOrder) {
  // Both write into the same log, so the order of the lines is the order in which the observers
  // were called.
  Recorder a(log_, "a"), b(log_, "b");
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&a)));
  // The second observer comes through a sub-client of the same file.
  PellanPI sub;
  ContainerT<ISnapshot const> subSnapshot;
  ASSERT_TRUE(Ok(sub.AttachSubClient(path_, "Observer1")));
  ASSERT_TRUE(Ok(sub.GetSnapshotByName(subSnapshot, "main")));
  ASSERT_TRUE(Ok(subSnapshot->AddEventObserver(&b)));

  MutableContainerT<INet> net;
  ASSERT_TRUE(Ok(top_->AddNet(net, "A", {eNetTypeSignal})));
  Index netIndex;
  ASSERT_TRUE(Ok(net->GetIndex(netIndex)));
  const std::string n = Id(netIndex), t = Id(topIndex_);
  // Both observers hear "before" ahead of the first "after": a, b, a, b and not a, a, b, b.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a: before add 57 " + n + " in " + t, "b: before add 57 " + n + " in " + t,
                                              "a: after add 57 " + n + " in " + t, "b: after add 57 " + n + " in " + t}));
  // From here on just "a" listens. A second removal of the same observer fails instead of passing
  // silently.
  ASSERT_TRUE(Ok(subSnapshot->RemoveEventObserver(&b)));
  EXPECT_FALSE(subSnapshot->RemoveEventObserver(&b));

  // A view with a graphical net of the net, its data and net changed.
  MutableContainerT<IGroup> group;
  MutableContainerT<IBlockViewQrl> view;
  MutableContainerT<INetQrl> drawing;
  MutableContainerT<INet> other;
  MutableContainerT<IBus> bus;
  ASSERT_TRUE(Ok(locked_->AddGroup(group, "1", eGroupTypeSheet)));
  ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, top_, group)));
  ASSERT_TRUE(Ok(top_->AddNet(other, "B", {eNetTypeSignal})));
  ASSERT_TRUE(Ok(top_->AddBus(bus, "D[0:1]")));
  // Drops the lines of the group, the view, the second net and the bus, so the long list below
  // starts with the graphical net.
  Take();
  NetDataQrl data;
  data.name = "A";
  ASSERT_TRUE(Ok(view->AddNetQrl(drawing, net, data)));
  // The Index values are taken now because the expected lines name these objects after three of
  // them have been removed.
  Index viewIndex, drawingIndex, otherIndex, busIndex;
  ASSERT_TRUE(Ok(view->GetIndex(viewIndex)));
  ASSERT_TRUE(Ok(drawing->GetIndex(drawingIndex)));
  ASSERT_TRUE(Ok(other->GetIndex(otherIndex)));
  ASSERT_TRUE(Ok(bus->GetIndex(busIndex)));
  const std::string q = Id(drawingIndex), v = Id(viewIndex);
  data.id = 7;
  // The calls from here to RemoveNet match the list below in order: SetData gives change 13,
  // SetNet change 52 and SetLabel change 21, with a before and an after line for each.
  ASSERT_TRUE(Ok(drawing->SetData(data)));
  ASSERT_TRUE(Ok(drawing->SetNet(other)));
  ASSERT_TRUE(Ok(net->SetLabel("A2")));
  // This and the two display calls below leave a single line each, as the recorder has just an
  // "after" handler for them.
  ASSERT_TRUE(Ok(net->SetAttribute("X", "1", eAttrType2)));
  ASSERT_TRUE(Ok(view->SetBusData(bus, BusDataQrl{})));
  ASSERT_TRUE(Ok(view->SetNetAttr(net, "X", "1", AttrDataQrl{})));
  ASSERT_TRUE(Ok(view->RemoveByIndex(drawingIndex)));
  ASSERT_TRUE(Ok(top_->RemoveBus(busIndex)));
  // The drawing was moved to the other net and then deleted, so this net has no graphical net left
  // to detach and its two delete lines stand side by side.
  ASSERT_TRUE(Ok(top_->RemoveNet(netIndex)));
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "a: before add 49 " + q + " in " + v,
                        "a: after add 49 " + q + " in " + v,
                        "a: before change 13 " + q,
                        "a: after change 13 " + q,
                        "a: before change 52 " + q,
                        "a: after change 52 " + q,
                        "a: before change 21 " + n,
                        "a: after change 21 " + n,
                        "a: set attribute X 2 " + n,
                        "a: display 2 " + Id(busIndex) + " in " + v,
                        "a: display 8 " + n + " in " + v,
                        "a: before delete 44 " + q,
                        "a: after delete 44 " + q,
                        "a: before delete 4 " + Id(busIndex),
                        "a: after delete 4 " + Id(busIndex),
                        "a: before delete 47 " + n,
                        "a: after delete 47 " + n,
                    }));

  // Removing a view deletes its graphics with it: each is announced.
  MutableContainerT<ILineQrl> line;
  ASSERT_TRUE(Ok(view->AddLine(line, LineDataQrl{})));
  Index lineIndex;
  ASSERT_TRUE(Ok(line->GetIndex(lineIndex)));
  line.Reset();
  Take();
  MutableContainerT<IComp> definition;
  // Builds three levels, a definition with a view with a line in it, so that one removal has to
  // reach two levels down.
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(definition, "lib", "and", "sym", {eCompTypeSymbol})));
  MutableContainerT<ICompViewQrl> compView;
  ASSERT_TRUE(Ok(ICompViewQrl::Add(compView, definition)));
  MutableContainerT<ILineQrl> symLine;
  ASSERT_TRUE(Ok(compView->AddLine(symLine, LineDataQrl{})));
  Index definitionIndex, compViewIndex, symLineIndex;
  ASSERT_TRUE(Ok(definition->GetIndex(definitionIndex)));
  ASSERT_TRUE(Ok(compView->GetIndex(compViewIndex)));
  ASSERT_TRUE(Ok(symLine->GetIndex(symLineIndex)));
  // Clears the lines of the building, so the next Take holds the removal alone.
  Take();
  ASSERT_TRUE(Ok(locked_->RemoveCompDefinition(definitionIndex)));
  const std::vector<std::string> removed = Take();
  // The view and its line are searched for rather than compared by place, so their order among the
  // cascaded deletes is left open.
  EXPECT_NE(std::find(removed.begin(), removed.end(), "a: after delete 46 " + Id(compViewIndex) + " cascaded"),
            removed.end());
  EXPECT_NE(std::find(removed.begin(), removed.end(), "a: after delete 39 " + Id(symLineIndex) + " cascaded"),
            removed.end());
  // The definition's own "after" comes last, once what it contained is gone, and has no suffix
  // because it was removed by name.
  EXPECT_EQ(removed.back(), "a: after delete 42 " + Id(definitionIndex));
  // The recorder is a local while the snapshot is a member of the fixture and lives longer, so the
  // pointer must be taken back before the test ends.
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&a)));
}

TEST_F(EventsTest, AThrowBeforeAChangeCancelsIt) {
  Recorder a(log_, "a");
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&a)));
  a.throwOnAdd = true;
  MutableContainerT<INet> net;
  // The observer's own category and code reach the caller of AddNet.
  EXPECT_TRUE(Fails(top_->AddNet(net, "A", {}), eCategoryModel, 999));
  EXPECT_TRUE(net.IsEmpty());
  // The block is asked too: an empty container alone would not show that no net was left behind in
  // it.
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(top_->GetIterNets(nets)));
  EXPECT_EQ(nets.GetCount(), 0u);
  const std::vector<std::string> refused = Take();
  // Just the "before" line: a cancelled add has no "after".
  ASSERT_EQ(refused.size(), 1u);
  // rfind with position 0 tests for a prefix. The refused net's Index was never handed out, so the
  // rest of the line cannot be compared.
  EXPECT_EQ(refused[0].rfind("a: before add 57 ", 0), 0u) << refused[0];

  a.throwOnAdd = false;
  ASSERT_TRUE(Ok(top_->AddNet(net, "A", {})));
  Index netIndex;
  ASSERT_TRUE(Ok(net->GetIndex(netIndex)));
  a.throwOnDelete = true;
  // Here the handler throws a standard exception, so the code is eCodeCancelled and not 999. The
  // net stays usable.
  EXPECT_TRUE(Fails(top_->RemoveNet(netIndex), eCategoryModel, eCodeCancelled));
  EXPECT_TRUE(net.IsValid());
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&a)));
}

TEST_F(EventsTest, TransactionsRollbacksAndLocksAreAnnounced) {
  Recorder a(log_, "a");
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&a)));
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  MutableContainerT<INet> net;
  ASSERT_TRUE(Ok(top_->AddNet(net, "A", {})));
  net.Reset();
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  // A transaction without any change is announced like another, at its begin and at its rollback.
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
  std::vector<std::string> log = Take();
  // Guards the end() - 4 below, which would leave the vector if fewer lines had come.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "a: begin");
  // Compares the last four lines only. The add of the net lies before them and is not checked
  // here.
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"a: committed", "a: begin", "a: before rollback", "a: rolled back"}));

  // Switched on just now, so locks taken during the transactions above leave no lines.
  a.logLocks = true;
  ContainerT<IBlock const> block(top_);
  MutableContainerT<IBlock> mine;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(block, mine)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::UnLock(mine)));
  IMultiLocker multi;
  ListT<Index> refused;
  ASSERT_TRUE(Ok(snapshot_->GetMultiLocker(multi)));
  ASSERT_TRUE(Ok(multi.AddLock(topIndex_)));
  ASSERT_TRUE(Ok(multi.DoLock(refused)));
  ASSERT_TRUE(Ok(multi.UnLock()));
  // The multi-lock of one object gives "multilock 1" and no single "lock" line, although logLocks
  // is on.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a: lock " + Id(topIndex_) + " by user", "a: unlock " + Id(topIndex_),
                                              "a: multilock 1", "a: multiunlock 1"}));
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&a)));
}

// Removing a net leaves its graphical nets without one: each is announced as
// a change of its net, inside the net's delete events; a refusal keeps all.
TEST_F(EventsTest, RemovingANetAnnouncesEachDetachedGraphicalNet) {
  MutableContainerT<INet> net;
  MutableContainerT<IGroup> group;
  MutableContainerT<IBlockViewQrl> view;
  MutableContainerT<INetQrl> first, second;
  ASSERT_TRUE(Ok(top_->AddNet(net, "A", {eNetTypeSignal})));
  ASSERT_TRUE(Ok(locked_->AddGroup(group, "1", eGroupTypeSheet)));
  ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, top_, group)));
  // Two graphical nets of one net, so the removal has more than one to detach.
  ASSERT_TRUE(Ok(view->AddNetQrl(first, net, NetDataQrl{})));
  ASSERT_TRUE(Ok(view->AddNetQrl(second, net, NetDataQrl{})));
  Index netIndex, firstIndex, secondIndex;
  ASSERT_TRUE(Ok(net->GetIndex(netIndex)));
  ASSERT_TRUE(Ok(first->GetIndex(firstIndex)));
  ASSERT_TRUE(Ok(second->GetIndex(secondIndex)));

  // Records like its base but refuses one kind of change. The base handler runs first, so the
  // refused change is logged before the throw.
  struct Refuser : Recorder {
    using Recorder::Recorder;
    bool refuse = true;
    void OnBeforeChange(const Index& object, int32_t kind, bool cascaded) override {
      Recorder::OnBeforeChange(object, kind, cascaded);
      if (refuse && kind == eChangeQrlNetNet) throw Result::Failure(eCategoryModel, 999, "keep the drawing");
    }
  } a(log_, "a");
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&a)));
  // The throw comes from a change inside the removal, not from the delete event itself, and must
  // still stop the whole removal.
  EXPECT_FALSE(top_->RemoveNet(netIndex));
  ContainerT<INet const> still;
  // The drawing still finds its net and the net is still valid, so nothing was half removed.
  EXPECT_TRUE(Ok(first->GetNet(still)));
  EXPECT_TRUE(net.IsValid());
  // Drops the lines of the refused attempt. The next list then holds the successful one alone.
  Take();

  a.refuse = false;
  ASSERT_TRUE(Ok(top_->RemoveNet(netIndex)));
  const std::string n = Id(netIndex), q1 = Id(firstIndex), q2 = Id(secondIndex);
  // The changes of the drawings lie between the net's two delete lines, in the order in which the
  // drawings were added.
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "a: before delete 47 " + n,
                        "a: before change 52 " + q1,
                        "a: after change 52 " + q1,
                        "a: before change 52 " + q2,
                        "a: after change 52 " + q2,
                        "a: after delete 47 " + n,
                    }));
  // The graphical net itself survives and can be asked, but answers that it has no net.
  EXPECT_TRUE(Fails(second->GetNet(still), eCategoryModel, eCodeNoNet));
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&a)));
}
