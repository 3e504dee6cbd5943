// The database handles the store jobs of one snapshot opened: locked handles
// for one store, read-only handles for the holder's life. One holder per
// snapshot of a design file (a copy of the file has holders of its own),
// shared through a use-counted registry; it hears the snapshot's
// events so that it drops a handle before its object is deleted and every
// handle before a transaction is rolled back.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

class LINTARA_API ObjectHolder : public ::Pellan::EventObserver {
 public:
  // ---- The per-snapshot registry ----
  // The holder of the snapshot, made on its first acquisition; the snapshot's
  // and the construction's failures are thrown, and a holder that could not
  // be built is never entered.
  static ObjectHolder* Acquire(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  // One use less; the last one deletes the holder. A snapshot without holder
  // changes nothing.
  static void Release(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  // The registered holder of the snapshot, or null (no use is taken).
  static ObjectHolder* Find(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);

  // Attaches a sub-client of its own and observes the snapshot through it;
  // failures thrown.
  explicit ObjectHolder(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  ~ObjectHolder() override;

  // ---- Cached lookups ----
  // The locked handle of the object (opened and locked on the first call of a
  // store). T is one of IComp, IBus, IBlock, INetQrl, INet, IPin, ILineQrl,
  // IRectQrl, IArcQrl, ICircleQrl, ITextQrl. Valid until ReleaseLocked,
  // Clear, Forget of the Index or the holder's end. Failures thrown; a failed
  // lookup caches nothing.
  template <class T>
  ::Pellan::MutableContainerT<T>& GetMutable(const ::Pellan::Index& index);
  // Keeps a locked handle the caller already holds (an object it just
  // added comes locked) as GetMutable would; the kept handle, valid as
  // GetMutable's. T is IComp; failures thrown.
  template <class T>
  ::Pellan::MutableContainerT<T>& Keep(::Pellan::MutableContainerT<T> handle);
  // The read-only handle of the object. T is one of INet, IBlock, INetQrl,
  // IBus, IComp, IGroup, IPin. Valid until Clear, Forget of the Index or the
  // holder's end.
  template <class T>
  const ::Pellan::ContainerT<T const>& Get(const ::Pellan::Index& index);
  // The read-only handle of the object for one look: a handle the holder has
  // (read-only or locked), else a new one that is not cached, so that the
  // many pins a store looks at once each do not stay. T as for Get; failures
  // thrown.
  template <class T>
  ::Pellan::ContainerT<T const> Peek(const ::Pellan::Index& index);

  // ---- Forgetting ----
  // Drops every locked handle (at the end of a store, and between two of its
  // jobs once they are many: a lock given up inside the transaction stays
  // taken to its end).
  void ReleaseLocked() noexcept;
  // Drops every handle, locked and read-only.
  void Clear() noexcept;
  // Drops the handles of one object; for a definition pin, first those of
  // every instance pin fetched for it.
  void Forget(const ::Pellan::Index& index) noexcept;
  // Notes a fetched instance pin under its definition pin; failures thrown.
  // The record holds only pins with a cached handle, each once, so it is
  // bounded by the cache however often pins are fetched.
  void RecordPin(const ::Pellan::ContainerT<::Pellan::IPin const>& pin);

  // ---- Getters (for checks) ----
  size_t LockedCount() const noexcept { return locked_.size(); }
  size_t ReadOnlyCount() const noexcept { return readOnly_.size(); }
  bool IsCached(const ::Pellan::Index& index) const noexcept {
    return locked_.count(index) != 0 || readOnly_.count(index) != 0;
  }
  // The instance pins recorded for a definition pin, in Index order (empty
  // when none), and the number of pins recorded in all.
  std::vector<::Pellan::Index> RecordedPins(const ::Pellan::Index& definition) const;
  size_t RecordedPinCount() const noexcept { return definitionOfPin_.size(); }

  // ---- Events ----
  void OnBeforeDelete(const ::Pellan::Index& parent, const ::Pellan::Index& object, int32_t kind,
                      bool cascaded) override;
  void OnBeforeRollbackTransaction() override;
  // A commit that failed undid the transaction as a rollback does.
  void OnAfterTransaction(bool committed) override;

 private:
  // A handle held in place in its map's node (one allocation per handle);
  // destroying it gives up the lock of a locked one.
  using LockedHandle =
      std::variant<::Pellan::MutableContainerT<::Pellan::IComp>, ::Pellan::MutableContainerT<::Pellan::IBus>,
                   ::Pellan::MutableContainerT<::Pellan::IBlock>, ::Pellan::MutableContainerT<::Pellan::INetQrl>,
                   ::Pellan::MutableContainerT<::Pellan::INet>, ::Pellan::MutableContainerT<::Pellan::IPin>,
                   ::Pellan::MutableContainerT<::Pellan::ILineQrl>, ::Pellan::MutableContainerT<::Pellan::IRectQrl>,
                   ::Pellan::MutableContainerT<::Pellan::IArcQrl>, ::Pellan::MutableContainerT<::Pellan::ICircleQrl>,
                   ::Pellan::MutableContainerT<::Pellan::ITextQrl>>;
  using ReadOnlyHandle =
      std::variant<::Pellan::ContainerT<::Pellan::INet const>, ::Pellan::ContainerT<::Pellan::IBlock const>,
                   ::Pellan::ContainerT<::Pellan::INetQrl const>, ::Pellan::ContainerT<::Pellan::IBus const>,
                   ::Pellan::ContainerT<::Pellan::IComp const>, ::Pellan::ContainerT<::Pellan::IGroup const>,
                   ::Pellan::ContainerT<::Pellan::IPin const>>;
  // Hashed: a store looks up every object it writes, and a tree's walk
  // grows with the handles held. Nodes keep their place, and so do the
  // handles handed out.
  using LockedMap = std::unordered_map<::Pellan::Index, LockedHandle>;
  using ReadOnlyMap = std::unordered_map<::Pellan::Index, ReadOnlyHandle>;
  using IndexSet = std::unordered_set<::Pellan::Index>;

  void Detach() noexcept;
  // Takes a pin whose handles are all gone out of the pin record.
  void UnrecordPin(const ::Pellan::Index& pin) noexcept;

  LockedMap locked_;
  ReadOnlyMap readOnly_;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> observed_;
  ::Pellan::PellanPI db_;
  ::Pellan::IUIDManager uid_;
  std::unordered_map<::Pellan::Index, IndexSet> pins_;  // definition pin -> its fetched pins
  std::unordered_map<::Pellan::Index, ::Pellan::Index> definitionOfPin_;  // and back
  bool observing_ = false;
};

}  // namespace Qrl::Pellan
