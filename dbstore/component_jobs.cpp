// Component and ripper jobs, and the maker that puts them in a store's lists.
#include "dbstore/component_jobs.h"

#include <map>

#include "dbload/component_converter.h"
#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/symbol_loader.h"
#include "dbstore/attribute_sync.h"
#include "dbstore/component_queue.h"
#include "dbstore/object_holder.h"
#include "dbstore/store_support.h"
#include "dbstore/update_queue.h"
#include "dbload/data_converters.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net_texts.h"
#include "model/rippers/ripper.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;
using Qrl::Pellan::DataModel::DataConverters::EnvToDbField;
namespace FromQrl = Qrl::Pellan::DataModel::DataConverters::FromQrl;

namespace {

// A null name becomes an empty string, so callers can compare the result with a stored label or
// join it into a message without a null check.
std::string CompName(const component* c) {
  const char* name = qjGetCompOrPinNameNH(c, nullptr);
  return name != nullptr ? name : "";
}

// Inside a store the change goes through the journal, so a rollback can give the object its
// earlier Index back. Without a journal the Index is set directly and nothing undoes it.
void JournalSetIndex(StoreJournal* journal, object* o, const Index& index) {
  if (journal != nullptr) {
    journal->SetIndex(o, index);
  } else {
    o->SetIndex(index);
  }
}

// Gives the symbol block its definition's Index and a queue for its later
// edits; a rolled-back store takes both back.
void AttachSymbolToDefinition(StoreJournal* journal, block* symbol, const ContainerT<::Pellan::ISnapshot const>& snapshot,
                              const ContainerT<::Pellan::IComp const>& definition, const Index& index) {
  // The old values are read before the first setter below, because the undo step captures them by
  // value. Read later, they would already be the new binding and the rollback would restore
  // nothing.
  const Index before = symbol->GetIndex();
  const std::string fileBefore = symbol->GetDatabaseFile();
  const bool forced = symbol->GetForcedReplace();
  symbol->SetIndex(index);
  symbol->SetDatabaseFile(DatabaseFileOf(snapshot));
  symbol->SetUpdateQueue(new CompUpdateQueue(snapshot, definition, symbol));
  // The definition now holds what the symbol asked for, so the request to replace it is cleared.
  // Left set, it would be handed to the converter again at the symbol's next conversion.
  symbol->SetForcedReplace(false);
  if (journal != nullptr)
    journal->Record([symbol, before, fileBefore, forced] {
      symbol->SetIndex(before);
      symbol->SetDatabaseFile(fileBefore);
      // The undo leaves the symbol without a queue instead of bringing an earlier one back: the
      // queue made above is tied to a definition that the rollback may take out of the database.
      symbol->SetUpdateQueue(nullptr);
      symbol->SetForcedReplace(forced);
    });
}

// Stores the symbol's pending edits inside the running store. A failure is
// thrown on, so the sheet store fails and rolls the symbol's writes back with
// its own. A symbol's queue made before its file was closed and opened again
// writes through a session that is gone: the symbol first gets one of this
// session (what it gathered there cannot be written any more). A queue of
// another file's definition has nothing for this file: the store's symbol
// pass found or wrote the symbol's definition here.
void StoreSymbolEdits(block* symbol, const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  if (symbol == nullptr || !symbol->RecordsUpdates()) return;
  // The cast gives null for a queue of another kind. Such a queue skips the session check and is
  // stored as it stands.
  auto* queue = dynamic_cast<CompUpdateQueue*>(symbol->GetUpdateQueue());
  if (queue != nullptr && !queue->StoresThrough(snapshot)) {
    ContainerT<::Pellan::IComp const> definition;
    // A symbol bound to another file, or whose definition is not found by its Index, is left alone
    // without an error. Its queue stays in place and nothing is stored.
    if (!BoundToFile(symbol, snapshot) || !snapshot->GetCompDefinition(definition, symbol->GetIndex())) return;
    symbol->SetUpdateQueue(new CompUpdateQueue(snapshot, definition, symbol));
  }
  // The argument true says that a transaction is already running, so the queue joins it instead of
  // opening its own. That is what ties the symbol's writes to the outcome of the sheet store.
  symbol->GetUpdateQueue()->Store(true);
}

MutableContainerT<::Pellan::IBlock>& LockedBlock(const BlockContext& context) {
  // A block that the caller has already locked is used first. Otherwise the holder supplies the
  // lock and keeps it, so later jobs of the same store get the same handle.
  if (context.lockedBlock != nullptr && context.lockedBlock->IsValid()) return *context.lockedBlock;
  return context.holder->GetMutable<::Pellan::IBlock>(ThrowingCall(context.block, &::Pellan::IObject::GetIndex));
}

MutableContainerT<::Pellan::IBlockViewQrl>& LockedView(const BlockContext& context) {
  // Unlike the block, the view has no fallback through the holder: a job that needs it can run
  // only when the context brings a valid locked view.
  if (context.lockedView == nullptr || !context.lockedView->IsValid())
    throw std::string("internal error, error locking view");
  return *context.lockedView;
}

// Empties the joints that name one of the pins; true when any changed.
bool ClearPinJoints(::Pellan::ListSegmentsQrl& segments, const IndexSet& pins) {
  bool changed = false;
  for (::Pellan::ListSegmentsQrlJoint& joint : segments.joints) {
    if (joint.index.GetType() == ::Pellan::eObjPin && pins.count(joint.index) != 0) {
      // The joint stays in the list with an empty Index, so the number and order of joints do not
      // change. With joints on pins P1 and P2 and P2 in the set, the list still has two joints and
      // the second names nothing.
      joint.index = Index();
      changed = true;
    }
  }
  return changed;
}

// Reads the pins the database holds at the moment of the call. UpdateStored calls it before and
// after the symbol's edits are stored and compares the two sets.
IndexSet PinsOf(const ContainerT<::Pellan::IComp const>& comp) {
  IndexSet pins;
  ::Pellan::IteratorT<::Pellan::IPin const> it;
  ThrowIfFailed(comp->GetIterPins(it));
  for (; it.IsValid(); ++it) pins.insert(ThrowingCall(it.GetContainer(), &::Pellan::IObject::GetIndex));
  return pins;
}

}  // namespace

