// Removal, rename and sheet jobs of a sheet store, and the maker that turns
// removal keys, renamed symbols and the sheet-store request into them.
//
// Jobs take their handles through the object holder (locked ones only for
// what CollectLocks named) and read the sheet's graphical nets through its
// block cache. A job throws every failure it does not expect; the store then
// rolls back.
#include "dbstore/removal_jobs.h"

#include <set>
#include <vector>

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbstore/attribute_sync.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "dbstore/signal_routines.h"
#include "model/core/block.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::MutableContainerT;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;

namespace {

// Pass a filled Index. Joints that are on no pin hold an empty Index, so an empty argument would
// match them.
bool TouchesPin(const ::Pellan::ListT<::Pellan::ListSegmentsQrlJoint>& joints, const Index& pin) {
  for (const auto& joint : joints)
    if (joint.index == pin) return true;
  return false;
}

// Empties every joint on one of the pins; whether any was.
bool DetachJoints(::Pellan::ListT<::Pellan::ListSegmentsQrlJoint>& joints, const IndexSet& pins) {
  // A joint is kept in the list and just loses its Index, so the list's length and order do not
  // change. With joints on P1, nothing and P2, and P1 in the set, the result is nothing, nothing
  // and P2, and true is returned. A second call returns false.
  bool changed = false;
  for (auto& joint : joints)
    if (!joint.index.IsEmpty() && pins.count(joint.index) != 0) {
      joint.index = Index();
      changed = true;
    }
  return changed;
}

// A successful result gives false whatever the code, because the failure test comes first.
bool IsCode(const Result& r, int32_t code) { return !r && r.GetErrorCode() == code; }

// A pin's connections to the net go; a pin already gone or no longer on the
// net is skipped.
void DisconnectPinFromNet(ObjectHolder& holder, const Index& pin, const ContainerT<::Pellan::INet const>& net) {
  // Fetching the pin is inside the try as well, since a pin that is gone may already fail there.
  // Any code other than the two expected ones is thrown on, so the store can roll back.
  try {
    DisconnectNetFromPin(holder.GetMutable<::Pellan::IPin>(pin), net);
  } catch (const Result& r) {
    if (r.GetErrorCode() != ::Pellan::eCodeNotConnected && r.GetErrorCode() != ::Pellan::eCodeNoObject) throw;
  }
}

// The signal list of a bus; a bus that never recorded one has none.
SignalList BusSignals(const ContainerT<::Pellan::IBus const>& bus) {
  // The signals are kept as one text in a bus attribute and parsed here on each call. Without that
  // attribute the list stays empty, and callers simply loop over nothing.
  SignalList signals;
  std::string text;
  if (FindBusAttribute(bus, "___Signals", text)) ParseSignalList(text, signals);
  return signals;
}

// The read-only graphical net of a signal entry, or an empty handle when the
// entry names none (an empty or foreign Index) or one that is gone.
ContainerT<::Pellan::INetQrl const> SignalQrlNet(ObjectHolder& holder, const Index& index) {
  // The type is tested before the holder is asked, so an Index of another kind is not fetched as a
  // graphical net.
  if (index.GetType() != ::Pellan::eObjQrlNet) return {};
  try {
    return holder.Get<::Pellan::INetQrl>(index);
  } catch (const Result& r) {
    if (r.GetErrorCode() == ::Pellan::eCodeNoObject) return {};
    throw;
  }
}

// ---- The plain net side of removals (the net store may install its own) ----

void PlainRemoveNet(const BlockContext& context, const Index& qrlNet) {
  // One net can be drawn as several graphical pieces. Removing the last piece removes the net too;
  // removing another one takes away its own pin connections and leaves the net. With pieces A and
  // B, removing A keeps the net, and removing B later, when the cache reports B alone, ends it.
  ObjectHolder& holder = *context.holder;
  const ContainerT<::Pellan::INetQrl const> graphical = holder.Get<::Pellan::INetQrl>(qrlNet);
  const ContainerT<::Pellan::INet const> net = ThrowingCall(graphical, &::Pellan::INetQrl::GetNet);
  // The joints are copied while the graphical net still exists; the disconnecting below works from
  // this copy.
  const ::Pellan::NetDataQrl data = ThrowingCall(graphical, &::Pellan::INetQrl::GetData);
  const Index netIndex = GetNetIndex(net);
  const std::set<Index> pieces = context.GetCachedBlock().GetQrlNets(netIndex);
  if (pieces.size() <= 1) {
    ThrowIfFailed((*context.lockedView)->RemoveByIndex(qrlNet));
    ThrowIfFailed((*context.lockedBlock)->RemoveNet(netIndex));
    return;
  }
  // Joints with an empty Index or on something other than a pin have no connection to undo.
  for (const auto& joint : data.segments.joints)
    if (joint.index.GetType() == ::Pellan::eObjPin) DisconnectPinFromNet(holder, joint.index, net);
  (void)(*context.lockedView)->RemoveByIndex(qrlNet);
}

void PlainRemoveBus(const BlockContext& context, const Index& busIndex) {
  // The order matters: the bus record and signal list are read first, then the signals' graphical
  // nets are removed, then the bus, and last the nets that have no drawing left.
  ObjectHolder& holder = *context.holder;
  ContainerT<::Pellan::IBus const> bus = holder.Get<::Pellan::IBus>(busIndex);
  ::Pellan::BusDataQrl data;
  ThrowIfFailed((*context.lockedView)->GetBusData(bus, data));
  // These pins are tried against each signal's net. With 2 pins and 3 signals that makes 6
  // attempts, and DisconnectPinFromNet skips the pairs that are not connected.
  std::vector<Index> pins;
  for (const auto& joint : data.segments.joints)
    if (joint.index.GetType() == ::Pellan::eObjPin) pins.push_back(joint.index);

  // Two signals can lead to the same net. The set makes sure that RemoveNet is called once for it,
  // as a second removal would fail and roll back the store.
  std::set<Index> nets;
  for (const SignalEntry& signal : BusSignals(bus)) {
    const ContainerT<::Pellan::INetQrl const> graphical = SignalQrlNet(holder, signal.net);
    if (graphical.IsEmpty()) continue;
    const ContainerT<::Pellan::INet const> net = ThrowingCall(graphical, &::Pellan::INetQrl::GetNet);
    nets.insert(GetNetIndex(net));
    ThrowIfFailed((*context.lockedView)->RemoveByIndex(signal.net));
    for (const Index& pin : pins) DisconnectPinFromNet(holder, pin, net);
  }
  // Lets go of the local handle before the bus it refers to is removed. From here on the code uses
  // the Index.
  bus = {};
  ThrowIfFailed((*context.lockedBlock)->RemoveBus(busIndex));
  // The cache is asked after the graphical nets are gone. A net that still has a piece elsewhere
  // is kept, and one with an empty set is removed.
  CachedBlock& cached = context.GetCachedBlock();
  for (const Index& net : nets)
    if (cached.GetQrlNets(net).empty()) ThrowIfFailed((*context.lockedBlock)->RemoveNet(net));
}

// ---- The maker ----

class RemovalJobMaker final : public StoreJobMaker {
 public:
  void MakeRemovalJob(SheetStoreVisitor& visitor, const RemovalKey& key) override { MakeRemovalJobs(visitor, key); }
  void MakeRenameJob(SheetStoreVisitor& visitor, block* symbol) override {
    visitor.AddFirstJob(std::make_unique<RenameBlockJob>(visitor.MakeBlockContext(), symbol));
  }
  // The job gets the address of the visitor's locked group and follows it when it runs, so that
  // handle must stay in place until then.
  void MakeSheetStoreJob(SheetStoreVisitor& visitor) override {
    visitor.AddFirstJob(
        std::make_unique<SheetStoreJob>(visitor.MakeBlockContext(), visitor.GetBlock(), &visitor.GetLockedGroup()));
  }
};

const bool registered = [] {
  static RemovalJobMaker* maker = new RemovalJobMaker;  // never destroyed, as the maker list
  AddStoreJobMaker(maker);
  return true;
}();

}  // namespace

