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
//   selector, so a holder killed at any point (in a growth or in making the
//   table too) leaves a table every other holder can use (at worst with
//   entries of the dead holder in it).
// - An entry is written holder first and key last, and freed by turning its
//   key into a tombstone: a half-written entry is empty or a dead holder's.
// - Every page the mapping spans has real blocks before it is touched (the
//   header is read and checked with a plain read first; a new table gets
//   its blocks before its size, and a file that could not get them is cut
//   back to nothing): a full disk is an error of the call, never a signal.
// - Every access is checked first, with arithmetic that cannot overflow,
//   against the file's size as it is now (a file that changed size is mapped
//   again), and the side file must still be the one its path names.
// - The file is bound to its database: its header records the database
//   file's identity, and every holder marks the database file itself, so
//   that a side file other holders of the database do not use (removed,
//   replaced, or left behind by a rename or a link) is refused. A damaged
//   file, or one of another database, is made anew only while no holder
//   lives; with live holders it is refused.
// - No wait lasts longer than the lock time-out (LockTimeoutMillis): a
//   holder that stops while holding the mutex costs the others an error
//   naming it, never a hang. The lock by which it holds the mutex names its
//   slot, so that it is named wherever it stopped; a process stopped in its
//   open before it has claimed a slot (or a reader, which has none) is named
//   "another process".
// - A take is all or none, whatever a growth it needed left behind: keys of
//   dead holders' entries count as new, and an insertion that finds no room
//   takes back what it changed.
// - The database file is opened here by holders that mark it, once, bound to
//   the file the connection holds; it is closed through os::ByteLockClose,
//   which keeps it while a connection to the file lives in this process
//   (closing any open of a file drops every POSIX lock the process holds on
//   it, SQLite's included). A side file is made only while no holder of the
//   database lives elsewhere, and one that an open made and could not use is
//   removed again: a refused open leaves no file behind.
// - Closing gives up the slot alone: the holder's entries die with it, so
//   closing costs the same whatever the table's size.
// - A user who may only read the file opens it for reading: it tells who
//   holds what, and refuses to take locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/byte_locks.h"
#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_result.h"

namespace Pellan::detail {

class LockTable {
 public:
  LockTable() noexcept = default;
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;
  ~LockTable();

  // Opens the side file `path` of the database file `database` and claims a
  // holder slot for the owner. `create`: the file may be made when missing
  // (see os::ByteLockOpen for who else may make it); when this user may only
  // read it, it is opened for reading. eCodeNotFound when it is missing and
  // not made. `bound`: the database file's identity as its connection holds
  // it (else the path's); `readOnly`: opened for reading whatever this user
  // may do, and never made.
  Result Open(const std::string& path, const std::string& database, bool create, const LockInfo& owner,
              int64_t now, const os::FileId* bound = nullptr, bool readOnly = false);
  // Whether a holder of the database file lives that keeps its locks in
  // another side file than `path` (refused as Open would refuse it), found
  // without making or changing any file: eCodeDamaged when one does.
  static Result Probe(const std::string& path, const std::string& database, const os::FileId& bound);
  // Gives up this holder's slot, and with it every entry it holds. In a
  // child made by fork, only forgets the parent's file.
  void Close() noexcept;
  bool IsOpen() const noexcept;
  // Open for reading only: Take answers eCodeReadOnly.
  bool ReadOnly() const noexcept { return fd_ >= 0 && !writable_; }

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
  // Called at each step of making and growing the table (and when an opener
  // finds no side file), so that a test can end the process or act there;
  // null for none.
  using StepHook = void (*)(const char* step);
  static void SetStepHook(StepHook hook) noexcept;

 private:
  struct Header;
  struct Entry;
  class Guard;

  bool Forked() const noexcept;
  Result Failure(const char* what) const;
  Result Lock();
  void Unlock() noexcept;
  Result WaitFailure(int waited) const;
  Result OpenFiles(const std::string& database, bool create, bool readOnly, bool& made, bool probe = false);
  void Forget(bool made) noexcept;
  Result Map();
  Result Remake(const char* why);
  Result Initialise();
  bool Valid(const Header& header, uint64_t size) const noexcept;
  bool Valid() const noexcept;
  bool OtherHoldersLive(bool& live) const;
  bool StrangersLive(bool& strangers) const;
  Result RefuseStrangers() const;
  Result StrangersFailure() const;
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
  Result Reserve(uint64_t size, const char* what);
  Result ClaimSlot(const LockInfo& owner, int64_t now);

  std::string path_;
  int fd_ = -1;
  int databaseFd_ = -1;     // the database file, for the holders' marks
  bool writable_ = false;
  uint64_t fork_ = 0;       // the fork generation the file was opened in
  os::FileId file_;         // the side file opened
  os::FileId database_;     // the database file it belongs to
  void* map_ = nullptr;     // the mapped file
  uint64_t mapSize_ = 0;
  uint64_t offset_ = 0;     // the current table's place and size, checked
  uint64_t capacity_ = 0;   // when the mutex was taken (0: none)
  uint32_t slot_ = 0;       // this holder's slot
  uint64_t token_ = 0;      // slot and generation of this holder's entries
  uint64_t mutexSpan_ = 1;  // the bytes of the mutex's lock, while held
  std::vector<std::pair<uint64_t, bool>> alive_;  // liveness answers of one operation
};

}  // namespace Pellan::detail