// ---- Shared routines ----

::Pellan::CompDataQrl MakePlacementData(const component* c) {
  ::Pellan::CompDataQrl data;
  data.x = EnvToDbField(c->GetX());
  data.y = EnvToDbField(c->GetY());
  data.orientation = c->GetOrientation();
  data.scale = c->GetScale();
  data.id = static_cast<int32_t>(c->GetId());
  return data;
}

void WriteOwnCompAttribute(const MutableContainerT<::Pellan::IComp>& comp, const std::string& plainName,
                           const std::string& value) {
  const std::string name = MangledName(plainName);
  std::string current;
  // The attribute is read first, and an equal value ends the call without a write. A missing
  // attribute makes the read fail, which leads to the write below, even for an empty value.
  if (comp->GetAttribute(name, current, ::Pellan::eAttrType2) && current == value) return;
  ThrowIfFailed(comp->SetAttribute(name, value, ::Pellan::eAttrType2));
}

std::string FormatSignalMap(const std::map<int, int>& map) {
  std::string text;
  for (const auto& [key, value] : map) {
    // The comma goes before each entry but the first, so the text has none at its end. The map {1:
    // 5, 3: 7} gives "1,5,3,7", and an empty map gives an empty text.
    if (!text.empty()) text += ',';
    text += std::to_string(key) + ',' + std::to_string(value);
  }
  return text;
}

ContainerT<::Pellan::IComp const> FindRipperDefinition(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                                                        const std::string& name) {
  ::Pellan::ListT<::Pellan::CompInfo> found;
  ThrowIfFailed(snapshot->FindCompDefinition(found, "", name, "", {}));
  ContainerT<::Pellan::IComp const> definition;
  // An invalid container is the answer for "not found"; callers test it with IsValid. When several
  // definitions match, the first view of the first one is taken.
  if (found.empty() || found.front().views.empty()) return definition;
  ThrowIfFailed(snapshot->GetCompDefinition(definition, found.front().views.front().index));
  ContainerT<::Pellan::ICompViewQrl const> view;
  if (!::Pellan::ICompViewQrl::Init(view, definition)) definition.Reset();
  return definition;
}

// ---- CompStoreJob ----

CompStoreJob::~CompStoreJob() = default;

