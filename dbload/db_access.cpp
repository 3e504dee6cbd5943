/*
 * Wraps the design database's interfaces for the loader and the store: reading names and Index
 * values, finding blocks and other objects, locking them for change, and reading attributes. Most
 * helpers turn a failed result into an exception, while the Lookup, Query and AttrData helpers
 * hand the result back so that a caller can treat a miss as normal. Names follow two conventions
 * used throughout: a block from a library is stored as "(library)_name", and an attribute is tried
 * under its mangled name before its plain one. The rest prepares loaded blocks, texts, ids and
 * joints for the in-memory model.
 */
#include "dbload/db_access.h"

#include <cmath>
#include <cstdint>

#include "dbload/parse_number_internal.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan {

using namespace ::Pellan;

// ---- Named getters ----

Index GetBlockIndex(const ContainerT<IBlock const>& b) { return ThrowingCall(b, &IObject::GetIndex); }
Index GetGroupIndex(const ContainerT<IGroup const>& g) { return ThrowingCall(g, &IObject::GetIndex); }
Index GetCompIndex(const ContainerT<IComp const>& c) { return ThrowingCall(c, &IObject::GetIndex); }
Index GetCompIndex(const MutableContainerT<IComp>& c) { return ThrowingCall(c, &IObject::GetIndex); }
Index GetPinIndex(const ContainerT<IPin const>& p) { return ThrowingCall(p, &IObject::GetIndex); }
Index GetPinIndex(const MutableContainerT<IPin>& p) { return ThrowingCall(p, &IObject::GetIndex); }
Index GetNetIndex(const ContainerT<INet const>& n) { return ThrowingCall(n, &IObject::GetIndex); }
Index GetQrlNetIndex(const ContainerT<INetQrl const>& n) { return ThrowingCall(n, &IObject::GetIndex); }
Index GetBusIndex(const ContainerT<IBus const>& b) { return ThrowingCall(b, &IObject::GetIndex); }
Index GetBlockViewIndex(const ContainerT<IBlockViewQrl const>& v) { return ThrowingCall(v, &IObject::GetIndex); }
Index GetCompDefinitionIndex(const ContainerT<IComp const>& c) { return ThrowingCall(c, &IComp::GetDefinitionIndex); }
Index GetPinDefinitionIndex(const ContainerT<IPin const>& p) { return ThrowingCall(p, &IPin::GetDefinitionIndex); }
std::string GetBlockName(const ContainerT<IBlock const>& b) { return ThrowingCall(b, &IObject::GetName); }
std::string GetGroupName(const MutableContainerT<IGroup>& g) { return ThrowingCall(g, &IObject::GetName); }
std::string GetCompName(const ContainerT<IComp const>& c) { return ThrowingCall(c, &IObject::GetName); }
std::string GetPinName(const ContainerT<IPin const>& p) { return ThrowingCall(p, &IObject::GetName); }
std::string GetSnapshotName(const ContainerT<ISnapshot const>& s) { return ThrowingCall(s, &IObject::GetName); }
std::string GetCompLabel(const ContainerT<IComp const>& c) { return ThrowingCall(c, &IComp::GetLabel); }
std::string GetBusLabel(const ContainerT<IBus const>& b) { return ThrowingCall(b, &IBus::GetLabel); }
// Both the label and the type must say ripper, so a component that merely carries the label does
// not count. The type is asked for only when the label matches.
bool IsRipperComp(const ContainerT<IComp const>& c) {
  return GetCompLabel(c) == "ripper" && ThrowingCall(c, &IComp::GetType).Contains(eCompTypeRipper);
}

// ---- Which file and snapshot ----

std::string DatabaseFileOf(const ContainerT<ISnapshot const>& snapshot) {
  SnapshotInfo info;
  ThrowIfFailed(snapshot->GetInfo(info));
  // "<path>#<the file's identity in 16 lower-case hex digits>"; asked for
  // per stored object, so built without a formatter.
  std::string key;
  // 17 is the '#' plus the 16 digits, so the appends below need no second allocation.
  key.reserve(info.database.size() + 17);
  key += info.database;
  key += '#';
  const uint64_t id = static_cast<uint64_t>(info.gindex.GetDatabase());
  // Starts with the top four bits and keeps leading zeros, so every key has the same number of
  // digits: identity 0x2a ends the key with "#000000000000002a".
  for (int shift = 60; shift >= 0; shift -= 4) key += "0123456789abcdef"[(id >> shift) & 0xF];
  return key;
}

