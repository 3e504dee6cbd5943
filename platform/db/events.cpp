// Event delivery and the observer's do-nothing defaults.
#include "platform/db/events.h"

#include "platform/db/pellan_locks.h"

namespace Pellan {

EventObserver::~EventObserver() = default;
// A default body returns normally, which EventHub::Before takes as consent, so an observer
// overrides just the events it cares about and the others do not hold up a change.
void EventObserver::OnBeforeAdd(const Index&, const Index&, int32_t, bool) {}
void EventObserver::OnBeforeDelete(const Index&, const Index&, int32_t, bool) {}
void EventObserver::OnBeforeDeleteAll(const Index&, int32_t) {}
void EventObserver::OnBeforeChange(const Index&, int32_t, bool) {}
void EventObserver::OnBeforeQrlDataChange(const Index&, const Index&, int32_t) {}
void EventObserver::OnBeforeConnectivityChange(const Index&, const Index&, int32_t) {}
void EventObserver::OnBeforeSwap(const Index&, const Index&) {}
void EventObserver::OnBeforeImport(const Index&) {}
void EventObserver::OnBeforeSetAttribute(const Index&, const String&, EAttributeType) {}
void EventObserver::OnBeforeSetAttributes(const Index&) {}
void EventObserver::OnBeforeRemoveAttribute(const Index&, const String&, EAttributeType) {}
void EventObserver::OnBeforeRemoveAttributes(const Index&, EAttributeType) {}
void EventObserver::OnAfterAdd(const Index&, const Index&, int32_t, bool) {}
void EventObserver::OnAfterDelete(const Index&, const Index&, int32_t, bool) {}
void EventObserver::OnAfterDeleteAll(const Index&, int32_t) {}
void EventObserver::OnAfterChange(const Index&, int32_t, bool) {}
void EventObserver::OnAfterQrlDataChange(const Index&, const Index&, int32_t) {}
void EventObserver::OnAfterConnectivityChange(const Index&, const Index&, int32_t) {}
void EventObserver::OnAfterSwap(const Index&, const Index&) {}
void EventObserver::OnAfterImport(const Index&) {}
void EventObserver::OnAfterSetAttribute(const Index&, const String&, EAttributeType) {}
void EventObserver::OnAfterSetAttributes(const Index&) {}
void EventObserver::OnAfterRemoveAttribute(const Index&, const String&, EAttributeType) {}
void EventObserver::OnAfterRemoveAttributes(const Index&, EAttributeType) {}
void EventObserver::OnLock(const Index&, const String&, const String&) {}
void EventObserver::OnUnLock(const Index&, const String&, const String&) {}
void EventObserver::OnMultiLock(const ListT<Index>&, const String&, const String&) {}
void EventObserver::OnMultiUnLock(const ListT<Index>&, const String&, const String&) {}
void EventObserver::OnBeforeTransaction() {}
void EventObserver::OnBeforeRollbackTransaction() {}
void EventObserver::OnAfterTransaction(bool) {}

}  // namespace Pellan

namespace Pellan::detail {

void EventHub::Add(const Index& snapshot, EventObserver* observer) {
  // A null observer is the mark of a removed entry, so storing one would make `live_` disagree
  // with the entries that can be called.
  if (observer == nullptr) return;
  // The hub keeps the bare pointer and does not delete it, so an observer must be removed before
  // it is destroyed. Registering twice makes two entries, two calls per event and two removals.
  entries_.push_back(Entry{snapshot, observer});
  ++live_;
}

bool EventHub::Remove(const Index& snapshot, EventObserver* observer) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Both parts must match: an observer registered with the empty index is not removed by naming
    // one snapshot.
    if (entries_[i].observer != observer || entries_[i].snapshot != snapshot) continue;
    // A running delivery walks the entries by position. Erasing A from A, B, C while A is being
    // called would move B to position 0, and the loop would go on with C and miss B. The slot is
    // therefore nulled, and Deliver sweeps it out when the outermost delivery ends.
    if (depth_ > 0)
      entries_[i].observer = nullptr;
    else
      entries_.erase(entries_.begin() + std::ptrdiff_t(i));
    // `live_` counts usable entries, not slots, so Empty() is right at once and Deliver can see
    // from the difference that a sweep is due.
    --live_;
    return true;
  }
  return false;
}

Result EventHub::Cancelled(std::string description) {
  return Result::Failure(eCategoryModel, eCodeCancelled, std::move(description));
}

void EventHub::Lock(const Index& snapshot, const Index& object, const LockInfo& owner, bool locked) noexcept {
  After(snapshot, [&](EventObserver* o) {
    if (locked)
      o->OnLock(object, owner.user, owner.host);
    else
      o->OnUnLock(object, owner.user, owner.host);
  });
}

void EventHub::MultiLock(const Index& snapshot, const std::vector<Index>& objects, const LockInfo& owner,
                         bool locked) noexcept {
  // Returning early spares the copy of the index list when nobody listens.
  if (Empty()) return;
  // After catches what handlers throw, but building the list can throw too, for lack of memory.
  // Leaving a noexcept function that way would end the program, so the notice is dropped instead.
  try {
    const ListT<Index> list(objects);
    After(snapshot, [&](EventObserver* o) {
      if (locked)
        o->OnMultiLock(list, owner.user, owner.host);
      else
        o->OnMultiUnLock(list, owner.user, owner.host);
    });
  } catch (...) {
  }
}

}  // namespace Pellan::detail
