// Object holder: per-snapshot cache of database handles.
//
// Invariants: a key is in a map only with a holder whose handle was obtained
// (and, in the locked map, locked); nothing is entered by a lookup that
// fails. The registry holds only holders whose construction finished.
#include "dbstore/object_holder.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "dbload/db_access.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::ISnapshot;
using ::Pellan::IUIDManager;
using ::Pellan::MutableContainerT;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;

namespace {

// The unique-id manager's operation that opens an object of interface T.
template <class T>
struct UidLookup;
// Makes one UidLookup specialisation whose Open forwards to the named manager operation, turning
// the caller's (out, index) into one call whatever the interface. The primary template is only
// declared, so a lookup for an interface missing from the list below fails to compile instead of
// failing at run time.
#define LINTARA_UID_LOOKUP(Iface, Op)                                                      \
  template <>                                                                              \
  struct UidLookup<::Pellan::Iface> {                                                      \
    static Result Open(const IUIDManager& m, ContainerT<::Pellan::Iface const>& out, const Index& i) { \
      return m.Op(out, i);                                                                 \
    }                                                                                      \
  };
// With this line GetMutable<IComp>(index) ends up calling uid_.GetComp(readable, index).
LINTARA_UID_LOOKUP(IComp, GetComp)
LINTARA_UID_LOOKUP(IBus, GetBus)
LINTARA_UID_LOOKUP(IBlock, GetBlock)
LINTARA_UID_LOOKUP(INetQrl, GetQrlNet)
LINTARA_UID_LOOKUP(INet, GetNet)
LINTARA_UID_LOOKUP(IPin, GetPin)
LINTARA_UID_LOOKUP(IGroup, GetGroup)
LINTARA_UID_LOOKUP(ILineQrl, GetQrlLine)
LINTARA_UID_LOOKUP(IRectQrl, GetQrlRect)
LINTARA_UID_LOOKUP(IArcQrl, GetQrlArc)
LINTARA_UID_LOOKUP(ICircleQrl, GetQrlCircle)
LINTARA_UID_LOOKUP(ITextQrl, GetQrlText)
#undef LINTARA_UID_LOOKUP

// The handle held; one of another type under the same Index (a caller
// asking for the wrong interface) is refused.
template <class H, class Variant>
H& HandleOf(Variant& held) {
  // The pointer form of get_if gives null on a type mismatch, so a wrong interface surfaces as the
  // database's own Failure and not as std::bad_variant_access.
  H* typed = std::get_if<H>(&held);
  if (typed == nullptr)
    throw Result::Failure(::Pellan::eCategoryModel, ::Pellan::eCodeWrongKind,
                          "the object is cached as another kind of object");
  return *typed;
}

// Asks the object for its own Index through the open handle. The caches use this as their key, so
// an entry is filed under what the object reports and not under the argument of the lookup.
template <class H>
Index IndexOf(const H& handle) {
  Index index;
  ThrowIfFailed(handle->GetIndex(index));
  return index;
}

// Holders of all snapshots by the snapshot's global identity.
struct Registered {
  // Acquisitions not yet released. Two Acquire calls make it 2; the first Release leaves 1 and the
  // second reaches 0 and ends the holder.
  int uses = 0;
  std::unique_ptr<ObjectHolder> holder;
};
// Never destroyed: holders alive at exit are left to the process's end.
std::map<SnapshotKey, Registered>& Registry() {
  static auto* registry = new std::map<SnapshotKey, Registered>();
  return *registry;
}

// The file as well as the snapshot: Indexes repeat from file to file, and a
// copy of a file carries the original's number.
SnapshotKey GlobalIndex(const ContainerT<ISnapshot const>& snapshot) { return KeyOfSnapshot(snapshot); }

}  // namespace

// ---- Registry ----