// The file key alone is shared by all snapshots of one file; the index part of the snapshot's
// identity tells them apart.
SnapshotKey KeyOfSnapshot(const ContainerT<ISnapshot const>& snapshot) {
  SnapshotInfo info;
  ThrowIfFailed(snapshot->GetInfo(info));
  return SnapshotKey{DatabaseFileOf(snapshot), info.gindex.GetIndex()};
}

bool BoundToFile(const block* b, const ContainerT<ISnapshot const>& snapshot) {
  // The block's own fields are tested first, so an unbound block is answered without reading the
  // snapshot's info, a read that can throw.
  return b != nullptr && !b->GetIndex().IsEmpty() && !b->GetDatabaseFile().empty() &&
         BoundToFile(b, DatabaseFileOf(snapshot));
}

bool BoundToFile(const block* b, const std::string& file) {
  // An empty file name never matches. Otherwise a block with no database file recorded would count
  // as bound to it.
  return b != nullptr && !b->GetIndex().IsEmpty() && !file.empty() && b->GetDatabaseFile() == file;
}

// ---- Objects by Index ----

namespace {

// The member pointer selects the manager's getter and thereby the type of the result. The manager
// is fetched anew on each call, and an Index that cannot be resolved is thrown as the failed
// result.
template <class T>
ContainerT<T const> ByIndex(const ContainerT<ISnapshot const>& s, const Index& index,
                            Result (IUIDManager::*get)(ContainerT<T const>&, const Index&) const) {
  const IUIDManager manager = ThrowingCall(s, &ISnapshot::GetUIDManager);
  ContainerT<T const> out;
  ThrowIfFailed((manager.*get)(out, index));
  return out;
}

}  // namespace

ContainerT<IComp const> GetCompByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetComp);
}
ContainerT<IPin const> GetPinByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetPin);
}
ContainerT<IGroup const> GetGroupByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetGroup);
}
ContainerT<IGroup const> GetGroupByIndex(const MutableContainerT<ISnapshot>& s, const Index& index) {
  // Converted to a read-only handle first, because ByIndex takes no other.
  return ByIndex(ContainerT<ISnapshot const>(s), index, &IUIDManager::GetGroup);
}
ContainerT<INet const> GetNetByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetNet);
}
ContainerT<INetQrl const> GetQrlNetByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetQrlNet);
}
ContainerT<IBus const> GetBusByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetBus);
}
ContainerT<IBlockViewQrl const> GetQrlBlockViewByIndex(const ContainerT<ISnapshot const>& s, const Index& index) {
  return ByIndex(s, index, &IUIDManager::GetQrlBlockView);
}

// This and the following Lookup helpers take a manager the caller already holds, which spares
// fetching it per object, and they return the result without throwing.
Result LookupComp(const IUIDManager& m, const Index& index, ContainerT<IComp const>& out) {
  return m.GetComp(out, index);
}
Result LookupPin(const IUIDManager& m, const Index& index, ContainerT<IPin const>& out) { return m.GetPin(out, index); }
Result LookupGroup(const IUIDManager& m, const Index& index, ContainerT<IGroup const>& out) {
  return m.GetGroup(out, index);
}
Result LookupNet(const IUIDManager& m, const Index& index, ContainerT<INet const>& out) { return m.GetNet(out, index); }
Result LookupQrlNet(const IUIDManager& m, const Index& index, ContainerT<INetQrl const>& out) {
  return m.GetQrlNet(out, index);
}
Result LookupBus(const IUIDManager& m, const Index& index, ContainerT<IBus const>& out) { return m.GetBus(out, index); }
Result LookupQrlBlockView(const IUIDManager& m, const Index& index, ContainerT<IBlockViewQrl const>& out) {
  return m.GetQrlBlockView(out, index);
}

ContainerT<IBlock const> FindBlockByName(const ContainerT<ISnapshot const>& s, const std::string& name) {
  ListT<BlockInfo> found;
  ThrowIfFailed(s->FindBlock(found, name, BitContainerT<ESearchParams>{eSearchDefault}));
  ContainerT<IBlock const> b;
  // Anything but exactly one hit gives an empty handle and no exception, so callers have to test
  // IsValid before using it. Two hits are treated like none instead of picking one.
  if (found.size() != 1 || found[0].index.IsEmpty()) return b;
  ThrowIfFailed(s->GetBlock(b, found[0].index));
  return b;
}