// Names what must be locked before Execute runs. A new component whose symbol is not bound to this
// file adds nothing, since its definition may first be made by the conversion in Execute.
void CompStoreJob::CollectLocks(IndexSet* locks) {
  if (!comp_->GetIndex().IsEmpty()) {
    locks->insert(comp_->GetIndex());
  } else if (block* symbol = comp_->GetSymbol(); context_.BoundToFile(symbol)) {
    locks->insert(symbol->GetIndex());
  }
}

void CompStoreJob::Execute() {
  const std::string name = CompName(comp_);
  // An empty Index is the mark of a component not yet stored. AddNew fills it in, and the array
  // step below depends on that, because it passes the component's Index on.
  if (comp_->GetIndex().IsEmpty()) {
    AddNew(name);
  } else {
    UpdateStored(name);
  }
  // A component without this attribute passes an empty text, so the array step also runs when the
  // attribute has been taken away.
  const text* array = comp_->FindAttribute("Array Component");
  SyncComponentArray(context_, comp_->GetIndex(), name,
                     array != nullptr ? array->GetAttValue(text::attOwn) : std::string());
}

// Returns the definition the instance is made from, by one of two ways. The first placement of an
// unbound symbol converts it and binds it to this file; the next placement then finds the
// definition by Index and takes the short way.
ContainerT<::Pellan::IComp const> CompStoreJob::SymbolDefinition() {
  block* symbol = comp_->GetSymbol();
  ContainerT<::Pellan::IComp const> definition;
  // A symbol bound to another design file (or to this one before it was
  // closed) is converted or found again here, and bound to this file.
  if (context_.BoundToFile(symbol) && context_.snapshot->GetCompDefinition(definition, symbol->GetIndex())) {
    // Edits still waiting in the symbol's queue are written before the definition is returned, so
    // that the new instance is made from the symbol's current pins and graphics.
    StoreSymbolEdits(symbol, context_.snapshot);
    return definition;
  }
  // The conversion reuses a definition of the symbol's name (adding a missing
  // view), so a symbol is never written twice.
  const Index index = ConvertComponentBlock(context_.snapshot, symbol, symbol->GetForcedReplace(), true);
  definition.Reset();
  ThrowIfFailed(context_.snapshot->GetCompDefinition(definition, index));
  // Binding comes after the definition has been read back by its Index, so a failed conversion or
  // lookup throws while the symbol still has its old binding.
  AttachSymbolToDefinition(context_.journal, symbol, context_.snapshot, definition, index);
  return definition;
}

void CompStoreJob::AddNew(const std::string& name) {
  // Checked before anything is written: an instance cannot exist without a definition, and
  // SymbolDefinition uses the symbol without testing it.
  if (comp_->GetSymbol() == nullptr) throw std::string("component without symbol: " + name);
  const ContainerT<::Pellan::IComp const> definition = SymbolDefinition();
  // Held to the end of the store: its instances follow one another.
  const MutableContainerT<::Pellan::IComp>& lockedDefinition =
      context_.holder->GetMutable<::Pellan::IComp>(ThrowingCall(definition, &::Pellan::IObject::GetIndex));
  const ::Pellan::CompDataQrl placement = MakePlacementData(comp_);
  const text* label = q_get_label(comp_, nullptr);

  MutableContainerT<::Pellan::IComp> added;
  ThrowIfFailed(LockedBlock(context_)->AddComp(added, ContainerT<::Pellan::IComp const>(lockedDefinition), name));
  // The new instance comes locked: the holder keeps that handle for the
  // array and attribute writes that follow.
  const ContainerT<::Pellan::IComp const> instance(context_.holder->Keep(std::move(added)));
  MutableContainerT<::Pellan::IBlockViewQrl>& view = LockedView(context_);
  ThrowIfFailed(view->SetCompData(instance, placement));
  if (label != nullptr) ThrowIfFailed(view->SetCompLabel(instance, FromQrl::CreateLabelData(label)));
  DataModel::SetPinInstanceIndexes(comp_, instance);
  // The Index is given last. If an earlier call throws, the component still counts as new and the
  // next store adds it again instead of looking for an instance that was rolled back.
  JournalSetIndex(context_.journal, comp_, ThrowingCall(instance, &::Pellan::IObject::GetIndex));
}

