// The database-backed sheet block: opening (and creating) a sheet, its
// group and view, the load around the model loader, read-only switching and
// the database answers of the block. Invariant: the block is writable exactly
// while its view lock is held and neither the sheet's read-only mark nor a
// forced read-only applies; only then does it own a storing update queue.
#include "dbload/pellan_block.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/load_texts.h"
#include "dbload/pellan_block_internal.h"
#include "dbload/sheet_range.h"
#include "geometry/point.h"
#include "geometry/ua_arc.h"
#include "model/core/block_refs.h"
#include "model/core/contents_filter.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "platform/constraints/tamsin.h"
#include "runtime/ascii.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan::DataModel {

using namespace ::Pellan;
using Qrl::Metrics::Resolutions;

namespace {

void Trace(const char* text) { GetTraceSink()->Trace(text); }

// A transaction begun on a snapshot, rolled back unless committed: a failure
// inside it leaves nothing half-written and no transaction open behind it.
class Transaction {
 public:
  // BeginTransaction may throw; the destructor does not run for a half-built object, so nothing is
  // rolled back that was never begun.
  explicit Transaction(const MutableContainerT<ISnapshot>& snapshot) : snapshot_(snapshot) {
    ThrowIfFailed(snapshot_->BeginTransaction());
    active_ = true;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // A failed commit leaves active_ set, so the snapshot is asked as well whether a transaction is
  // still open before rolling back.
  ~Transaction() {
    if (active_ && snapshot_->IsTransactionActive()) snapshot_->RollbackTransaction();
  }
  // Clears active_ only after the commit succeeded; when it throws, the destructor still gets its
  // chance to roll back.
  void Commit() {
    ThrowIfFailed(snapshot_->CommitTransaction());
    active_ = false;
  }

 private:
  // Held by reference: the locked snapshot handle must outlive the transaction, so declare it
  // first.
  const MutableContainerT<ISnapshot>& snapshot_;
  bool active_ = false;
};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  // Equal only when both texts end together: "TRUEX" against "TRUE" leaves the loop at i = 4 with
  // a.size() 5 and answers false.
  return i == a.size() && b[i] == '\0';
}

// Both types are required; a block with just one of them is not opened or reloaded as a sheet.
bool IsSheetBlock(const BitContainerT<EBlockType>& types) {
  return types.Contains(eBlockTypeSheets) && types.Contains(eBlockTypeSchematic);
}

// The host's externals text for the snapshot; empty without the interface.
std::string ExternalsText(const ContainerT<ISnapshot const>& snapshot) {
  Qrl::InterfacePtr<Qrl::IExternalsAsymilator> externals(Qrl::kIExternalsAsymilator);
  return externals.get() != nullptr ? externals.get()->GetExternalsText(snapshot) : std::string();
}

// The load entries build sheets through this; symbols take their extents
// from it.
const bool g_seamSet = [] {
  // The initialiser runs with this file's static initialisation and fills the seams; the bool
  // exists only to give it a place to run.
  GetLoadSeams().buildPellanBlock = [](const ContainerT<ISnapshot const>& snapshot, const ContainerT<IPath const>& path,
                                       const ContainerT<IBlock const>& dbBlock, const std::string& sheet,
                                       Qrl::IContentsFilter* filter, bool readOnly) -> block* {
    return new PellanBlock(snapshot, path, dbBlock, sheet, filter, readOnly);
  };
  GetLoadSeams().computeBlockExtents = [](block* b) { ComputeBlockExtents(b); };
  return true;
}();

}  // namespace

// ---- CBlockBaseImpl ----

CBlockBaseImpl::CBlockBaseImpl(const Snapshot& s, const Path& p, const DbBlock& b, const std::string& sheet)
    : path(p), snapshot(s), dbBlock(b) {
  // The group comes first because the view is opened for it. A database Result ends the sequence
  // quietly and leaves what was not reached at its default, which is why Reload and
  // GetQrlViewIndex test the view for validity. Exceptions of other types still leave the
  // constructor.
  try {
    group = FindOrCreateSheetGroup(sheet);
    Trace("before qrl view init");
    View view;
    ThrowIfFailed(IBlockViewQrl::Init(view, dbBlock, group));
    viewLock_ = BlockViewLock(view);
    Trace("after qrl view init");
  } catch (const Result&) {
  }
  Trace("CBlockBaseImpl end");
}