const std::string& StoredAsAttributeName() {
  // Held through a pointer that is never deleted, so the returned reference stays valid even while
  // static objects are being destroyed at exit.
  static const std::string* name = new std::string(MangledName("__StoredAs"));  // kept to the process's end
  return *name;
}

const std::string& DefinitionDigestAttributeName() {
  static const std::string* name = new std::string(MangledName("__Digest"));  // kept to the process's end
  return *name;
}

// Folds the case of the library part only: "(Work)_Top" becomes "(WORK)_Top". Hence "(work)_Top"
// names the same block but "(work)_top" does not. A name without a leading bracket or without ")_"
// comes back unchanged and is compared with its case.
std::string BlockNameKey(const std::string& name) {
  std::string key = name;
  if (key.empty() || key[0] != '(') return key;
  const size_t end = key.find(")_");
  if (end == std::string::npos) return key;
  // The loop starts behind the opening bracket and stops at the first ")_", leaving the block's
  // own name untouched.
  for (size_t i = 1; i < end; ++i) key[i] = ascii::ToUpper(key[i]);
  return key;
}

bool SameBlockName(const std::string& a, const std::string& b) { return a == b || BlockNameKey(a) == BlockNameKey(b); }

ListT<BlockInfo> FindBlocksNamed(const ContainerT<ISnapshot const>& s, const std::string& name) {
  ListT<BlockInfo> found;
  // The search ignores case everywhere and so finds too much; the loop then drops hits such as
  // "top" for "Top", which differ outside the library part.
  ThrowIfFailed(s->FindBlock(found, name, BitContainerT<ESearchParams>{eSearchIgnoreCase}));
  ListT<BlockInfo> exact, same;
  for (const BlockInfo& info : found) {
    if (info.name == name) exact.Add(info);
    if (SameBlockName(info.name, name)) same.Add(info);
  }
  // An exact spelling beats the others. With "(WORK)_Top" and "(work)_Top" both stored, asking for
  // "(work)_Top" gives one entry, but asking for "(Work)_Top" gives both, and the caller has to
  // deal with the ambiguity.
  return exact.empty() ? same : exact;
}

std::string FindStoredBlockName(const ContainerT<ISnapshot const>& s, const std::string& library,
                                const std::string& name) {
  if (library.empty()) return name;
  const std::string stored = "(" + library + ")_" + name;
  const ListT<BlockInfo> found = FindBlocksNamed(s, stored);
  // Returns the spelling found in the database, which may differ from the composed one in the
  // library's case.
  if (found.size() == 1) return found[0].name;
  const ContainerT<IBlock const> renamed = FindBlockByName(s, name);
  std::string mark;
  // The block may be stored under its bare name with the composed name kept in an attribute. That
  // bare name is accepted only if the attribute matches, because a block of another library could
  // bear the same name. A missing attribute is no error here.
  if (renamed.IsValid() && renamed->GetAttribute(StoredAsAttributeName(), mark) && SameBlockName(mark, stored))
    return name;
  // Reached also when no block or several blocks were found, so the returned name does not prove
  // that such a block exists.
  return stored;
}

// ---- Locks ----

namespace {
// T is named by the caller and picks the locker, while H is deduced. A refused lock is thrown, so
// a returned handle comes from a successful lock.
template <class T, class H>
MutableContainerT<T> LockOrThrow(const H& handle) {
  MutableContainerT<T> locked;
  ThrowIfFailed(LockerT<T>::Lock(handle, locked));
  return locked;
}
}  // namespace

MutableContainerT<ISnapshot> LockSnapshot(const ContainerT<ISnapshot const>& s) { return LockOrThrow<ISnapshot>(s); }
MutableContainerT<IBlock> LockBlock(const ContainerT<IBlock const>& b) { return LockOrThrow<IBlock>(b); }
MutableContainerT<IBlockViewQrl> LockBlockView(const ContainerT<IBlockViewQrl const>& v) {
  return LockOrThrow<IBlockViewQrl>(v);
}
MutableContainerT<IComp> LockComp(const ContainerT<IComp const>& c) { return LockOrThrow<IComp>(c); }
MutableContainerT<IPin> LockPin(const ContainerT<IPin const>& p) { return LockOrThrow<IPin>(p); }

