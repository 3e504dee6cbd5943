// Object locks across processes and the multi-lock.
//
// The side file "<database>-locks" carries one lock byte per object at the
// offset of its Index (every object Index is at least 2^56, far above the
// owner records), and a table of owner records below: 65,536 slots of 128
// bytes, the slot chosen by the Index, written by the holder when it takes the
// lock. A record names its Index and carries a checksum, so a slot that
// another Index took over or that is half-written reads as "holder unknown",
// never as a wrong holder.
#include <set>

#include "platform/db/lock_owner.h"
#include "platform/db/objects_impl.h"
#include "platform/os/byte_locks.h"
#include "platform/os/os.h"

namespace Pellan::detail {

namespace {

constexpr uint64_t kSlots = 65536;

uint64_t SlotOffset(const Index& index) {
  uint64_t x = index.ToUInt64();
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return (x % kSlots) * kOwnerRecordSize;
}

}  // namespace

Result Session::OpenLocks() {
  lockFd_ = os::ByteLockOpen(path_ + "-locks");
  if (lockFd_ < 0)
    return Fail(eCategoryIo, eCodeCannotOpen, "cannot open the lock file of the database '" + path_ + "'");
  owner_ = LockInfo();
  os::LoginName(owner_.user);
  os::HostName(owner_.host);
  owner_.pid = os::ProcessId();
  return Result::Success();
}

Result Session::LockedElsewhere(const Index& index) {
  bool locked = false;
  LockInfo info;
  GetLockInfo(index, locked, info);
  std::string who = info.user.empty() && info.host.empty()
                        ? std::string("another client")
                        : "'" + info.user + "' on '" + info.host + "' (process " + std::to_string(info.pid) + ")";
  return Fail(eCategoryLock, eCodeLockedElsewhere, "the object is locked by " + who);
}

Result Session::TakeByte(const Index& index, bool& taken) {
  if (db_ == nullptr) return Closed();
  const int rc = os::ByteLockTry(lockFd_, index.ToUInt64());
  if (rc < 0) return Fail(eCategoryIo, eCodeIo, "cannot lock an object in the lock file of '" + path_ + "'");
  taken = rc == 1;
  return Result::Success();
}

void Session::WriteOwner(const Index& index) {
  LockInfo owner = owner_;
  owner.time = os::Now();
  unsigned char record[kOwnerRecordSize];
  EncodeOwnerRecord(index, owner, record);
  // Only a diagnostic: a failed write leaves the holder unknown.
  os::WriteAt(lockFd_, SlotOffset(index), record, sizeof record);
}

Result Session::AcquireLock(const Index& index) {
  if (db_ == nullptr) return Closed();
  int& count = lockCounts_[index.ToUInt64()];
  if (count > 0) {
    ++count;
    return Result::Success();
  }
  bool taken = false;
  Result r = TakeByte(index, taken);
  if (r && taken) {
    count = 1;
    WriteOwner(index);
    return r;
  }
  lockCounts_.erase(index.ToUInt64());
  return r ? LockedElsewhere(index) : r;
}

Result Session::AcquireNewLock(const Index& index) {
  if (db_ == nullptr) return Closed();
  if (!inTransaction_ || HoldsLock(index)) return AcquireLock(index);
  lockCounts_[index.ToUInt64()] = 1;
  deferred_.insert(index.ToUInt64());
  return Result::Success();
}

Result Session::TakeDeferredLocks() {
  std::vector<Index> taken;
  for (uint64_t value : deferred_) {
    const Index index(value);
    bool got = false;
    Result r = TakeByte(index, got);
    if (r && !got) r = LockedElsewhere(index);
    if (!r) {
      for (const Index& t : taken) os::ByteUnlock(lockFd_, t.ToUInt64());
      return r;
    }
    taken.push_back(index);
  }
  deferred_.clear();
  for (const Index& index : taken) WriteOwner(index);
  return Result::Success();
}

void Session::ReleaseLock(const Index& index) {
  auto it = lockCounts_.find(index.ToUInt64());
  if (it == lockCounts_.end() || --it->second > 0) return;
  lockCounts_.erase(it);
  if (deferred_.erase(index.ToUInt64()) != 0) return;  // its byte was never taken
  if (lockFd_ >= 0) os::ByteUnlock(lockFd_, index.ToUInt64());
}

Result Session::AcquireLocks(const std::vector<Index>& indexes, std::vector<Index>& refused) {
  refused.clear();
  if (db_ == nullptr) return Closed();
  std::set<Index> distinct;
  std::vector<Index> taken;
  Result r;
  for (size_t i = 0; r && i < indexes.size(); ++i) {
    const Index& index = indexes[i];
    if (!distinct.insert(index).second || HoldsLock(index)) continue;
    bool got = false;
    r = TakeByte(index, got);
    if (r && got) taken.push_back(index);
    if (r && !got) refused.push_back(index);
  }
  if (!r || !refused.empty()) {
    for (const Index& index : taken) os::ByteUnlock(lockFd_, index.ToUInt64());
    if (!r) return r;
    return Fail(eCategoryLock, eCodeLockedElsewhere,
                std::to_string(refused.size()) + " of the objects are locked by other clients");
  }
  for (const Index& index : taken) WriteOwner(index);
  for (const Index& index : distinct) ++lockCounts_[index.ToUInt64()];
  return r;
}

Result Session::GetLockInfo(const Index& index, bool& locked, LockInfo& info) {
  if (db_ == nullptr) return Closed();
  info = LockInfo();
  if (HoldsLock(index)) {
    locked = true;
    info = owner_;
    return Result::Success();
  }
  bool held = false;
  if (!os::ByteLockHeld(lockFd_, index.ToUInt64(), held))
    return Fail(eCategoryIo, eCodeIo, "cannot read the lock file of '" + path_ + "'");
  locked = held;
  if (!held) return Result::Success();
  unsigned char record[kOwnerRecordSize] = {};
  const size_t got = os::ReadAt(lockFd_, SlotOffset(index), record, sizeof record);
  DecodeOwnerRecord(record, got, index, info);
  return Result::Success();
}

}  // namespace Pellan::detail

