// Object locks across processes and the multi-lock. The locks themselves
// live in the file's lock table (lock_table.h); a session counts its own
// acquisitions, defers the locks of objects made in a write transaction to
// the commit, and keeps the locks released inside the client's transaction
// until it ends (those first taken in an undone part go with the part).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "os/os.h"
#include "platform/db/lock_owner.h"
#include "platform/db/objects_impl.h"

namespace Pellan {

int64_t LockTimeoutMillis() {
  constexpr int64_t kDefault = 5000, kMax = 60000;
  const char* text = os::GetEnv("QRL_PELLAN_STORE_RETRIES");
  if (text == nullptr) return kDefault;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return kDefault;
  const uint32_t ms = static_cast<uint32_t>(static_cast<int32_t>(value));
  if (ms == 0) return 1;
  return ms > kMax ? kMax : ms;
}

}  // namespace Pellan

namespace Pellan::detail {

// A client that may only read the file locks nothing in the lock file, and
// needs none: it opens all the same, without one or with one it may only
// read (it writes nothing), and an object lock answers why it cannot be
// taken. Its snapshot alone it holds for itself (recorded nowhere, excluding
// nobody), as a client that uses a snapshot holds it: a reader loads through
// the entry points a writer uses, and its sheets open read-only.
Result Session::OpenLocks() {
  owner_ = LockInfo();
  os::LoginName(owner_.user);
  os::HostName(owner_.host);
  owner_.pid = os::ProcessId();
  // The owner of a read-only file may still lock in it.
  reader_ = readOnly_ && !os::OwnsFile(path_);
  Result r = lockTable_.Open(path_ + "-locks", path_, !readOnly_, owner_, os::Now(), &file_, reader_);
  noLocks_.clear();
  if (!r && readOnly_ && r.GetErrorCode() == eCodeCannotOpen) {
    noLocks_ = r.GetDescription();
    return Result::Success();
  }
  return r;
}

bool Session::LocksNothing() const noexcept { return reader_ || !noLocks_.empty() || lockTable_.ReadOnly(); }

Result Session::NoLocks() const {
  std::string why = "objects of the database file '" + path_ + "' cannot be locked: ";
  why += reader_ ? "it is open for reading only" : !noLocks_.empty() ? noLocks_ : "this user may not write its lock file";
  return Fail(eCategoryIo, eCodeReadOnly, why);
}

Result Session::LockedElsewhere(const Index& index) {
  bool locked = false;
  LockInfo info;
  GetLockInfo(index, locked, info);
  return Fail(eCategoryLock, eCodeLockedElsewhere, "the object is locked by " + HolderName(info));
}

uint64_t Session::Count(const Index& index, bool deferred) {
  const uint64_t key = index.ToUInt64();
  Held& held = locks_[key];
  if (held.count++ == 0) {
    held.ticket = ++nextTicket_;
    // One the transaction kept since its release was first taken before.
    const bool kept = keptForTransaction_.erase(key) != 0;
    if (!parts_.empty() && !kept) partLocks_.push_back(key);
  }
  if (deferred && !held.deferred) {
    held.deferred = true;
    deferred_.push_back(key);
  }
  return held.ticket;
}

bool Session::MadeInTransaction(uint64_t key) const {
  const Index index(key);
  auto mark = marks_.find(index.GetContainer());
  return mark != marks_.end() && mark->second.synced && index.GetSerial() > mark->second.base;
}

Result Session::AcquireLock(const Index& index, uint64_t& ticket) {
  if (!IsOpen()) return Unusable();
  const uint64_t key = index.ToUInt64();
  if (HoldsLock(index) || keptForTransaction_.count(key) != 0 || (!released_.empty() && released_.erase(key) != 0)) {
    ticket = Count(index);
    return Result::Success();
  }
  if (inTransaction_ && MadeInTransaction(key)) {
    ticket = Count(index, true);
    return Result::Success();
  }
  if (LocksNothing()) {
    if (index.GetType() != eObjSnapshot) return NoLocks();
    ticket = Count(index);
    reserved_.insert(key);
    return Result::Success();
  }
  std::vector<uint64_t> refused;
  Result r = lockTable_.Take(&key, 1, os::Now(), refused);
  if (!r) return r;
  if (!refused.empty()) return LockedElsewhere(index);
  ticket = Count(index);
  return r;
}

Result Session::TakeDeferredLocks() {
  std::vector<uint64_t> keys, refused;
  for (uint64_t key : deferred_) {
    Held* held = locks_.Find(key);
    if (held == nullptr || !held->deferred) continue;  // released since, or listed twice
    held->deferred = false;
    keys.push_back(key);
  }
  Result r = keys.empty()         ? Result::Success()
             : LocksNothing()     ? NoLocks()
                                 : lockTable_.Take(keys.data(), keys.size(), os::Now(), refused);
  if (r && refused.empty()) {
    deferred_.clear();
    // A commit that fails leaves the transaction open: what earlier tries
    // put in the table stays the transaction's to give up.
    takenAtCommit_.insert(takenAtCommit_.end(), keys.begin(), keys.end());
    return r;
  }
  for (uint64_t key : keys) locks_.Find(key)->deferred = true;  // still the transaction's to drop
  return r ? LockedElsewhere(Index(refused.front())) : r;
}

// A rollback forgets the locks of what the transaction made; a commit that
// failed after its locks went into the table gives them up again.
void Session::EndNewLocks(bool committed) noexcept {
  if (!committed) {
    for (uint64_t key : deferred_)
      if (const Held* held = locks_.Find(key); held != nullptr && held->deferred) locks_.Erase(key);
    for (uint64_t key : takenAtCommit_) locks_.Erase(key);
    if (!takenAtCommit_.empty()) lockTable_.Drop(takenAtCommit_.data(), takenAtCommit_.size());
    deferred_.clear();
  }
  takenAtCommit_.clear();
}

void Session::ReleaseLock(const Index& index, uint64_t ticket) {
  const uint64_t key = index.ToUInt64();
  Held* held = locks_.Find(key);
  if (held == nullptr || held->ticket != ticket || --held->count > 0) return;
  const bool deferred = held->deferred;
  locks_.Erase(key);
  if (deferred || (!reserved_.empty() && reserved_.erase(key) != 0)) return;  // never entered the table
  if (inTransaction_ && IsOpen()) {
    keptForTransaction_.insert(key);  // given up when the transaction ends
  } else if (releaseBatches_ > 0) {
    released_.insert(key);
  } else if (IsOpen()) {
    lockTable_.Drop(&key, 1);
  }
}

void Session::DropPartLocks(size_t first) noexcept {
  std::vector<uint64_t> drop;
  for (size_t i = first; i < partLocks_.size(); ++i) {
    const uint64_t key = partLocks_[i];
    if (keptForTransaction_.erase(key) != 0) {
      drop.push_back(key);
      continue;
    }
    const Held* held = locks_.Find(key);
    if (held == nullptr) continue;
    if (!held->deferred) drop.push_back(key);
    locks_.Erase(key);
  }
  partLocks_.resize(first);
  if (!drop.empty()) lockTable_.Drop(drop.data(), drop.size());
}

void Session::DropTransactionLocks() noexcept {
  if (keptForTransaction_.empty()) return;
  std::vector<uint64_t> keys(keptForTransaction_.begin(), keptForTransaction_.end());
  keptForTransaction_.clear();
  if (IsOpen()) lockTable_.Drop(keys.data(), keys.size());
}

void Session::CloseReleaseBatch() noexcept {
  if (releaseBatches_ == 0 || --releaseBatches_ > 0 || released_.empty()) return;
  std::vector<uint64_t> keys(released_.begin(), released_.end());
  released_.clear();
  if (IsOpen()) lockTable_.Drop(keys.data(), keys.size());
}

Result Session::AcquireLocks(const std::vector<Index>& indexes, std::vector<Index>& refused,
                             std::vector<uint64_t>& tickets) {
  refused.clear();
  tickets.clear();
  if (!IsOpen()) return Unusable();
  std::set<Index> seen;
  std::vector<Index> distinct;
  std::vector<uint64_t> wanted, held;
  for (const Index& index : indexes) {
    if (!seen.insert(index).second) continue;
    distinct.push_back(index);
    const uint64_t key = index.ToUInt64();
    if (!HoldsLock(index) && released_.count(key) == 0 && keptForTransaction_.count(key) == 0 &&
        !(inTransaction_ && MadeInTransaction(key)))
      wanted.push_back(key);
  }
  if (LocksNothing() && !wanted.empty()) return NoLocks();
  Result r = wanted.empty() ? Result::Success() : lockTable_.Take(wanted.data(), wanted.size(), os::Now(), held);
  if (!r) return r;
  if (!held.empty()) {
    for (uint64_t key : held) refused.emplace_back(key);
    bool locked = false;
    LockInfo holder;
    GetLockInfo(refused.front(), locked, holder);
    return Fail(eCategoryLock, eCodeLockedElsewhere,
                std::to_string(refused.size()) + " of the objects are locked by other clients, the first by " +
                    HolderName(holder));
  }
  for (const Index& index : distinct) {
    const uint64_t key = index.ToUInt64();
    const bool deferred = released_.erase(key) == 0 && keptForTransaction_.count(key) == 0 && !HoldsLock(index) &&
                          inTransaction_ && MadeInTransaction(key);
    tickets.push_back(Count(index, deferred));
  }
  return r;
}

Result Session::GetLockInfo(const Index& index, bool& locked, LockInfo& info) {
  if (!IsOpen()) return Unusable();
  info = LockInfo();
  if (HoldsLock(index) || keptForTransaction_.count(index.ToUInt64()) != 0) {
    locked = true;
    info = owner_;
    return Result::Success();
  }
  locked = false;
  if (!noLocks_.empty()) return Result::Success();  // no lock file: nobody can hold a lock
  return lockTable_.Holder(index.ToUInt64(), locked, info);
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
    tickets_ = std::move(other.tickets_);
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
  std::vector<uint64_t> tickets;
  Result r = s.AcquireLocks(wanted, out, tickets);
  refused = ListT<Index>(std::move(out));
  if (!r) return r;
  std::set<Index> distinct;
  for (const Index& index : wanted)
    if (distinct.insert(index).second) held_.push_back(index);
  tickets_.insert(tickets_.end(), tickets.begin(), tickets.end());
  s.Events().MultiLock(scope_->GetSnapshot(), held_, s.Owner(), true);
  return r;
}

Result IMultiLocker::UnLock() {
  if (!scope_ || held_.empty()) return Result::Success();
  detail::Session& s = scope_->GetSession();
  std::vector<Index> released = std::move(held_);
  std::vector<uint64_t> tickets = std::move(tickets_);
  held_.clear();
  tickets_.clear();
  s.OpenReleaseBatch();
  for (size_t i = 0; i < released.size(); ++i) s.ReleaseLock(released[i], tickets[i]);
  s.CloseReleaseBatch();
  s.Events().MultiLock(scope_->GetSnapshot(), released, s.Owner(), false);
  return Result::Success();
}

LockReleaseBatch::LockReleaseBatch() noexcept = default;

LockReleaseBatch::LockReleaseBatch(std::shared_ptr<const detail::Scope> scope) noexcept : scope_(std::move(scope)) {
  if (scope_) scope_->GetSession().OpenReleaseBatch();
}

LockReleaseBatch::LockReleaseBatch(LockReleaseBatch&& other) noexcept : scope_(std::move(other.scope_)) {}

LockReleaseBatch& LockReleaseBatch::operator=(LockReleaseBatch&& other) noexcept {
  if (this != &other) {
    End();
    scope_ = std::move(other.scope_);
  }
  return *this;
}

LockReleaseBatch::~LockReleaseBatch() { End(); }

void LockReleaseBatch::End() noexcept {
  if (scope_) scope_->GetSession().CloseReleaseBatch();
  scope_.reset();
}

}  // namespace Pellan