// Brings a stored instance up to date. The order matters: nets and pins are read first, then the
// symbol's edits are stored, then the pins are read again, and the difference tells which joints
// have to be emptied.
void CompStoreJob::UpdateStored(const std::string& name) {
  const Index index = comp_->GetIndex();
  const ContainerT<::Pellan::IComp const>& readOnly = context_.holder->Get<::Pellan::IComp>(index);

  // The nets are collected while the old pins still exist. Once a pin is gone from the definition,
  // the instance can no longer tell which nets it was connected to.
  IndexSet netsBefore;
  {
    ::Pellan::IteratorT<::Pellan::IPin const> pins;
    ThrowIfFailed(readOnly->GetIterPins(pins));
    for (; pins.IsValid(); ++pins) {
      ::Pellan::IteratorT<::Pellan::INet const> nets;
      ThrowIfFailed(pins->GetIterNetsConnected(nets));
      for (; nets.IsValid(); ++nets)
        if (nets.GetContainer().IsValid())
          netsBefore.insert(ThrowingCall(nets.GetContainer(), &::Pellan::IObject::GetIndex));
    }
  }

  MutableContainerT<::Pellan::IComp>& locked = context_.holder->GetMutable<::Pellan::IComp>(index);
  std::string label;
  // The label is written when it differs or cannot be read, which spares a write for the common
  // case of an unchanged name.
  if (!locked->GetLabel(label) || label != name) ThrowIfFailed(locked->SetLabel(name));

  // Starts as the full set of pins before the edits; the pins that survive are taken out further
  // down. It must be filled before StoreSymbolEdits, which can remove pins from the definition.
  IndexSet vanished = PinsOf(ContainerT<::Pellan::IComp const>(locked));
  StoreSymbolEdits(comp_->GetSymbol(), context_.snapshot);

  ::Pellan::EForwardPCBFlag wanted = ::Pellan::eForwardPCBDefault;
  // On becomes flag 1 and off becomes flag 2. Other settings keep the default, so a component that
  // returns to the default also has its stored flag reset by the comparison below.
  switch (comp_->GetInstanceForwardPCB()) {
    case component::eFwdOn: wanted = ::Pellan::eForwardPCBFlag1; break;
    case component::eFwdOff: wanted = ::Pellan::eForwardPCBFlag2; break;
    default: break;
  }
  ::Pellan::EForwardPCBFlag stored = ::Pellan::eForwardPCBDefault;
  ThrowIfFailed(locked->GetInstanceForwardPCBFlag(stored));
  if (stored != wanted) ThrowIfFailed(locked->SetInstanceForwardPCBFlag(wanted));

  const ContainerT<::Pellan::IComp const> instance(locked);
  // The pins' Indexes are assigned again when the first connection has none, the sign of pins that
  // were not stored yet, and in any case for a symbol that qjBlockIsFub accepts.
  const connection* first = comp_->GetConnections();
  if ((comp_->GetSymbol() != nullptr && qjBlockIsFub(comp_->GetSymbol())) ||
      (first != nullptr && first->GetIndex().IsEmpty()))
    DataModel::SetPinInstanceIndexes(comp_, instance);
  ThrowIfFailed(LockedView(context_)->SetCompData(instance, MakePlacementData(comp_)));

  // Pins {P1, P2, P3} before and {P1, P3, P4} after leave {P2}: survivors are erased, and a new
  // pin such as P4 was not in the set, so erasing it does nothing.
  for (const Index& now : PinsOf(instance)) vanished.erase(now);
  if (!vanished.empty()) ClearVanishedPinJoints(netsBefore, vanished);
}

