// The object locks of one design database file, shared by every process that
// opens it: a hash table of lock entries (Index, holder, time) in the side
// file "<database>-locks", mapped by every holder and changed only under one
// byte lock of that file (the table's mutex).
//
// A holder is one session: it claims a slot of the file's holder table by
// taking the slot's liveness byte, a kernel byte lock that the system drops
// when the holding process dies, and writes its name (user, host, process)
// into the slot. Its entries carry the slot and the slot's generation, so an
// entry is held while its slot is still of that generation and its liveness
// byte is taken; entries of a dead holder are free to take over. The kernel
// thus keeps one lock per holder, not per object: the cost of taking or
// giving up a lock does not grow with the number of locks held.
//
// Invariants:
// - The table is read and changed only under the mutex; a change of the
//   table's place or size is published by one store of the header's
//   selector, so a holder killed at any point leaves a table every other
//   holder can use (at worst with entries of the dead holder in it).
// - An entry is written holder first and key last, and freed by turning its
//   key into a tombstone: a half-written entry is empty or a dead holder's.
// - A damaged file (a header that names no valid table) is made empty again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_result.h"

namespace Pellan::detail {

class LockTable {
 public:
  LockTable() noexcept = default;
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;
  ~LockTable();

  // Opens (creating) the file and claims a holder slot for the owner.
  Result Open(const std::string& path, const LockInfo& owner, int64_t now);
  // Gives up every entry of this holder and the slot. In a child made by
  // fork, only forgets the parent's file.
  void Close() noexcept;
  bool IsOpen() const noexcept;

  // Takes the keys for this holder, all or none, without waiting for other
  // holders: on refusal nothing is taken and `refused` lists the keys live
  // holders hold. Keys this holder holds already count as taken.
  Result Take(const uint64_t* keys, size_t count, int64_t time, std::vector<uint64_t>& refused);
  // Gives up keys of this holder (others' and free keys are left alone).
  Result Drop(const uint64_t* keys, size_t count);
  // Whether another live holder holds the key, and its name and the time it
  // took the key (empty names when its slot holds no readable record).
  Result Holder(uint64_t key, bool& held, LockInfo& info);

  // ---- For tests ----
  // Entries in the table (live or not, tombstones excluded) and its capacity.
  size_t EntryCount();
  size_t Capacity();

 private:
  struct Header;
  struct Entry;
  class Guard;

  bool Forked() const noexcept;
  Result Failure(const char* what) const;
  Result Lock();
  void Unlock() noexcept;
  Result Map();
  Result Initialise();
  bool Valid(uint64_t size) const noexcept;
  Header* Head() const noexcept;
  Entry* Entries() const noexcept;
  uint64_t Mask() const noexcept;
  // Whether the holder of an entry's token is alive; other holders' answers
  // are remembered for one table operation.
  bool Alive(uint64_t token);
  // The slot of a key (its entry, or where it would go), -1 when the table
  // has no room left.
  int64_t Find(uint64_t key, bool& found);
  Result Grow(size_t adding);
  Result ClaimSlot(const LockInfo& owner, int64_t now);

  std::string path_;
  int fd_ = -1;
  uint64_t fork_ = 0;       // the fork generation the file was opened in
  void* map_ = nullptr;     // the mapped file
  uint64_t mapSize_ = 0;
  uint32_t slot_ = 0;       // this holder's slot
  uint64_t token_ = 0;      // slot and generation of this holder's entries
  uint64_t seenEpoch_ = 0;  // the table's epoch when it was last mapped
  std::vector<std::pair<uint64_t, bool>> alive_;  // liveness answers of one operation
};

}  // namespace Pellan::detail