// The members are empty until something installs a replacement. RemoveNetJob and RemoveBusJob look
// here each time they run and use the plain functions while the matching member is empty.
RemovalSeams& GetRemovalSeams() {
  static RemovalSeams* seams = new RemovalSeams;
  return *seams;
}

// ---- The factory ----

void MakeRemovalJobs(SheetStoreVisitor& visitor, const RemovalKey& key) {
  // Attribute and label keys must be handled before the switch, because their Index names the
  // owner and not the thing to remove. An attribute key of a component that reached the switch
  // would remove the whole component.
  if (key.attribute) {
    // An empty Index stands for an attribute of the sheet itself, whose owner is the sheet's
    // group.
    const Index owner = key.index.IsEmpty() ? GetGroupIndex(visitor.GetGroup()) : key.index;
    visitor.AddFirstJob(
        std::make_unique<AttributeEditJob>(visitor.MakeBlockContext(), key.textObject, key.name, key.id, owner));
    return;
  }
  if (key.label) {
    visitor.AddFirstJob(std::make_unique<LabelEditJob>(visitor.MakeBlockContext(), key.index));
    return;
  }
  const Index& index = key.index;
  switch (index.GetType()) {
    // Definitions go to the second list, while jobs that remove components go to the first. The
    // definition job checks for remaining instances when it runs.
    case ::Pellan::eObjCompDef:
      visitor.AddSecondJob(std::make_unique<RemoveCompDefinitionJob>(visitor.MakeBlockContext(), index));
      return;
    // Components and rippers share this type, so the object has to be looked up to choose the job.
    // They need different ones: a component's pins are detached from nets and buses first, while a
    // ripper is removed directly.
    case ::Pellan::eObjComp: {
      ::Pellan::IUIDManager manager;
      ThrowIfFailed(visitor.GetSnapshot()->GetUIDManager(manager));
      ContainerT<::Pellan::IComp const> comp;
      const Result found = LookupComp(manager, index, comp);
      if (IsCode(found, ::Pellan::eCodeNoObject)) return;  // already gone: nothing to detach or remove
      ThrowIfFailed(found);
      if (IsRipperComp(comp))
        visitor.AddFirstJob(std::make_unique<RemoveRipperJob>(visitor.MakeBlockContext(), index));
      else
        visitor.AddFirstJob(std::make_unique<RemoveCompJob>(visitor.MakeBlockContext(), index));
      return;
    }
    case ::Pellan::eObjBus:
      visitor.AddFirstJob(std::make_unique<RemoveBusJob>(visitor.MakeBlockContext(), index));
      return;
    case ::Pellan::eObjQrlNet:
      visitor.AddFirstJob(std::make_unique<RemoveNetJob>(visitor.MakeBlockContext(), index));
      return;
    // These graphics share one job, since the view removes them by Index alone whatever their
    // shape.
    case ::Pellan::eObjQrlLine:
    case ::Pellan::eObjQrlRect:
    case ::Pellan::eObjQrlArc:
    case ::Pellan::eObjQrlCircle:
    case ::Pellan::eObjQrlText:
      visitor.AddFirstJob(std::make_unique<RemoveViewObjectJob>(visitor.MakeBlockContext(), index));
      return;
    default:
      return;
  }
}