CBlockBaseImpl::~CBlockBaseImpl() = default;

// Looks for the sheet among the groups owned by the block, comparing names exactly, case included.
// A match is returned without any write; otherwise the group, its sheet id and its view with the
// configured size are written.
CBlockBaseImpl::Group CBlockBaseImpl::FindOrCreateSheetGroup(const std::string& sheet) {
  const Index blockIndex = GetBlockIndex(dbBlock);
  ListT<GroupInfo> groups;
  ThrowIfFailed(snapshot->GetListOwnedGroupsForObject(groups, blockIndex, eGroupTypeSheet));
  for (const GroupInfo& info : groups)
    if (info.name == sheet) return GetGroupByIndex(snapshot, info.index);

  MutableContainerT<ISnapshot> lockedSnapshot = LockSnapshot(snapshot);
  // Made whole or not at all, in one commit (inside a transaction under way,
  // as a part of it): a load that lost its commit meanwhile leaves no half.
  std::optional<Transaction> transaction;
  if (!lockedSnapshot->IsTransactionActive()) transaction.emplace(lockedSnapshot);
  MutableContainerT<IGroup> created;
  ThrowIfFailed(lockedSnapshot->AddGroup(created, sheet, eGroupTypeSheet));
  ThrowIfFailed(created->SetOwner(blockIndex));
  // LoadSheet detects the resolution on this group to scale stored lengths, so the mark has to
  // name the same unit that toDb converts to below.
  Qrl::Metrics::Database::MarkResolution(*created, Resolutions::GetDbWrite());
  int id = 0;
  // An id already readable on the group is kept; a new one is drawn from the block's range only
  // when there is none.
  if (!Qrl::ReadSheetId(Group(created), id)) {
    Qrl::SheetRange range;
    range.Init(dbBlock);
    Qrl::WriteSheetId(created, range.CreateNewId(sheet));
  }

  MutableContainerT<IBlock> lockedBlock = LockBlock(dbBlock);
  MutableContainerT<IBlockViewQrl> view;
  Result added = IBlockViewQrl::Add(view, lockedBlock, Group(created));
  if (!added) {
    // A view that already exists is no failure: it is opened and locked, so that both ways end
    // with a writable view. Any other error is thrown, and a transaction begun here is then rolled
    // back.
    if (added.GetErrorCategory() != eCategoryModel || added.GetErrorCode() != eCodeViewExists) throw added;
    View existing;
    ThrowIfFailed(IBlockViewQrl::Init(existing, dbBlock, Group(created)));
    view = LockBlockView(existing);
  }

  Qrl::iAppConfigurationUtils& settings = Qrl::iAppConfigurationUtils::Instance();
  const int size = int(settings.GetValue("SHEETSIZE"));
  const int orientation = int(settings.GetValue("ORIENTATION"));
  Qrl::sizes dims;
  settings.GetSize(size, dims);
  int32_t width = dims.width, height = dims.height;
  // Orientation 1 swaps the sides, so 1100 by 850 becomes 850 by 1100; size number 10 keeps its
  // dimensions as configured in either orientation.
  if (orientation == 1 && size != 10) std::swap(width, height);
  const auto toDb = [](int32_t v) {
    return int32_t(Qrl::Metrics::RConvert(v, Resolutions::GetCfg()).To(Resolutions::GetDbWrite()));
  };
  // Only the size number and the far corner are set; the near corner keeps the defaults of
  // BlockDataQrl.
  BlockDataQrl data;
  data.sizeNumber = size;
  data.x2 = toDb(width);
  data.y2 = toDb(height);
  ThrowIfFailed(view->SetData(data));
  // Empty when a transaction was already under way: its owner then decides whether the new sheet
  // is committed.
  if (transaction) transaction->Commit();
  return Group(created);
}

// Never throws. Success shows only in the lock's IsLocked, which LoadSheet and setReadOnly read
// afterwards to set the read-only flag.
void CBlockBaseImpl::TryLockView() noexcept {
  try {
    viewLock_.Lock();
  } catch (...) {
  }
}