// The given component serves only for its Index; what gets locked is the component the path
// returns for that Index, which is why the result must be used in place of the argument.
MutableContainerT<IComp> LockCompInPath(const MutableContainerT<IComp>& comp, const ContainerT<IPath const>& path) {
  return LockComp(ThrowingCall(path, &IPath::GetCompInPath, GetCompIndex(comp)));
}
ContainerT<IComp const> FindCompInPath(const ContainerT<IComp const>& comp, const ContainerT<IPath const>& path) {
  return ThrowingCall(path, &IPath::GetCompInPath, GetCompIndex(comp));
}
MutableContainerT<IPin> LockPinInPath(const MutableContainerT<IPin>& pin, const ContainerT<IPath const>& path) {
  return LockPin(ThrowingCall(path, &IPath::GetPinInPath, GetPinIndex(pin)));
}
ContainerT<IPin const> FindPinInPath(const ContainerT<IPin const>& pin, const ContainerT<IPath const>& path) {
  return ThrowingCall(path, &IPath::GetPinInPath, GetPinIndex(pin));
}

void BlockViewLock::Lock() {
  // A second call while locked does nothing, so calls are not counted and a single UnLock ends the
  // lock. A lock object without a valid view stays unlocked, without an error.
  if (IsLocked() || !view_.IsValid()) return;
  ThrowIfFailed(LockerT<IBlockViewQrl>::Lock(view_, locked_));
}

void BlockViewLock::UnLock() {
  if (!IsLocked()) return;
  ThrowIfFailed(LockerT<IBlockViewQrl>::UnLock(locked_));
}

void DiscardLoadedBlock(block* b) {
  if (b == nullptr) return;
  // A block that never reached its kind's list may have no reference yet. Its count is raised to 1
  // so that q_free_block does not start from a count below that; a listed block goes in with its
  // count as it is.
  if (qjBlockInKindList(b) == 0 && b->GetRefCount() < 1) b->SetRefCount(1);
  q_free_block(b);
}

block* EnterLoadedSheet(block* b) {
  if (b == nullptr) return nullptr;
  // Only a block not yet listed is added, so entering the same sheet again makes no second entry.
  // The list and the caller each get their own q_copy_block call. The block's kind has to be set
  // beforehand, as it selects the list.
  if (qjBlockInKindList(b) == 0) {
    q_copy_block(b);
    q_dtypes[b->GetKind()].blocks.push_back(b);
  }
  return q_copy_block(b);
}

// Pushes the read resolution for the scope's lifetime and pops it in the destructor, also when a
// load ends in an exception. Pushes and pops pair up by nesting, so scopes must end in the reverse
// order of their start.
DbReadScope::DbReadScope(const Qrl::Metrics::Resolution& r) { Qrl::Metrics::Resolutions::PushDbRead(r); }
DbReadScope::~DbReadScope() { Qrl::Metrics::Resolutions::PopDbRead(); }

BitContainerT<EBlockType> MakeBlockType(EBlockType a, EBlockType b) { return BitContainerT<EBlockType>{a, b}; }

// ---- Attributes ----

Result GetCompAttrData(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IComp const>& comp,
                       const std::string& name, const std::string& value, AttrDataQrl& data) {
  return view->GetCompAttr(comp, name, value, data);
}
Result GetNetAttrData(const ContainerT<IBlockViewQrl const>& view, const ContainerT<INet const>& net,
                      const std::string& name, const std::string& value, AttrDataQrl& data) {
  return view->GetNetAttr(net, name, value, data);
}
Result GetBusAttrData(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IBus const>& bus,
                      const std::string& name, const std::string& value, AttrDataQrl& data) {
  return view->GetBusAttr(bus, name, value, data);
}
Result GetPinAttrData(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IPin const>& pin,
                      const std::string& name, const std::string& value, AttrDataQrl& data) {
  return view->GetPinAttr(pin, name, value, data);
}
Result GetGroupAttrData(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IGroup const>& group,
                        const std::string& name, const std::string& value, AttrDataQrl& data) {
  return view->GetGroupAttr(group, name, value, data);
}

// Mangles as a system property, so an attribute stored under another property type is not found by
// this name.
std::string MangledName(const std::string& plain) {
  return NQrlUtils::CPropertyMangler::Mangle(plain, Qrl::DataModel::ptSystem);
}

void ReadBusAttributeValue(const ContainerT<IBus const>& bus, const std::string& name, std::string& value) {
  ThrowIfFailed(bus->GetAttribute(name, value));
}

Result QueryBusAttribute(const ContainerT<IBus const>& bus, const std::string& name, std::string& value) {
  return bus->GetAttribute(name, value);
}