// ---- Bus views ----

ContainerT<::Pellan::IBlockViewQrl const> OpenBusView(const BlockContext& context,
                                                      const ContainerT<::Pellan::IBus const>& bus) {
  const ::Pellan::ListT<::Pellan::GroupInfo> groups =
      ThrowingCall(bus, &::Pellan::IBus::GetListGroups, ::Pellan::eGroupTypeSheet);
  // The bus must be in exactly one sheet group. With none there is no view to open, and with
  // several there is no single right one, so the caller gets an empty handle.
  if (groups.size() != 1) return {};
  const ContainerT<::Pellan::IGroup const>& group = context.holder->Get<::Pellan::IGroup>(groups.front().index);
  ContainerT<::Pellan::IBlockViewQrl const> view;
  ThrowIfFailed(::Pellan::IBlockViewQrl::Init(view, context.block, group));
  return view;
}

namespace {

// The record of a bus and the view it came from: the sheet's own view when
// it has the bus, else the view of the bus's own sheet (empty Index for the
// own view). A bus without a record anywhere throws the own view's failure.
Index ReadBusRecord(const BlockContext& context, const ContainerT<::Pellan::IBus const>& bus,
                    ::Pellan::BusDataQrl& data) {
  // The own view's result is kept so that it can be thrown when no other view is found. Callers
  // keep the returned Index beside the bus, to write the record back to where it was read.
  const Result own = (*context.lockedView)->GetBusData(bus, data);
  if (own) return Index();
  const ContainerT<::Pellan::IBlockViewQrl const> view = OpenBusView(context, bus);
  if (view.IsEmpty()) throw own;
  ThrowIfFailed(view->GetBusData(bus, data));
  return GetBlockViewIndex(view);
}

}  // namespace