ObjectHolder* ObjectHolder::Acquire(const ContainerT<ISnapshot const>& snapshot) {
  const SnapshotKey key = GlobalIndex(snapshot);
  auto it = Registry().find(key);
  if (it != Registry().end()) {
    ++it->second.uses;
    return it->second.holder.get();
  }
  auto made = std::make_unique<ObjectHolder>(snapshot);  // throws before anything is entered
  // From here on the entry exists, so nothing between this line and the return may fail in a way
  // that leaves it without a holder; that is why the holder was built first.
  Registered& entry = Registry()[key];
  entry.uses = 1;
  entry.holder = std::move(made);
  return entry.holder.get();
}

void ObjectHolder::Release(const ContainerT<ISnapshot const>& snapshot) {
  const SnapshotKey key = GlobalIndex(snapshot);
  auto it = Registry().find(key);
  if (it == Registry().end()) return;
  if (--it->second.uses > 0) return;
  // The holder is moved out and its entry erased before it is destroyed at the end of the scope,
  // so while its destructor runs the registry no longer lists it.
  std::unique_ptr<ObjectHolder> doomed = std::move(it->second.holder);
  Registry().erase(it);
}

ObjectHolder* ObjectHolder::Find(const ContainerT<ISnapshot const>& snapshot) {
  auto it = Registry().find(GlobalIndex(snapshot));
  return it == Registry().end() ? nullptr : it->second.holder.get();
}

// ---- Construction ----

ObjectHolder::ObjectHolder(const ContainerT<ISnapshot const>& snapshot) : snapshot_(snapshot) {
  const std::string client = "ObjectHolder" + std::to_string(std::rand());
  try {
    ::Pellan::SnapshotInfo info;
    ThrowIfFailed(snapshot_->GetInfo(info));
    ThrowIfFailed(db_.AttachSubClient(info.database, client));
    // The snapshot is looked up again by name in the sub-client's own database, so the observer is
    // registered on this handle, while objects are opened through the caller's snapshot_.
    ThrowIfFailed(db_.GetSnapshotByName(observed_, info.name));
    ThrowIfFailed(observed_->AddEventObserver(this));
    // Set only once the observer is registered, so that Detach, also when called from the catch
    // below, removes only a registration that was made.
    observing_ = true;
    ThrowIfFailed(snapshot_->GetUIDManager(uid_));
  } catch (...) {
    // No destructor runs for a failed construction: leave nothing registered.
    Detach();
    throw;
  }
}

ObjectHolder::~ObjectHolder() {
  // Handles go first, while the holder is still attached and observing; Detach then undoes the
  // construction steps in reverse.
  Clear();
  Detach();
}

// Stops observing (an observer left registered would be called after its
// end), gives up the observed snapshot and leaves the database; results
// ignored.
void ObjectHolder::Detach() noexcept {
  if (observing_) {
    (void)observed_->RemoveEventObserver(this);
    // Cleared so that a further call does not remove the observer twice.
    observing_ = false;
  }
  (void)observed_.Release();
  // A construction that failed before or in AttachSubClient may have nothing open to leave.
  if (db_.IsOpen()) (void)db_.DetachSubClient();
}

// ---- Lookups ----

template <class T>
MutableContainerT<T>& ObjectHolder::GetMutable(const Index& index) {
  // Only the locked map is asked: a read-only handle cached for the same Index does not count as a
  // hit, and an object can be in both maps at once.
  auto hit = locked_.find(index);
  if (hit != locked_.end()) return HandleOf<MutableContainerT<T>>(hit->second);
  ContainerT<T const> readable;
  ThrowIfFailed(UidLookup<T>::Open(uid_, readable, index));
  MutableContainerT<T> writable;
  if (readable.IsValid() && !writable.IsValid()) ThrowIfFailed(::Pellan::LockerT<T>::Lock(readable, writable));
  // The key and the pin record are taken before the handle is entered, so a failure in either
  // query throws with nothing cached.
  const Index key = IndexOf(writable);
  if constexpr (std::is_same_v<T, ::Pellan::IPin>) RecordPin(ContainerT<T const>(writable));
  // The variant was just assigned a handle of this type, so std::get cannot fail here. The
  // reference points into the map's node and stays good when the map rehashes.
  return std::get<MutableContainerT<T>>(locked_.insert_or_assign(key, std::move(writable)).first->second);
}