Result CBlockBaseImpl::FindCompLabel(const ContainerT<IComp const>& comp, LabelDataQrl& data) const {
  return DataModel::FindCompLabel(GetView(), comp, data);
}

Result CBlockBaseImpl::FindBusLabel(const ContainerT<IBus const>& bus, LabelDataQrl& data) const {
  return DataModel::FindBusLabel(GetView(), bus, data);
}

// ---- CSheetBlockImpl ----

CSheetBlockImpl::CSheetBlockImpl(const Snapshot& s, const Path& p, const DbBlock& b, const std::string& sheet,
                                 bool readOnly)
    : CBlockBaseImpl(s, p, b, sheet) {
  // A read-only request simply skips the lock; LoadSheet then finds the view unlocked and flags
  // the block read-only.
  if (!readOnly) TryLockView();
}

CSheetBlockImpl::~CSheetBlockImpl() = default;

void CSheetBlockImpl::AddObject(block* b, object* o) { b->InsertLast(o); }

// ---- PellanBlock ----

namespace {

// Opens the named block, adding it to the database when it is unknown, and builds the sheet in
// memory. Answers null when the name belongs to a block that is not a schematic sheet block;
// nothing has been written or registered in that case.
PellanBlock* OpenSheetOnce(const PellanBlock::Snapshot& snapshot, const ListT<Index>& hierarchy,
                           const std::string& name, const std::string& sheet, bool readOnly) {
  using Path = PellanBlock::Path;
  using DbBlock = PellanBlock::DbBlock;
  Trace("before opening pellan data");
  DbBlock dbBlock = FindBlockByName(snapshot, name);
  if (dbBlock.IsValid()) {
    if (!IsSheetBlock(ThrowingCall(dbBlock, &IBlock::GetType))) return nullptr;
  } else {
    MutableContainerT<ISnapshot> locked = LockSnapshot(snapshot);
    {
      // The inner braces end the transaction before InitKvrConfig runs. Block, type and default
      // configuration are committed together, so a failure leaves no block without a
      // configuration.
      Transaction transaction(locked);
      MutableContainerT<IBlock> added;
      ThrowIfFailed(locked->AddBlock(added, name, !hierarchy.empty()));
      ThrowIfFailed(added->SetType(MakeBlockType(eBlockTypeSheets, eBlockTypeSchematic)));
      MutableContainerT<IConfig> config;
      ThrowIfFailed(locked->AddDefaultConfig(config, name));
      transaction.Commit();
    }
    STamsin::InitKvrConfig(locked, name);
    // Looked up again through the caller's snapshot, since the handle used for adding was local to
    // the transaction's scope.
    dbBlock = FindBlockByName(snapshot, name);
  }

  const Path path = PellanBlock::HierarchyPath(snapshot, hierarchy, dbBlock, name);

  PellanBlock* b = nullptr;
  {
    Qrl::InterfacePtr<Qrl::IContentsFilter> filter(Qrl::kIContentsFilter);
    Trace("after opening pellan data");
    // The constructor loads the whole sheet, so the filter has to be alive here; Reload fetches
    // one of its own.
    b = new PellanBlock(snapshot, path, dbBlock, sheet, filter.get(), readOnly);
  }
  q_copy_block(b);
  // From here on the global list refers to the block, so discarding it takes more than a plain
  // delete.
  q_dtypes[KIND_SCHEMATIC].blocks.push_back(b);
  return b;
}

}  // namespace

// InOneRead receives the opening and also a way to discard its result, because OpenSheetOnce has
// already registered the block by the time it returns.
PellanBlock* PellanBlock::OpenSchematicBlock(const Snapshot& snapshot, const ListT<Index>& hierarchy,
                                             const std::string& name, const std::string& sheet, bool readOnly) {
  // One read: a block made on the way is this process's write.
  return InOneRead<PellanBlock*>(
      snapshot, [&] { return OpenSheetOnce(snapshot, hierarchy, name, sheet, readOnly); },
      [](PellanBlock* b) { DiscardLoadedBlock(b); });
}