namespace Pellan {

IMultiLocker::IMultiLocker() noexcept = default;
IMultiLocker::IMultiLocker(std::shared_ptr<const detail::Scope> scope) noexcept : scope_(std::move(scope)) {}
IMultiLocker::IMultiLocker(IMultiLocker&& other) noexcept = default;

IMultiLocker& IMultiLocker::operator=(IMultiLocker&& other) noexcept {
  if (this != &other) {
    UnLock();
    scope_ = std::move(other.scope_);
    pending_ = std::move(other.pending_);
    held_ = std::move(other.held_);
  }
  return *this;
}

IMultiLocker::~IMultiLocker() { UnLock(); }

Result IMultiLocker::AddLock(const Index& index) {
  if (!scope_) return Result::Failure(eCategoryModel, eCodeEmptyHandle, "the multi-locker belongs to no snapshot");
  if (index.IsEmpty()) return detail::InvalidArgument("an empty Index cannot be locked");
  pending_.push_back(index);
  return Result::Success();
}

Result IMultiLocker::DoLock(ListT<Index>& refused) {
  refused.Clear();
  if (!scope_) return Result::Failure(eCategoryModel, eCodeEmptyHandle, "the multi-locker belongs to no snapshot");
  detail::Session& s = scope_->GetSession();
  std::vector<Index> wanted = std::move(pending_);
  pending_.clear();
  std::vector<Index> out;
  Result r = s.AcquireLocks(wanted, out);
  refused = ListT<Index>(std::move(out));
  if (!r) return r;
  std::set<Index> distinct;
  for (const Index& index : wanted)
    if (distinct.insert(index).second) held_.push_back(index);
  s.Events().MultiLock(scope_->GetSnapshot(), held_, s.Owner(), true);
  return r;
}

Result IMultiLocker::UnLock() {
  if (!scope_ || held_.empty()) return Result::Success();
  detail::Session& s = scope_->GetSession();
  std::vector<Index> released = std::move(held_);
  held_.clear();
  for (const Index& index : released) s.ReleaseLock(index);
  s.Events().MultiLock(scope_->GetSnapshot(), released, s.Owner(), false);
  return Result::Success();
}

}  // namespace Pellan