// The mangled name is asked first and wins if both exist. A failure under both names is reported
// as false, not thrown.
bool FindBusAttribute(const ContainerT<IBus const>& bus, const std::string& name, std::string& value) {
  if (QueryBusAttribute(bus, MangledName(name), value)) return true;
  return QueryBusAttribute(bus, name, value).IsSuccess();
}

void ReadBusAttribute(const ContainerT<IBus const>& bus, const std::string& name, std::string& value) {
  try {
    ReadBusAttributeValue(bus, MangledName(name), value);
  } catch (...) {
    ReadBusAttributeValue(bus, name, value);
  }
}

void ReadCompAttributeValue(const ContainerT<IComp const>& comp, const std::string& name, std::string& value) {
  ThrowIfFailed(comp->GetAttribute(name, value, eAttrType2));
}

void ReadCompAttribute(const ContainerT<IComp const>& comp, const std::string& name, std::string& value) {
  try {
    ReadCompAttributeValue(comp, MangledName(name), value);
  } catch (...) {
    ReadCompAttributeValue(comp, name, value);
  }
}

// ---- Texts ----

void InitAttributeText(text* t, int32_t x, int32_t y, const char* value) {
  t->SetValue(value);
  t->SetPosition(x, y);
  t->SetOrientation(0);
  t->SetOrigin(2);
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  // The configured size is cut to a whole number before the conversion, so 10.9 counts as 10.
  const double size = std::trunc(double(utils.GetValue("TEXTSIZE_HR")));
  t->SetSize(int32_t(Qrl::Metrics::Resolutions::Cfg2Env(long(size))));
  Qrl::object_info info;
  // Without an "ATTRIBUTE" entry in the configuration the text keeps the colour and fill style it
  // came with.
  if (utils.GetObjectData("ATTRIBUTE", info)) {
    t->SetColor(static_cast<uint32_t>(info.color));
    t->SetFillStyle(int(info.fill_style));
  }
  t->SetVisibility(0);
}

// ---- Identifiers and codes ----

Qrl::Core::Id NextAttrId(int sheetId, Qrl::Core::Id& counter) {
  // The counter is raised first and belongs to the caller, so successive calls give successive
  // ids: for sheet 0 and a counter at 4, the counter and the id both become 5. The sheet's number
  // fills the bits from kSheetIdShift up, so the counter must stay below that bit or it would
  // spill into the sheet's part.
  ++counter;
  return Qrl::Core::Id(int32_t((uint32_t(sheetId) << kSheetIdShift) + uint32_t(counter.Value())));
}

void EnsureTextId(block* b, text* t) {
  // -1 marks a text without an id. A text that has one keeps it, so calling this twice does no
  // harm.
  if (t->GetTextId().Value() == -1) t->SetTextId(b->GetLastAttrId());
}

int64_t ParseInt64(const std::string& s) { return ParseLeadingInt64(s.c_str()); }

int SymbolBlockType(const BitContainerT<ECompType>& types) {
  // A component can carry several types, so the order of the tests decides: symbol and port
  // together give 1, document and port give 3. With none of them the result is 1, as for a symbol.
  if (types.Contains(eCompTypeSymbol)) return 1;
  if (types.Contains(eCompTypeHierarchical)) return 0;
  if (types.Contains(eCompTypeDocument)) return 3;
  if (types.Contains(eCompTypeGlobal)) return 4;
  if (types.Contains(eCompTypePort)) return 4;
  return 1;
}

// All four objects are dereferenced, so none may be null. The joint records the connection and the
// component in its slots, and q_add_connection then ties component, net and joint together at the
// connection's point.
void AttachJointToPin(net* n, component* c, connection* cn, joint* j) {
  j->SetType(n->IsBus() ? JOINT_PIN + JOINT_BUS_OFFSET : JOINT_PIN);
  j->slot[2] = cn;
  j->slot[3] = c;
  q_add_connection(c, n, j, cn->p);
  q_set_jside(j, c);
  if (c->IsRipper()) j->SetRipper(true);
}

// Code 2 in a defers to b, and only an effective 1 is refused: (2, 1, 0) gives false, (2, 3, 0)
// gives true, and (1, 3, 0) gives false because b is then ignored. A c of 4 refuses whatever the
// others say.
bool AcceptsTypeCodes(int a, int b, int c) {
  if (c == 4) return false;
  const int effective = a == 2 ? b : a;
  return effective != 1;
}

}  // namespace Qrl::Pellan
