// The database access object and the snapshot containers that process-wide
// objects hold; they are built empty (not open) when the library is loaded.
#pragma once

#include <memory>
#include <utility>

namespace Pellan {

// The connection to one design database; default-constructed it is not open.
class PellanPI {
 public:
  PellanPI() noexcept = default;
  PellanPI(const PellanPI&) = delete;
  PellanPI& operator=(const PellanPI&) = delete;
  virtual ~PellanPI() = default;

  bool IsOpen() const noexcept { return open_; }

 protected:
  bool open_ = false;
};

// A shared handle of a database object (a snapshot among others); empty when
// default-constructed.
template <class T>
class ContainerT {
 public:
  ContainerT() noexcept = default;
  explicit ContainerT(std::shared_ptr<const T> object) noexcept : object_(std::move(object)) {}

  bool IsEmpty() const noexcept { return object_ == nullptr; }
  const T* Get() const noexcept { return object_.get(); }
  void Reset() noexcept { object_.reset(); }

 private:
  std::shared_ptr<const T> object_;
};

// The same for a handle through which the object may be changed.
template <class T>
class MutableContainerT {
 public:
  MutableContainerT() noexcept = default;
  explicit MutableContainerT(std::shared_ptr<T> object) noexcept : object_(std::move(object)) {}

  bool IsEmpty() const noexcept { return object_ == nullptr; }
  T* Get() const noexcept { return object_.get(); }
  void Reset() noexcept { object_.reset(); }

 private:
  std::shared_ptr<T> object_;
};

}  // namespace Pellan
