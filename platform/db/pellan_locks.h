// Object locks across processes: who holds an object, and the multi-lock that
// takes a set of objects all at once or none of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/pellan_result.h"
#include "platform/db/pellan_types.h"
#include "runtime/export.h"

namespace Pellan {

namespace detail {
class Scope;
}

// The holder of an object lock: user, host (the two texts of the lock
// information), process and the time the lock was taken (seconds since 1970).
// Empty texts when the holder did not leave its name.
struct LockInfo {
  String user;
  String host;
  int32_t pid = 0;
  int64_t time = 0;
};

// How long a wait for what another client holds lasts before it fails, in
// milliseconds: the environment variable QRL_PELLAN_STORE_RETRIES, read at
// every call (decimal; unset, or no number in the 32-bit range: 5000; then
// taken as unsigned: 0 is 1, above 60000 (negatives too) is 60000). The
// store's wait for its object locks, the lock table's own lock and the
// database's busy wait all end there.
LINTARA_API int64_t LockTimeoutMillis();

// Locks a set of objects without waiting: DoLock takes all of them or, when
// any is held by another client, none, and lists the refused ones. What it
// took is held until UnLock or the locker's end. Indexes added after a
// DoLock wait for the next one.
class LINTARA_API IMultiLocker {
 public:
  IMultiLocker() noexcept;
  explicit IMultiLocker(std::shared_ptr<const detail::Scope> scope) noexcept;
  IMultiLocker(const IMultiLocker&) = delete;
  IMultiLocker& operator=(const IMultiLocker&) = delete;
  IMultiLocker(IMultiLocker&& other) noexcept;
  IMultiLocker& operator=(IMultiLocker&& other) noexcept;
  ~IMultiLocker();  // gives up what DoLock took

  Result AddLock(const Index& index);
  // category 2 eCodeLockedElsewhere with the refused Indexes in `refused`.
  Result DoLock(ListT<Index>& refused);
  Result UnLock();
  // The Indexes held since the last DoLock.
  const std::vector<Index>& GetLocked() const noexcept { return held_; }

 private:
  std::shared_ptr<const detail::Scope> scope_;
  std::vector<Index> pending_;
  std::vector<Index> held_;
  std::vector<uint64_t> tickets_;  // the acquisition of each held Index
};

// Gathers the lock releases of a snapshot's handles that go while it lives
// and gives them up together at its end: one lock-table operation for many
// locks (a store releasing what it held). A lock taken again meanwhile stays.
class LINTARA_API LockReleaseBatch {
 public:
  LockReleaseBatch() noexcept;
  explicit LockReleaseBatch(std::shared_ptr<const detail::Scope> scope) noexcept;
  LockReleaseBatch(const LockReleaseBatch&) = delete;
  LockReleaseBatch& operator=(const LockReleaseBatch&) = delete;
  LockReleaseBatch(LockReleaseBatch&& other) noexcept;
  LockReleaseBatch& operator=(LockReleaseBatch&& other) noexcept;
  ~LockReleaseBatch();  // gives up the gathered locks

 private:
  void End() noexcept;
  std::shared_ptr<const detail::Scope> scope_;
};

}  // namespace Pellan