// Without hierarchy, a top-level block gets the root path of its own default configuration and any
// other block an empty path. With hierarchy, the configuration is that of the block holding the
// first component: for {a, b}, the parent block of a names it, and the path leads through a, then
// b.
PellanBlock::Path PellanBlock::HierarchyPath(const Snapshot& snapshot, const ListT<Index>& hierarchy,
                                            const DbBlock& dbBlock, const std::string& name) {
  if (hierarchy.empty()) {
    if (!ThrowingCall(dbBlock, &IBlock::IsTopLevel)) return Path();
    const ContainerT<IConfig const> config = ThrowingCall(snapshot, &ISnapshot::GetDefaultConfig, name);
    return ThrowingCall(config, &IConfig::GetPathByHierarchyIndexes, ListT<Index>());
  }
  const ContainerT<IComp const> first = GetCompByIndex(snapshot, hierarchy.front());
  const DbBlock parent = ThrowingCall(first, &IComp::GetParentBlock);
  const ContainerT<IConfig const> config = ThrowingCall(snapshot, &ISnapshot::GetDefaultConfig, GetBlockName(parent));
  return ThrowingCall(config, &IConfig::GetPathByHierarchyIndexes, hierarchy);
}

PellanBlock::PellanBlock(const Snapshot& snapshot, const Path& path, const DbBlock& dbBlock, const std::string& sheet,
                         Qrl::IContentsFilter* filter, bool readOnly)
    : block(KIND_SCHEMATIC),
      impl_(std::make_unique<CSheetBlockImpl>(snapshot, path, dbBlock, sheet, readOnly)) {
  // The caller's readOnly has already acted through the lock taken or skipped in impl_, so nothing
  // more is forced here.
  LoadSheet(sheet, filter, false);
}

PellanBlock::~PellanBlock() {
  // The queue may hold the locked view: it goes before the lock's own handle.
  SetUpdateQueue(new Qrl::NullUpdateQueue);
  impl_.reset();
}

// Fills the block from the database, for the constructor and for Reload. The lock must have been
// tried before. The order matters: flag from the lock, resolution, extents, model, then the marks
// that can only add read-only, and last the storing queue, which depends on the final flag.
void PellanBlock::LoadSheet(const std::string& sheet, Qrl::IContentsFilter* filter, bool forceReadOnly) {
  CSheetBlockImpl& impl = *impl_;
  const ::Pellan::ReadScope oneRead(impl.snapshot);  // the load reads one commit
  SetLastObjectId(0);
  SetFileWord(nullptr);
  SetSheetName(Qrl::SheetName(sheet.c_str()));
  SetFlag(kReadOnly, !impl.GetViewLock().IsLocked());
  SetExternalsText(ExternalsText(impl.snapshot));

  const Qrl::Metrics::Resolution read = Qrl::Metrics::Database::DetectResolution(*impl.group);
  // Stays in force until the function returns, so the extents here and the model load below are
  // both read in the sheet's detected resolution.
  DbReadScope scope(read);
  BlockDataQrl data;
  // When the view data cannot be read, sheet size and extents are left as they are.
  if (impl.GetView()->GetData(data)) {
    // Keeps the low byte only: 10 stays 10, and 266 (0x10A) would also give 10.
    SetSheetSize(int8_t(data.sizeNumber & 0xFF));
    SetExtents(int32_t(Resolutions::Db2Env(data.x1)), int32_t(Resolutions::Db2Env(data.y1)),
               int32_t(Resolutions::Db2Env(data.x2)), int32_t(Resolutions::Db2Env(data.y2)));
  }

  LoadModel(filter);
  SetIndex(GetBlockIndex(impl.dbBlock));
  SetDatabaseFile(DatabaseFileOf(impl.snapshot));

  std::string value;
  // The presence of the attribute makes the sheet read-only, whatever its value; the value is only
  // the message shown.
  if (impl.group->GetAttribute(MangledName("__ReadOnlySheet"), value)) {
    SetFlag(kReadOnly, true);
    SetShowReadOnlyCustomMsg(true);
    SetReadOnlyCustomMsg(value);
  }
  if (forceReadOnly) SetFlag(kReadOnly, true);
  // Emptied so that a read-only message from above cannot remain in the text when the next
  // attribute is missing.
  value.clear();
  SetIsReuse(impl.dbBlock->GetAttribute(MangledName("ReuseBlock"), value) && EqualsIgnoringCase(value, "TRUE"));

  // A read-only block gets no storing queue, so update actions collected during the load are
  // dropped instead of being written.
  if (isReadOnly()) {
    impl.pending.clear();
    return;
  }
  Trace("before update queue creation");
  const LoadSeams& seams = GetLoadSeams();
  Qrl::IUpdateQueue* queue = nullptr;
  // The seam may be unset or answer null; the block then keeps its present queue and the pending
  // actions are discarded below.
  if (seams.makeSheetUpdateQueue)
    queue = seams.makeSheetUpdateQueue(
        SheetQueueParts{impl.snapshot, impl.path, impl.dbBlock, impl.GetViewLock().GetLocked(), this, impl.group});
  if (queue != nullptr) {
    // The queue is installed before the collected actions are moved into it, in the order they
    // were collected.
    SetUpdateQueue(queue);
    for (std::unique_ptr<Qrl::IUpdateAction>& action : impl.pending) queue->AddAction(std::move(action));
    // Applies when writes use the in-memory resolution but this sheet was read in another one; the
    // loaded objects are then registered for conversion. If both agree, nothing needs rewriting.
    if (Resolutions::GetDbWrite() == Resolutions::GetEnv() && !(Resolutions::PickDbRead() == Resolutions::GetEnv()))
      Qrl::Metrics::Database::RegisterConversionUpdates(this);
  }
  Trace("after update queue creation");
  impl.pending.clear();
}