// ---- RemoveCompJob ----

RemoveCompJob::~RemoveCompJob() = default;

// Goes from each pin to its nets, and from there to the graphical pieces and buses with a joint on
// that pin. It also fills pins_, which Execute needs for detaching. Both CollectLocks and Execute
// call it; pins_ is a set, so a second scan adds no duplicates.
void RemoveCompJob::ScanPins(IndexSet& qrlNets, BusViewMap& buses) {
  CachedBlock& cached = context_.GetCachedBlock();
  ObjectHolder& holder = *context_.holder;
  const ContainerT<::Pellan::IComp const> comp = holder.Get<::Pellan::IComp>(comp_);
  ::Pellan::BusDataQrl data;
  for (auto pins = ThrowingCall(comp, &::Pellan::IComp::GetIterPins); pins.IsValid(); ++pins) {
    const ContainerT<::Pellan::IPin const> pin = pins.GetContainer();
    const Index pinIndex = GetPinIndex(pin);
    pins_.insert(pinIndex);
    for (auto nets = ThrowingCall(pin, &::Pellan::IPin::GetIterNetsConnected); nets.IsValid(); ++nets) {
      const ContainerT<::Pellan::INet const> net = nets.GetContainer();
      if (!net.IsValid()) continue;  // a hole
      const std::set<Index> pieces = cached.GetQrlNets(GetNetIndex(net));
      // A piece counts when it has a joint on this very pin. If the net is drawn as A on the pin
      // and B elsewhere, just A is locked and rewritten.
      for (const Index& piece : pieces)
        if (TouchesPin(cached.GetNetData(piece).segments.joints, pinIndex)) qrlNets.insert(piece);
      for (auto connected = ThrowingCall(net, &::Pellan::INet::GetIterBusesConnected); connected.IsValid();
           ++connected) {
        const ContainerT<::Pellan::IBus const> bus = connected.GetContainer();
        const Index view = ReadBusRecord(context_, bus, data);
        if (TouchesPin(data.segments.joints, pinIndex)) buses.emplace(GetBusIndex(bus), view);
      }
    }
    // A bus can be drawn on the pin without any connected net leading to it, so the cache is asked
    // for the pin's buses as well. Those already found are skipped to avoid reading their record
    // again.
    const std::set<Index> pinBuses = cached.FindPinBuses(pinIndex);
    for (const Index& bus : pinBuses)
      if (buses.count(bus) == 0) buses.emplace(bus, ReadBusRecord(context_, holder.Get<::Pellan::IBus>(bus), data));
  }
}

// The scan writes the graphical nets straight into the lock set. The buses themselves are not
// locked here, because their records are written through a view and a read-only bus handle is
// enough.
void RemoveCompJob::CollectLocks(IndexSet* locks) {
  locks->insert(comp_);
  BusViewMap buses;
  ScanPins(*locks, buses);
  // A bus drawn on another sheet is written through that sheet's view.
  for (const auto& [bus, view] : buses)
    if (!view.IsEmpty()) locks->insert(view);
}