template <class T>
MutableContainerT<T>& ObjectHolder::Keep(MutableContainerT<T> handle) {
  // Read before the move below, which empties the parameter. A handle already held under this
  // Index is replaced.
  const Index key = IndexOf(handle);
  return std::get<MutableContainerT<T>>(locked_.insert_or_assign(key, std::move(handle)).first->second);
}

template <class T>
const ContainerT<T const>& ObjectHolder::Get(const Index& index) {
  // An object held only locked still gets a read-only handle of its own here, so that the
  // reference returned survives ReleaseLocked.
  auto hit = readOnly_.find(index);
  if (hit != readOnly_.end()) return HandleOf<ContainerT<T const>>(hit->second);
  ContainerT<T const> readable;
  ThrowIfFailed(UidLookup<T>::Open(uid_, readable, index));
  const Index key = IndexOf(readable);
  if constexpr (std::is_same_v<T, ::Pellan::IPin>) RecordPin(readable);
  return std::get<ContainerT<T const>>(readOnly_.insert_or_assign(key, std::move(readable)).first->second);
}

template <class T>
ContainerT<T const> ObjectHolder::Peek(const Index& index) {
  // Returned by value, so the result does not depend on the cache entry staying. Neither branch
  // nor the fresh lookup below records a pin, since nothing new is cached.
  if (auto hit = readOnly_.find(index); hit != readOnly_.end()) return HandleOf<ContainerT<T const>>(hit->second);
  if (auto hit = locked_.find(index); hit != locked_.end())
    return ContainerT<T const>(HandleOf<MutableContainerT<T>>(hit->second));
  ContainerT<T const> readable;
  ThrowIfFailed(UidLookup<T>::Open(uid_, readable, index));
  return readable;
}

// The template bodies live in this file, so other files can link only to the combinations
// instantiated here. A new interface needs a line here, a UidLookup entry and an alternative in
// the matching variant of the header.
template LINTARA_API MutableContainerT<::Pellan::IComp>& ObjectHolder::Keep(MutableContainerT<::Pellan::IComp>);
template LINTARA_API MutableContainerT<::Pellan::IComp>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::IBus>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::IBlock>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::INetQrl>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::INet>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::IPin>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::ILineQrl>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::IRectQrl>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::IArcQrl>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::ICircleQrl>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API MutableContainerT<::Pellan::ITextQrl>& ObjectHolder::GetMutable(const Index&);
template LINTARA_API const ContainerT<::Pellan::INet const>& ObjectHolder::Get(const Index&);
template LINTARA_API const ContainerT<::Pellan::IBlock const>& ObjectHolder::Get(const Index&);
template LINTARA_API const ContainerT<::Pellan::INetQrl const>& ObjectHolder::Get(const Index&);
template LINTARA_API const ContainerT<::Pellan::IBus const>& ObjectHolder::Get(const Index&);
template LINTARA_API const ContainerT<::Pellan::IComp const>& ObjectHolder::Get(const Index&);
template LINTARA_API const ContainerT<::Pellan::IGroup const>& ObjectHolder::Get(const Index&);
template LINTARA_API const ContainerT<::Pellan::IPin const>& ObjectHolder::Get(const Index&);
template LINTARA_API ContainerT<::Pellan::IPin const> ObjectHolder::Peek(const Index&);
template LINTARA_API ContainerT<::Pellan::INet const> ObjectHolder::Peek(const Index&);
template LINTARA_API ContainerT<::Pellan::INetQrl const> ObjectHolder::Peek(const Index&);

// ---- Forgetting ----

namespace {

// The locks go to the lock table together.
::Pellan::LockReleaseBatch ReleaseBatch(const ContainerT<ISnapshot const>& snapshot) noexcept {
  ::Pellan::LockReleaseBatch batch;
  // A failure is ignored because the callers are noexcept and drop their handles either way.
  if (snapshot.IsValid()) (void)snapshot->GetReleaseBatch(batch);
  return batch;
}

}  // namespace