// Works from the sets gathered in UpdateStored, since the vanished pins can no longer be asked for
// their nets. A net's drawing keeps its segments; only the ends that named a lost pin become free.
void CompStoreJob::ClearVanishedPinJoints(const IndexSet& netsBefore, const IndexSet& vanished) {
  MutableContainerT<::Pellan::IBlockViewQrl>& view = LockedView(context_);
  for (const Index& netIndex : netsBefore) {
    const ContainerT<::Pellan::INet const>& n = context_.holder->Get<::Pellan::INet>(netIndex);
    ::Pellan::IteratorT<::Pellan::INetQrl const> drawn;
    ThrowIfFailed(view->GetIterNetsQrl(drawn, n));
    // The Indexes are copied out before any drawn net is locked and changed, so the writes below
    // do not happen while the iterator is still walking over the same nets.
    std::vector<Index> qrlNets;
    for (; drawn.IsValid(); ++drawn) qrlNets.push_back(ThrowingCall(drawn.GetContainer(), &::Pellan::IObject::GetIndex));
    for (const Index& qrlIndex : qrlNets) {
      ::Pellan::NetDataQrl data;
      ThrowIfFailed(context_.holder->Get<::Pellan::INetQrl>(qrlIndex)->GetData(data));
      // A drawn net without a joint on a vanished pin is skipped here, before a lock is taken for
      // it.
      if (!ClearPinJoints(data.segments, vanished)) continue;
      ThrowIfFailed(context_.holder->GetMutable<::Pellan::INetQrl>(qrlIndex)->SetData(data));
    }
  }
  // Buses of this sheet whose joints touch a vanished pin; one whose data
  // cannot be read in this view is skipped.
  ::Pellan::IteratorT<::Pellan::IBus const> buses;
  // The set from UpdateStored holds nets, not buses, so the buses of the block are gone through
  // one by one.
  ThrowIfFailed(context_.block->GetIterBuses(buses));
  for (; buses.IsValid(); ++buses) {
    ::Pellan::BusDataQrl data;
    if (!view->GetBusData(buses.GetContainer(), data)) continue;
    if (ClearPinJoints(data.segments, vanished)) ThrowIfFailed(view->SetBusData(buses.GetContainer(), data));
  }
}

// ---- RipperStoreJob ----

RipperStoreJob::~RipperStoreJob() = default;

// Joins the symbol's name and sheet with a dot: name "RIP" on sheet "1" gives "RIP.1". The same
// text is used for the lookup before the conversion and after it, so both must come from here.
std::string RipperStoreJob::DefinitionName() const {
  const block* symbol = ripper_->GetSymbol();
  if (symbol == nullptr) return std::string();
  return std::string(symbol->GetName() != nullptr ? symbol->GetName() : "") + "." +
         static_cast<const char*>(symbol->GetSheetName());
}

void RipperStoreJob::CollectLocks(IndexSet* locks) {
  if (!ripper_->GetIndex().IsEmpty()) {
    locks->insert(ripper_->GetIndex());
    return;
  }
  if (ripper_->GetSymbol() == nullptr) return;
  // A new ripper locks the shared definition when the file has one already. If it has none,
  // Execute makes it, and there is nothing to lock yet.
  const ContainerT<::Pellan::IComp const> definition = FindRipperDefinition(context_.snapshot, DefinitionName());
  if (definition.IsValid()) locks->insert(ThrowingCall(definition, &::Pellan::IObject::GetIndex));
}

void RipperStoreJob::Execute() {
  const ::Pellan::CompDataQrl placement = MakePlacementData(ripper_);
  // Fetched before anything is converted or added, so a missing view ends the job with no write
  // made.
  MutableContainerT<::Pellan::IBlockViewQrl>& view = LockedView(context_);
  if (ripper_->GetIndex().IsEmpty()) {
    block* symbol = ripper_->GetSymbol();
    if (symbol == nullptr) throw std::string("ripper without symbol");
    const std::string name = DefinitionName();
    ContainerT<::Pellan::IComp const> definition = FindRipperDefinition(context_.snapshot, name);
    if (!definition.IsValid()) {
      CompConverter converter(context_.snapshot, false, true);
      (void)converter.Convert(symbol, false, true);
      // The result of the conversion is not used. Searching again by name is the test of success,
      // and it also demands the graphic view, which FindRipperDefinition insists on.
      definition = FindRipperDefinition(context_.snapshot, name);
      if (!definition.IsValid()) throw std::string("the ripper symbol " + name + " was not converted");
      // The shared ripper symbol follows the file it was last stored into.
      if (!BoundToFile(symbol, context_.snapshot)) {
        // Old values are kept for the undo step below, as the setters overwrite them. Several
        // rippers can share this symbol, so a rollback must not leave it bound to a definition
        // that was taken back.
        const Index before = symbol->GetIndex();
        const std::string fileBefore = symbol->GetDatabaseFile();
        symbol->SetIndex(ThrowingCall(definition, &::Pellan::IObject::GetIndex));
        symbol->SetDatabaseFile(DatabaseFileOf(context_.snapshot));
        if (context_.journal != nullptr)
          context_.journal->Record([symbol, before, fileBefore] {
            symbol->SetIndex(before);
            symbol->SetDatabaseFile(fileBefore);
          });
      }
    }
    const MutableContainerT<::Pellan::IComp> lockedDefinition = LockComp(definition);
    MutableContainerT<::Pellan::IComp> added;
    ThrowIfFailed(
        LockedBlock(context_)->AddComp(added, ContainerT<::Pellan::IComp const>(lockedDefinition), "ripper"));
    const ContainerT<::Pellan::IComp const> instance(added);
    ThrowIfFailed(view->SetCompData(instance, placement));
    // Must come before the attribute writes below: they fetch the instance from the holder by the
    // ripper's Index, which is empty until this line.
    JournalSetIndex(context_.journal, ripper_, ThrowingCall(instance, &::Pellan::IObject::GetIndex));
  } else {
    MutableContainerT<::Pellan::IComp>& locked = context_.holder->GetMutable<::Pellan::IComp>(ripper_->GetIndex());
    ThrowIfFailed(view->SetCompData(ContainerT<::Pellan::IComp const>(locked), placement));
  }
  MutableContainerT<::Pellan::IComp>& locked = context_.holder->GetMutable<::Pellan::IComp>(ripper_->GetIndex());
  WriteOwnCompAttribute(locked, "___SignalMap", FormatSignalMap(ripper_->GetSignalMap()));
  const bus* b = ripper_->GetBus();
  // A ripper without a bus writes "0". Writing it, instead of skipping the attribute, replaces the
  // Index of a bus the ripper was on before.
  const uint64_t busIndex = b != nullptr ? b->GetIndex().ToUInt64() : 0;
  WriteOwnCompAttribute(locked, "___Bus", std::to_string(busIndex));
  // Net groups worked out earlier may rest on the old signal map or bus, so the store's cache is
  // dropped after both have been written.
  if (context_.caches != nullptr) context_.caches->ResetNetGroups();
}