void RemoveCompJob::Execute() {
  try {
    (void)context_.holder->Get<::Pellan::IComp>(comp_);
  } catch (const Result& r) {
    if (r.GetErrorCode() == ::Pellan::eCodeNoObject) return;  // taken by an earlier job of this store
    throw;
  }
  // Scans again instead of reusing the result of CollectLocks, so that changes by earlier jobs of
  // this store are taken into account. It must happen before RemoveComp, as the pins are reached
  // through the component.
  IndexSet qrlNets;
  BusViewMap buses;
  ScanPins(qrlNets, buses);
  CachedBlock& cached = context_.GetCachedBlock();
  ObjectHolder& holder = *context_.holder;

  for (const Index& piece : qrlNets) {
    MutableContainerT<::Pellan::INetQrl>& graphical = holder.GetMutable<::Pellan::INetQrl>(piece);
    ::Pellan::NetDataQrl data = ThrowingCall(graphical, &::Pellan::INetQrl::GetData);
    DetachJoints(data.segments.joints, pins_);
    // The record read from the database is compared with the cached one, and SetData is called
    // when they differ. What DetachJoints returned is not used here, unlike for buses below.
    if (NetDataDiffer(data, cached.GetNetData(piece))) ThrowIfFailed(graphical->SetData(data));
  }

  for (const auto& [busIndex, viewIndex] : buses) {
    const ContainerT<::Pellan::IBus const> bus = holder.Get<::Pellan::IBus>(busIndex);
    // The record is written back through the view it was read from.
    MutableContainerT<::Pellan::IBlockViewQrl> foreign;
    // The handle is declared outside this test because view may refer to it until the end of the
    // loop body. It is a new one for each bus, so a foreign view's lock handle does not outlive
    // its turn.
    if (!viewIndex.IsEmpty()) foreign = LockBlockView(GetQrlBlockViewByIndex(context_.snapshot, viewIndex));
    const MutableContainerT<::Pellan::IBlockViewQrl>& view = viewIndex.IsEmpty() ? *context_.lockedView : foreign;
    ::Pellan::BusDataQrl data;
    ThrowIfFailed(view->GetBusData(bus, data));
    // A bus record without a joint on the removed pins is left unwritten.
    if (DetachJoints(data.segments.joints, pins_)) ThrowIfFailed(view->SetBusData(bus, data));
  }

  // Another client may have removed it meanwhile; anything else is a failure.
  const Result removed = (*context_.lockedBlock)->RemoveComp(comp_);
  if (!removed && removed.GetErrorCode() != ::Pellan::eCodeNoObject) throw removed;
}

// ---- RemoveRipperJob ----

RemoveRipperJob::~RemoveRipperJob() = default;

void RemoveRipperJob::CollectLocks(IndexSet* locks) { locks->insert(ripper_); }

void RemoveRipperJob::Execute() {
  // Unlike RemoveCompJob, this one accepts no failure: a ripper that is already gone also throws.
  ThrowIfFailed((*context_.lockedBlock)->RemoveComp(ripper_));
  // The reset follows the removal, so that net groups are not kept from the time when the ripper
  // was still there.
  context_.GetCachedBlock().ResetNetGroups(false);
}

// ---- RemoveNetJob ----

RemoveNetJob::~RemoveNetJob() = default;

void RemoveNetJob::CollectLocks(IndexSet* locks) {
  const ContainerT<::Pellan::INetQrl const>& graphical = context_.holder->Get<::Pellan::INetQrl>(qrlNet_);
  const Index net = GetNetIndex(ThrowingCall(graphical, &::Pellan::INetQrl::GetNet));
  // When this is the net's single piece, the net is removed as a whole through the locked block
  // and its pins need no locks. Otherwise the net stays, and its pins are locked because they are
  // disconnected one by one.
  if (context_.GetCachedBlock().GetQrlNets(net).size() == 1) return;  // the whole net goes
  locks->insert(net);
  for (const auto& joint : ThrowingCall(graphical, &::Pellan::INetQrl::GetData).segments.joints)
    if (joint.index.GetType() == ::Pellan::eObjPin) locks->insert(joint.index);
}

