// Handles of database objects: ContainerT (read-only), MutableContainerT
// (locked, writable), IteratorT over a listing, and LockerT turning the first
// into the second. An empty handle answers every call with a failed result
// (it forwards to a do-nothing object of the interface), so a call through a
// handle never crashes.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/db/pellan_result.h"

namespace Pellan {

class IObject;

namespace detail {
// The object an empty handle forwards to: the interface's own defaults, which
// fail with eCodeEmptyHandle.
template <class T>
T& NullObject() {
  static T object;
  return object;
}
}  // namespace detail

template <class T>
class MutableContainerT;

// A read-only handle; T may be given const-qualified (ContainerT<IBlock const>).
template <class T>
class ContainerT {
 public:
  using Object = std::remove_const_t<T>;

  ContainerT() noexcept = default;
  explicit ContainerT(std::shared_ptr<const Object> object) noexcept : object_(std::move(object)) {}
  // The read-only view of another handle of the same or a derived interface.
  template <class U, class = std::enable_if_t<std::is_convertible_v<const U*, const Object*>>>
  ContainerT(const ContainerT<U>& other) noexcept : object_(other.Share()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, const Object*>>>
  ContainerT(const MutableContainerT<U>& locked) noexcept : object_(locked.Share()) {}

  // ---- Getters ----
  bool IsEmpty() const noexcept { return object_ == nullptr; }
  // Holds an object that still exists.
  bool IsValid() const { return object_ != nullptr && object_->IsValid(); }
  const Object* Get() const noexcept { return object_.get(); }
  const Object* operator->() const noexcept { return object_ ? object_.get() : &detail::NullObject<Object>(); }
  const Object& operator*() const noexcept { return *operator->(); }
  const std::shared_ptr<const Object>& Share() const noexcept { return object_; }

  // ---- Operations ----
  // Drops the object; the handle becomes empty.
  Result Release() noexcept {
    object_.reset();
    return Result::Success();
  }
  void Reset() noexcept { object_.reset(); }

 private:
  std::shared_ptr<const Object> object_;
};

// A locked, writable handle. Copies share one lock acquisition, given up when
// the last copy goes or by LockerT::UnLock.
template <class T>
class MutableContainerT {
 public:
  MutableContainerT() noexcept = default;
  explicit MutableContainerT(std::shared_ptr<T> object) noexcept : object_(std::move(object)) {}

  // ---- Getters ----
  bool IsEmpty() const noexcept { return object_ == nullptr; }
  bool IsValid() const { return object_ != nullptr && object_->IsValid(); }
  T* Get() const noexcept { return object_.get(); }
  T* operator->() const noexcept { return object_ ? object_.get() : &detail::NullObject<T>(); }
  T& operator*() const noexcept { return *operator->(); }
  const std::shared_ptr<T>& Share() const noexcept { return object_; }

  // ---- Operations ----
  Result Release() noexcept {
    object_.reset();
    return Result::Success();
  }
  void Reset() noexcept { object_.reset(); }

 private:
  std::shared_ptr<T> object_;
};

// What an IteratorT walks: a fixed list of entries, made into objects on
// demand. An entry may be a hole (null), which reads as an invalid object.
template <class T>
class IteratorSourceT {
 public:
  virtual ~IteratorSourceT() = default;
  virtual size_t Count() const = 0;
  virtual std::shared_ptr<const T> At(size_t i) const = 0;
};

// Walks a listing taken when the iterator was filled; objects deleted since
// then read as invalid (their IsValid answers false).
template <class T>
class IteratorT {
 public:
  using Object = std::remove_const_t<T>;

  IteratorT() noexcept = default;
  explicit IteratorT(std::shared_ptr<const IteratorSourceT<Object>> source) noexcept : source_(std::move(source)) {}

  // ---- Getters ----
  // Positioned on an entry (false past the end).
  bool IsValid() const noexcept { return source_ != nullptr && pos_ < source_->Count(); }
  size_t GetCount() const noexcept { return source_ ? source_->Count() : 0; }
  const Object* operator->() const {
    const Object* object = Current().get();
    return object ? object : &detail::NullObject<Object>();
  }
  const Object& operator*() const { return *operator->(); }
  // A handle of the current entry (empty past the end or at a hole).
  ContainerT<T> GetContainer() const { return ContainerT<T>(Current()); }

  // ---- Operations ----
  IteratorT& operator++() noexcept {
    if (IsValid()) ++pos_;
    current_.reset();
    return *this;
  }
  void Reset() noexcept {
    pos_ = 0;
    current_.reset();
  }

 private:
  const std::shared_ptr<const Object>& Current() const {
    if (!current_ && IsValid()) current_ = source_->At(pos_);
    return current_;
  }

  std::shared_ptr<const IteratorSourceT<Object>> source_;
  size_t pos_ = 0;
  mutable std::shared_ptr<const Object> current_;
};

// Locks and unlocks objects of one interface. Lock gives a writable handle of
// the object a read-only handle names; UnLock gives the acquisition up and
// empties the handle (other copies of it can then no longer write). Given up
// inside a transaction, the lock stays held for other clients to the
// transaction's end (ISnapshot::IsTransactionChanged says more).
template <class T>
class LockerT {
 public:
  template <class U>
  static Result Lock(const ContainerT<U>& object, MutableContainerT<T>& locked) {
    locked.Reset();
    std::shared_ptr<IObject> writable;
    Result r = object->LockObject(writable);
    if (!r) return r;
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(writable);
    if (!typed) return Result::Failure(eCategoryModel, eCodeWrongKind, "the locked object is of another kind");
    locked = MutableContainerT<T>(std::move(typed));
    return r;
  }
  static Result UnLock(MutableContainerT<T>& locked) {
    Result r = locked->UnLockObject();
    if (r) locked.Reset();
    return r;
  }
};

}  // namespace Pellan