PellanBlock::Path PellanBlock::GetPath() const { return impl_->path; }
PellanBlock::Snapshot PellanBlock::GetSnapshot() const { return impl_->snapshot; }

// The block in which the path starts is the parent of its first component; a path without readable
// indexes answers the sheet's own block.
PellanBlock::DbBlock PellanBlock::GetPathRootBlock() const {
  ListT<Index> indexes;
  if (!impl_->path->GetListHierarchyIndexes(indexes) || indexes.empty()) return impl_->dbBlock;
  return ThrowingCall(GetCompByIndex(impl_->snapshot, indexes.front()), &IComp::GetParentBlock);
}

// Loads the same sheet again in place. Answers false, with the block untouched, when its handles
// are invalid or the database block is no longer a sheet. A type that cannot be read does not stop
// the reload.
bool PellanBlock::Reload(bool readOnly) {
  CSheetBlockImpl& impl = *impl_;
  const ::Pellan::ReadScope oneRead(impl.snapshot);
  if (!impl.dbBlock.IsValid() || !impl.GetView().IsValid()) return false;
  BitContainerT<EBlockType> types;
  if (impl.dbBlock->GetType(types) && !IsSheetBlock(types)) return false;
  // Replaced before Clear, so that emptying the block in memory is not recorded as deletions to
  // store.
  SetUpdateQueue(new Qrl::NullUpdateQueue);
  // Taken before Clear, because LoadSheet needs the name afterwards.
  const Qrl::SheetName sheet = GetSheetName();
  Clear();
  Qrl::InterfacePtr<Qrl::IContentsFilter> filter(Qrl::kIContentsFilter);
  // Tried whatever readOnly says; the argument takes effect through LoadSheet's forceReadOnly.
  impl.TryLockView();
  LoadSheet(static_cast<const char*>(sheet), filter.get(), readOnly);
  return true;
}

// Going read-only sets the flag first and then gives up the lock, ignoring a database error from
// unlocking. Going writable depends on getting the lock: without it the block stays read-only.
void PellanBlock::setReadOnly(bool readOnly) {
  if (readOnly) {
    block::setReadOnly(true);
    try {
      impl_->GetViewLock().UnLock();
    } catch (const Result&) {
    }
    return;
  }
  impl_->TryLockView();
  const bool locked = impl_->GetViewLock().IsLocked();
  block::setReadOnly(!locked);
  // Others may have changed the sheet while it was not locked, so it is read again; this also
  // builds the storing queue. The reload can still end read-only when the sheet carries the
  // read-only mark.
  if (locked) Reload(false);
}