void RemoveNetJob::Execute() {
  const RemovalSeams& seams = GetRemovalSeams();
  if (seams.removeNet)
    seams.removeNet(context_, qrlNet_);
  else
    PlainRemoveNet(context_, qrlNet_);
}

// ---- RemoveBusJob ----

RemoveBusJob::~RemoveBusJob() = default;

void RemoveBusJob::CollectLocks(IndexSet* locks) {
  locks->insert(bus_);
  ObjectHolder& holder = *context_.holder;
  // Follows the same path from signal to graphical net to net as PlainRemoveBus and skips the same
  // entries, so a signal whose drawing is gone does not make the locking fail.
  for (const SignalEntry& signal : BusSignals(holder.Get<::Pellan::IBus>(bus_))) {
    const ContainerT<::Pellan::INetQrl const> graphical = SignalQrlNet(holder, signal.net);
    if (graphical.IsEmpty()) continue;
    locks->insert(signal.net);
    locks->insert(GetNetIndex(ThrowingCall(graphical, &::Pellan::INetQrl::GetNet)));
  }
}

void RemoveBusJob::Execute() {
  const RemovalSeams& seams = GetRemovalSeams();
  if (seams.removeBus)
    seams.removeBus(context_, bus_);
  else
    PlainRemoveBus(context_, bus_);
}

// ---- RemoveViewObjectJob ----

RemoveViewObjectJob::~RemoveViewObjectJob() = default;

// Works through the sheet's locked view. The result is dropped, so an object that is already gone
// does not stop the store.
void RemoveViewObjectJob::Execute() { (void)(*context_.lockedView)->RemoveByIndex(object_); }

// ---- RemoveCompDefinitionJob ----

RemoveCompDefinitionJob::~RemoveCompDefinitionJob() = default;

void RemoveCompDefinitionJob::Execute() {
  ContainerT<::Pellan::IComp const> definition;
  // The instances are counted when the job runs. A definition whose two instances were both
  // removed before has an empty list and goes; with one left it stays and the job ends without an
  // error.
  ThrowIfFailed(context_.snapshot->GetCompDefinition(definition, definition_));
  // Removing a definition removes its instances too, so one still in use
  // stays, whatever its type.
  if (!ThrowingCall(definition, &::Pellan::IComp::GetListInstances).empty()) return;
  // The read-only handle is let go before the snapshot is locked and the definition removed.
  definition = {};
  const MutableContainerT<::Pellan::ISnapshot> snapshot = LockSnapshot(context_.snapshot);
  ThrowIfFailed(snapshot->RemoveCompDefinition(definition_));
}

// ---- LabelEditJob ----

LabelEditJob::~LabelEditJob() = default;

// VisitComp and VisitBus take the owner as mutable from the holder, so it has to be named here.
void LabelEditJob::CollectLocks(IndexSet* locks) { locks->insert(owner_); }

namespace {

// A label record that reads back as no label.
::Pellan::LabelDataQrl NoLabel() {
  ::Pellan::LabelDataQrl label;
  label.visibility = -1;
  return label;
}

}  // namespace

// Overwrites just the view's display record. The component's own label text is not touched, as
// SetLabel is not called; VisitBus does the same for a bus.
void LabelEditJob::VisitComp(Index index) {
  const ContainerT<::Pellan::IComp const> comp(context_.holder->GetMutable<::Pellan::IComp>(index));
  ThrowIfFailed((*context_.lockedView)->SetCompLabel(comp, NoLabel()));
}

void LabelEditJob::VisitBus(Index index) {
  const ContainerT<::Pellan::IBus const> bus(context_.holder->GetMutable<::Pellan::IBus>(index));
  ThrowIfFailed((*context_.lockedView)->SetBusLabel(bus, NoLabel()));
}

// ---- AttributeEditJob ----