// ---- The maker ----

namespace {

// Turns the objects a sheet store visits into jobs. First-list jobs create or update the instance;
// second-list jobs write attributes of new components and need the instance to exist.
class ComponentJobMaker final : public StoreJobMaker {
 public:
  void VisitObject(SheetStoreVisitor& v, VisitPass pass, object* o) override {
    if (o->GetType() != OBJ_COMPONENT) return;
    // Rippers are sorted out first because they share the component object type. They are taken in
    // the components pass and in the rippers pass, ordinary components in the components pass
    // alone.
    if (IsRipperObject(o)) {
      if (pass == VisitPass::kComponents || pass == VisitPass::kRippers)
        v.AddFirstJob(std::make_unique<RipperStoreJob>(v.MakeBlockContext(), static_cast<ripper*>(o)));
      return;
    }
    if (pass != VisitPass::kComponents) return;
    auto* c = static_cast<component*>(o);
    v.AddFirstJob(std::make_unique<CompStoreJob>(v.MakeBlockContext(), c));
    // This looks at the Index while visiting, before the job added above has run, so an empty one
    // still means a new component. Stored components get no attribute jobs here.
    if (!c->GetIndex().IsEmpty()) return;
    v.AddSecondJob(std::make_unique<CompAttributesStoreJob>(v.MakeBlockContext(), c));
    block* symbol = c->GetSymbol();
    // At most one migration job is made. For a reuse symbol CopyConfigAttributes is not asked at
    // all, because of the else.
    if (symbol != nullptr && symbol->GetIsReuse()) {
      v.AddSecondJob(std::make_unique<MigrateReusePathAttributesJob>(c, v.GetSnapshot(), v.GetPath()));
    } else if (c->CopyConfigAttributes()) {
      v.AddSecondJob(std::make_unique<MigratePathAttributesJob>(c, v.GetSnapshot(), v.GetPath()));
    }
  }
};

// The constant exists for its initializer, which runs during static initialization and registers
// the maker and the sheet-store hook. Its value carries no information.
const bool installed = [] {
  AddStoreJobMaker(new ComponentJobMaker);  // lives as long as the process
  // The child sheets a composite symbol's conversion imports are written
  // through a sheet store.
  GetLoadSeams().storeSheetBlock = [](block* sheet, const LoadSeams::Snapshot& snapshot, const LoadSeams::Path& path,
                                      const ContainerT<::Pellan::IBlock const>& dbBlock,
                                      const MutableContainerT<::Pellan::IBlockViewQrl>& view,
                                      std::string* error) -> Qrl::IUpdateQueue* {
    return StoreSheetBlock(sheet, snapshot, path, dbBlock, view, error, false);
  };
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