void PellanBlock::GetLockInfo(std::string& user, std::string& host) {
  // For a writable block both texts are left as the caller passed them.
  if (!isReadOnly()) return;
  bool locked = false;
  LockInfo info;
  impl_->GetView()->IsLocked(locked, info);
  user = info.user;
  host = info.host;
}

Index PellanBlock::GetSheetGroupIndex() { return GetGroupIndex(impl_->group); }

Index PellanBlock::GetQrlViewIndex() {
  const auto& view = impl_->GetView();
  return view.IsValid() ? GetBlockViewIndex(view) : Index();
}

Index PellanBlock::GetPathIndex() {
  Index index;
  if (!impl_->path->GetIndex(index)) return Index();
  return index;
}

bool PellanBlock::GetHierPathIndices(std::list<Index>& out) {
  // Cleared before the read, so the list is empty when false is answered.
  out.clear();
  ListT<Index> indexes;
  if (!impl_->path->GetListHierarchyIndexes(indexes)) return false;
  out.insert(out.end(), indexes.begin(), indexes.end());
  return true;
}

// A sheet's id is given when its group is made and stays: read once (labels
// ask for it for every object).
int PellanBlock::GetSheetId() const {
  // A negative sheetId_ means not read yet. A failed read answers 0 without keeping it, so the
  // next call tries again.
  if (sheetId_ >= 0) return sheetId_;
  int id = 0;
  if (!Qrl::ReadSheetId(impl_->group, id)) return 0;
  sheetId_ = id;
  return id;
}

// Despite its name this draws a new id: NextAttrId works on the local counter, whose value is
// stored back, so calling it twice is not the same as calling it once.
text::Id PellanBlock::GetLastAttrId() {
  Qrl::Core::Id counter(GetLastAttributeId());
  const Qrl::Core::Id id = NextAttrId(GetSheetId(), counter);
  SetLastAttributeId(counter.Value());
  return id;
}

// Counts, over all instances of the symbol's component, the pins made from p that have a net. With
// three instances whose pin is on 2, 0 and 1 nets the answer is 2. An exception ends the count,
// and what was counted so far is returned.
int PellanBlock::GetNumPinInstanceConnections(const block* symbol, const pin* p) const {
  int count = 0;
  try {
    if (!BoundToFile(symbol, impl_->snapshot)) return 0;  // its Indexes are another file's
    const ContainerT<IComp const> definition = GetCompByIndex(impl_->snapshot, symbol->GetIndex());
    const ListT<Index> instances = ThrowingCall(definition, &IComp::GetListInstances);
    const IUIDManager manager = ThrowingCall(impl_->snapshot, &ISnapshot::GetUIDManager);
    for (const Index& instanceIndex : instances) {
      ContainerT<IComp const> instance;
      ThrowIfFailed(manager.GetComp(instance, instanceIndex));
      IteratorT<IPin const> pins = ThrowingCall(instance, &IComp::GetIterPins);
      for (; pins.IsValid(); ++pins) {
        // Instance pins have Indexes of their own; they are matched by the definition pin they
        // come from.
        if (GetPinDefinitionIndex(pins.GetContainer()) != p->GetIndex()) continue;
        IteratorT<INet const> nets = ThrowingCall(pins.GetContainer(), &IPin::GetIterNetsConnected);
        for (; nets.IsValid(); ++nets) {
          if (nets.GetContainer().IsValid()) {
            ++count;
            // One net is enough: a pin on several nets counts once.
            break;
          }
        }
      }
    }
  } catch (...) {
  }
  return count;
}

// ---- Block operations ----

void AssignAttributeIds(block* b) {
  for (object* o : b->GetObjects()) {
    // A null entry ends the walk; objects behind it are not visited.
    if (o == nullptr) break;
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    text* t = static_cast<text*>(o);
    // -1 marks a text without id. Ids already given are kept, so a second run changes nothing for
    // them.
    if (t->GetTextId().Value() == -1) t->SetTextId(b->GetLastAttrId());
  }
}