AttributeEditJob::~AttributeEditJob() = default;

// The owner can also be the sheet's group, which MakeRemovalJobs fills in for a key without an
// Index.
void AttributeEditJob::CollectLocks(IndexSet* locks) { locks->insert(owner_); }

void AttributeEditJob::Execute() { RemoveAttributeEntry(context_, owner_, removed_, name_, id_); }

// ---- RenameBlockJob ----

RenameBlockJob::~RenameBlockJob() = default;

void RenameBlockJob::CollectLocks(IndexSet* locks) {
  ContainerT<::Pellan::IComp const> definition;
  ThrowIfFailed(context_.snapshot->GetCompDefinition(definition, symbol_->GetIndex()));
  locks->insert(symbol_->GetIndex());
  ContainerT<::Pellan::IBlock const> child;
  // A definition may have no child block. Then the definition alone is locked, and Execute skips
  // the child in the same way.
  if (definition->GetChildBlock(child)) locks->insert(GetBlockIndex(child));
}

void RenameBlockJob::Execute() {
  ContainerT<::Pellan::IComp const> definition;
  ThrowIfFailed(context_.snapshot->GetCompDefinition(definition, symbol_->GetIndex()));
  const MutableContainerT<::Pellan::IComp> locked = LockComp(definition);
  // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
  const std::string name = symbol_->GetName() != nullptr ? symbol_->GetName() : "";
  // A symbol named AMP with sheet name S1 gives AMP.S1, used as both name and view name of the
  // definition. The child block below gets AMP, without the sheet part.
  const std::string full = name + "." + static_cast<const char*>(symbol_->GetSheetName());
  ThrowIfFailed(locked->SetName(full));
  ThrowIfFailed(locked->SetViewName(full));
  ContainerT<::Pellan::IBlock const> child;
  if (definition->GetChildBlock(child)) (void)context_.holder->GetMutable<::Pellan::IBlock>(GetBlockIndex(child))->SetName(name);
  if (symbol_->NameChanged()) {
    block* symbol = symbol_;
    // The undo step is recorded before the flag is cleared, so a rollback marks the symbol as
    // renamed again and a later store can repeat the rename. It captures the symbol and not the
    // job, so it does not depend on the job still existing.
    if (context_.journal != nullptr) context_.journal->Record([symbol] { symbol->SetNameChanged(true); });
    symbol_->SetNameChanged(false);
  }
}

// ---- SheetStoreJob ----

SheetStoreJob::~SheetStoreJob() = default;

::Pellan::BlockDataQrl SheetRecord(const block* sheet, ::Pellan::BlockDataQrl data) {
  using DataModel::DataConverters::EnvToDbField;
  // The record comes in by value and goes back with just the size and the four corners replaced;
  // its other fields keep what the caller read. The corners are converted to database units on the
  // way.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  sheet->GetExtents(x1, y1, x2, y2);
  data.sizeNumber = sheet->GetSheetSize();
  data.x1 = EnvToDbField(x1);
  data.y1 = EnvToDbField(y1);
  data.x2 = EnvToDbField(x2);
  data.y2 = EnvToDbField(y2);
  return data;
}

void SheetStoreJob::Execute() {
  using Qrl::Metrics::Resolutions;
  // The present record is read first and handed to SheetRecord, so that fields not set there
  // survive the write.
  const MutableContainerT<::Pellan::IBlockViewQrl>& view = *context_.lockedView;
  ::Pellan::BlockDataQrl data;
  (void)view->GetData(data);  // a view without sheet data yet gets all of it below
  ThrowIfFailed((*lockedGroup_)->SetName(static_cast<const char*>(sheet_->GetSheetName())));
  // A view made with this record is not written again.
  ThrowIfFailed(view->SetData(SheetRecord(sheet_, data)));
  // The group is marked with the database write resolution last. If setting the name or the record
  // throws, the mark is not reached.
  Qrl::Metrics::Database::MarkResolution(**lockedGroup_, Resolutions::GetDbWrite());
}

}  // namespace Qrl::Pellan