void ObjectHolder::ReleaseLocked() noexcept {
  // A pin that also has a read-only handle stays recorded; one held only locked leaves the record.
  // For other objects UnrecordPin finds nothing and returns.
  for (const auto& [index, holder] : locked_)
    if (readOnly_.count(index) == 0) UnrecordPin(index);
  // Must be a named local taken before the clear: it then lives until the function returns,
  // outlasting every handle destroyed on the next line.
  const ::Pellan::LockReleaseBatch batch = ReleaseBatch(snapshot_);
  locked_.clear();
}

void ObjectHolder::Clear() noexcept {
  const ::Pellan::LockReleaseBatch batch = ReleaseBatch(snapshot_);
  locked_.clear();
  readOnly_.clear();
  // With both caches empty no pin has a handle left, so the two pin maps are emptied whole instead
  // of pin by pin.
  pins_.clear();
  definitionOfPin_.clear();
}

void ObjectHolder::Forget(const Index& index) noexcept {
  if (index.GetType() == ::Pellan::eObjCompDefPin) {
    auto it = pins_.find(index);
    if (it != pins_.end()) {
      // The set is moved out and its entry erased before the loop, because Forget on each pin
      // reaches UnrecordPin, which would otherwise erase from the set being walked.
      const IndexSet pins = std::move(it->second);
      pins_.erase(it);
      for (const Index& pin : pins) {
        // Dropping the back link first makes the UnrecordPin inside the nested Forget return at
        // once.
        definitionOfPin_.erase(pin);
        Forget(pin);
      }
    }
  }
  locked_.erase(index);
  readOnly_.erase(index);
  // For an instance pin this takes it out of its definition's set, now that both of its handles
  // are gone.
  UnrecordPin(index);
}

void ObjectHolder::RecordPin(const ContainerT<::Pellan::IPin const>& pin) {
  Index definition, own;
  ThrowIfFailed(pin->GetDefinitionIndex(definition));
  ThrowIfFailed(pin->GetIndex(own));
  // Get and GetMutable of the same pin both come here; the second emplace finds the pin and
  // changes nothing, so it counts once. Both queries precede this line, so a failing one leaves
  // the record untouched.
  if (!definitionOfPin_.emplace(own, definition).second) return;  // recorded while its other handle is cached
  pins_[definition].insert(own);
}

void ObjectHolder::UnrecordPin(const Index& pin) noexcept {
  auto owner = definitionOfPin_.find(pin);
  if (owner == definitionOfPin_.end()) return;
  auto list = pins_.find(owner->second);
  if (list != pins_.end()) {
    list->second.erase(pin);
    // Empty sets are not kept, so a definition has an entry only while at least one of its pins is
    // recorded.
    if (list->second.empty()) pins_.erase(list);
  }
  // Erased last, since owner->second was needed above to find the definition's set.
  definitionOfPin_.erase(owner);
}

std::vector<Index> ObjectHolder::RecordedPins(const Index& definition) const {
  auto it = pins_.find(definition);
  if (it == pins_.end()) return {};
  std::vector<Index> pins(it->second.begin(), it->second.end());
  // The set is hashed and has no order of its own; sorting gives the Index order promised to
  // callers.
  std::sort(pins.begin(), pins.end());
  return pins;
}

// ---- Events ----

void ObjectHolder::OnBeforeDelete(const Index&, const Index& object, int32_t, bool) { Forget(object); }

// References handed out by GetMutable, Keep or Get are dead after this; the next lookup opens the
// object anew.
void ObjectHolder::OnBeforeRollbackTransaction() { Clear(); }

void ObjectHolder::OnAfterTransaction(bool committed) {
  // After a successful commit the handles stay, locked ones included, until ReleaseLocked or Clear
  // is called.
  if (!committed) Clear();
}

}  // namespace Qrl::Pellan