namespace {

struct Box {
  int32_t x1, y1, x2, y2;
  // Widens the box to hold the point. From the inverted start, (3, 5) gives 3, 5, 3, 5, and (1, 9)
  // then gives 1, 5, 3, 9.
  void Add(int32_t x, int32_t y) {
    x1 = std::min(x1, x);
    y1 = std::min(y1, y);
    x2 = std::max(x2, x);
    y2 = std::max(y2, y);
  }
};

// The box of one object; false for an object that has no extent.
bool ObjectBox(const object* o, Box& box) {
  // Starts inverted, so the first point added sets all four sides and a box without points stays
  // recognisable.
  box = Box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  switch (o->GetType()) {
    case OBJ_LINE:
    case OBJ_BOX:
      for (const point* p = static_cast<const simple_object*>(o)->GetPoints(); p != nullptr; p = p->next)
        box.Add(p->x, p->y);
      break;
    case OBJ_CIRCLE: {
      const circle* c = static_cast<const circle*>(o);
      // The first point is the centre: (10, 10) with radius 4 gives the corners (6, 6) and (14,
      // 14).
      if (const point* p = c->GetPoints()) {
        box.Add(p->x - c->GetRadius(), p->y - c->GetRadius());
        box.Add(p->x + c->GetRadius(), p->y + c->GetRadius());
      }
      break;
    }
    case OBJ_ARC:
      if (const ua_arc* a = static_cast<const arc*>(o)->GetArc()) {
        int32_t x[3], y[3];
        ua_get3pts(a, &x[0], &y[0], &x[1], &y[1], &x[2], &y[2]);
        for (int i = 0; i < 3; ++i) box.Add(x[i], y[i]);
      }
      break;
    case OBJ_TEXT:
    case OBJ_ATTRIBUTE:
    case OBJ_LABEL: {
      const text* t = static_cast<const text*>(o);
      // Only the text's position counts; the room its characters take is not included.
      box.Add(t->GetX(), t->GetY());
      break;
    }
    case OBJ_NET:
    case OBJ_WIRE:
      for (const joint* j = static_cast<const net*>(o)->GetJoints(); j != nullptr; j = j->next) box.Add(j->x, j->y);
      break;
    case OBJ_COMPONENT: {
      int32_t x1, y1, x2, y2;
      static_cast<const component*>(o)->GetBox(x1, y1, x2, y2);
      box.Add(x1, y1);
      box.Add(x2, y2);
      break;
    }
    case OBJ_PIN: {
      const pin* p = static_cast<const pin*>(o);
      box.Add(p->GetX1(), p->GetY1());
      box.Add(p->GetX2(), p->GetY2());
      break;
    }
    default:
      break;
  }
  // True once a point was added; with none, INT_MAX <= INT_MIN fails and the object is reported as
  // having no extent.
  return box.x1 <= box.x2;
}

}  // namespace

// Joins the boxes of the block's objects and stores the result as its extents. Objects without
// extent are skipped, since their inverted corners would stretch the box to the integer limits.
// When no object has one, the inverted start values themselves are stored.
void ComputeBlockExtents(block* b) {
  Box all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    Box box;
    if (!ObjectBox(o, box)) continue;
    all.Add(box.x1, box.y1);
    all.Add(box.x2, box.y2);
  }
  b->SetExtents(all.x1, all.y1, all.x2, all.y2);
}

// Appends the pieces between commas to out, which is not cleared. Empty pieces are left out and
// blanks are kept: "a,,b," adds "a" and "b".
void SplitCommaList(std::vector<std::string>& out, const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    // Steps past the comma; at the end of the text this makes start larger than the size, which
    // ends the loop.
    start = end + 1;
  }
}

// Appends one Index per non-empty piece, so doubled or trailing commas add no entries: "12,,7"
// adds two.
void ParseIndexList(std::vector<Index>& out, const std::string& text) {
  std::vector<std::string> pieces;
  SplitCommaList(pieces, text);
  for (const std::string& piece : pieces) out.push_back(Index(uint64_t(ParseInt64(piece))));
}

}  // namespace Qrl::Pellan::DataModel
