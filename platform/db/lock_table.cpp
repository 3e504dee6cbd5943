// The shared lock table of a design database file (see lock_table.h).
//
// File layout (little-endian, as the machine stores it):
//   0       header: magic, version, the selector of the current table
//           descriptor, the epoch (grows with every new table), two
//           descriptors (offset, capacity, slots in use, entries), the
//           database file's identity (device, inode) and a word left 0
//   4096    1,024 holder slots of 256 bytes: the slot's generation, and at
//           byte 128 the holder's owner record (lock_owner.h) naming it
//   266240  the tables: `capacity` entries of 24 bytes (key, token, time),
//           open addressing with linear probing; key 0 is an empty slot,
//           all ones a tombstone
// Byte locks far above the data: the mutex, and one liveness byte per slot.
// A holder with a slot locks the mutex byte together with the slot + 1
// bytes below it: where its lock begins names it.
// Each holder also marks the database file itself with a shared lock on one
// byte per slot (far above SQLite's lock bytes): a holder that keeps its
// locks in another side file (this one removed or replaced, the database
// renamed or reached through another link) shows as a mark on the database
// whose slot is not live here.
#include "platform/db/lock_table.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "platform/db/lock_owner.h"

namespace Pellan::detail {

namespace {

constexpr uint64_t kMagic = 0x534B434F4C524C54ULL;  // "TLRLOCKS"
constexpr uint64_t kVersion = 2;
constexpr uint64_t kSlots = 1024;
constexpr uint64_t kSlotSize = 256;
constexpr uint64_t kSlotsAt = 4096;
constexpr uint64_t kDataAt = kSlotsAt + kSlots * kSlotSize;
constexpr uint64_t kMinCapacity = 1024;
constexpr uint64_t kMaxCapacity = uint64_t(1) << 27;  // 3 GB of entries
constexpr uint64_t kLiveBase = uint64_t(1) << 40;
constexpr uint64_t kMutexByte = kLiveBase - 1;
constexpr uint64_t kMarkBase = uint64_t(1) << 41;  // on the database file, one byte per slot
constexpr uint64_t kEmpty = 0;
constexpr uint64_t kTombstone = ~uint64_t(0);
constexpr uint64_t kPage = 4096;

LockTable::StepHook g_stepHook = nullptr;

void Step(const char* step) {
  if (g_stepHook != nullptr) g_stepHook(step);
}

uint64_t Hash(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t Load(const uint64_t& word) { return std::atomic_ref<const uint64_t>(word).load(std::memory_order_acquire); }
void Store(uint64_t& word, uint64_t value) { std::atomic_ref<uint64_t>(word).store(value, std::memory_order_release); }

uint32_t SlotOf(uint64_t token) { return uint32_t(token & 0xFFFF); }
uint64_t GenerationOf(uint64_t token) { return token >> 16; }

}  // namespace

struct LockTable::Entry {
  uint64_t key;
  uint64_t token;
  int64_t time;
};

struct LockTable::Header {
  struct Table {
    uint64_t offset;
    uint64_t capacity;
    uint64_t used;     // slots not empty (entries and tombstones)
    uint64_t entries;  // slots holding a key
  };
  uint64_t magic;
  uint64_t version;
  uint64_t selector;  // 0 or 1: the current descriptor
  uint64_t epoch;
  Table tables[2];
  uint64_t device;  // the database file's identity
  uint64_t inode;
  uint64_t unused;  // 0 (once the holder of the mutex; its lock tells now)

  Table& Current() { return tables[Load(selector) & 1]; }
};

// Holds the table's mutex for one operation.
class LockTable::Guard {
 public:
  explicit Guard(LockTable& table) : table_(table), locked_(table.Lock()) {}
  ~Guard() {
    if (locked_) table_.Unlock();
  }
  const Result& Locked() const noexcept { return locked_; }

 private:
  LockTable& table_;
  Result locked_;
};

void LockTable::SetStepHook(StepHook hook) noexcept { g_stepHook = hook; }

LockTable::~LockTable() {
  static_assert(sizeof(Entry) == 24 && sizeof(Header) <= kSlotsAt);
  Close();
}

bool LockTable::Forked() const noexcept {
  return (fd_ >= 0 || databaseFd_ >= 0) && fork_ != os::ForkGeneration();
}

bool LockTable::IsOpen() const noexcept { return fd_ >= 0 && !Forked(); }

Result LockTable::Failure(const char* what) const {
  return Result::Failure(eCategoryIo, eCodeIo, std::string("cannot ") + what + " the lock file '" + path_ + "'");
}

Result LockTable::Open(const std::string& path, const std::string& database, bool create, const LockInfo& owner,
                       int64_t now, const os::FileId* bound, bool readOnly) {
  Close();
  path_ = path;
  if (bound != nullptr)
    database_ = *bound;
  else if (!os::PathFileId(database, database_))
    return Result::Failure(eCategoryIo, eCodeCannotOpen, "cannot open the lock file of '" + database + "': no such file");
  bool made = false;
  Result r = OpenFiles(database, create, readOnly, made);
  if (r && writable_) {
    Guard guard(*this);
    r = guard.Locked();
    if (r) r = ClaimSlot(owner, now);
  }
  if (!r) Forget(made);
  return r;
}

// Opens the side file and, for a holder that may write it, the database file
// it marks. A missing side file is made only while no holder of the
// database lives (their side file is another: this one was removed, or the
// database is reached through another name), so that a refused open leaves
// no file behind.
Result LockTable::OpenFiles(const std::string& database, bool create, bool readOnly, bool& made, bool probe) {
  made = false;
  fork_ = os::ForkGeneration();
  if (!readOnly) {
    databaseFd_ = os::ByteLockOpenExisting(database);
    os::FileId opened;
    if (databaseFd_ < 0 || !os::OpenFileId(databaseFd_, opened) || !(opened == database_))
      return Result::Failure(eCategoryIo, eCodeCannotOpen,
                             "cannot open '" + database + "' for its lock file: it is missing or was replaced");
    os::CloseInForkedChild(databaseFd_, true);
  }
  if (probe) {  // nothing to refuse while nobody marks the database
    bool marked = true;
    if (!os::ByteLockHeld(databaseFd_, kMarkBase, marked, kSlots)) return Failure("tell who holds locks in");
    if (!marked) return Result::Success();
  }
  const os::SideOpen existing = readOnly || probe ? os::SideOpen::kReadOnly : os::SideOpen::kExisting;
  fd_ = os::ByteLockOpenSide(path_, database, existing, writable_, made);
  if (fd_ < 0 && errno == ENOENT && !readOnly) {
    Step("missing");
    bool marked = false;
    if (!os::ByteLockHeld(databaseFd_, kMarkBase, marked, kSlots)) return Failure("tell who holds locks in");
    if (!marked) {
      if (probe) return Result::Success();
      fd_ = os::ByteLockOpenSide(path_, database, create ? os::SideOpen::kAlways : os::SideOpen::kOwner, writable_,
                                 made);
    } else {
      // A holder makes the side file before it marks the database: one that
      // made it since the look above is found now; a mark without a file
      // is a holder whose file is gone.
      fd_ = os::ByteLockOpenSide(path_, database, existing, writable_, made);
      if (fd_ < 0 && errno == ENOENT) return StrangersFailure();
    }
  }
  if (fd_ < 0) {
    const int error = errno;
    return Result::Failure(eCategoryIo, eCodeCannotOpen,
                           "cannot open the lock file '" + path_ + "': " + std::strerror(error));
  }
  os::CloseInForkedChild(fd_, true);
  if (!os::OpenFileId(fd_, file_)) return Failure("identify");
  if (probe) return RefuseStrangers();
  if (!writable_ && databaseFd_ >= 0) {  // marks nothing
    os::CloseInForkedChild(databaseFd_, false);
    os::ByteLockClose(databaseFd_);
    databaseFd_ = -1;
  }
  return writable_ ? RefuseStrangers() : Result::Success();
}

Result LockTable::Probe(const std::string& path, const std::string& database, const os::FileId& bound) {
  LockTable probe;
  probe.path_ = path;
  probe.database_ = bound;
  bool made = false;
  Result r = probe.OpenFiles(database, false, false, made, true);
  probe.Close();
  return r;
}

// Closes after a failed open; a side file that open made goes again, unless
// another holder uses it meanwhile.
void LockTable::Forget(bool made) noexcept {
  if (made && fd_ >= 0 && os::ByteLockTry(fd_, kMutexByte) == 1) {
    bool live = true;
    os::FileId named;
    if (os::ByteLockHeld(fd_, kLiveBase, live, kSlots) && !live && os::PathFileId(path_, named) && named == file_)
      os::ByteLockRemove(path_);
    os::ByteUnlock(fd_, kMutexByte);
  }
  Close();
}

// Whether holders of the database live that this side file does not know:
// a mark on the database whose slot is not live here. A holder that dies
// drops its two locks one after the other, so a stranger is looked for
// again a few times before it counts.
bool LockTable::StrangersLive(bool& strangers) const {
  for (int look = 0; look < 5; ++look) {
    strangers = false;
    for (uint64_t from = 0; from < kSlots && !strangers;) {
      bool marked = false, live = false;
      uint64_t at = 0;
      if (!os::ByteLockHeld(databaseFd_, kMarkBase + from, marked, kSlots - from, &at)) return false;
      if (!marked || at < kMarkBase + from || at >= kMarkBase + kSlots) break;
      const uint64_t slot = at - kMarkBase;
      if (!os::ByteLockHeld(fd_, kLiveBase + slot, live)) return false;
      strangers = !live;
      from = slot + 1;
    }
    if (!strangers) return true;
    const timespec pause{0, 20000000};
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

Result LockTable::RefuseStrangers() const {
  bool strangers = true;
  if (!StrangersLive(strangers)) return Failure("tell who holds locks in");
  return strangers ? StrangersFailure() : Result::Success();
}

Result LockTable::StrangersFailure() const {
  return Result::Failure(eCategoryIo, eCodeDamaged,
                         "the lock file '" + path_ +
                             "' is not the one other processes that have the database open keep their locks in (it "
                             "was removed or replaced, or the database renamed or linked while open): close the "
                             "database everywhere first");
}

void LockTable::Close() noexcept {
  if (fd_ < 0 && databaseFd_ < 0) return;
  if (Forked()) {
    // The parent's file and mapping: neither is this child's (the file was
    // closed at the fork, the mapping not inherited), and neither is touched.
  } else {
    // The slot's liveness byte goes: every entry of this holder is dead from
    // now on, without a walk over the table.
    if (token_ != 0) {
      os::ByteUnlock(databaseFd_, kMarkBase + slot_);
      os::ByteUnlock(fd_, kLiveBase + slot_);
    }
    os::Unmap(map_, mapSize_);
    if (fd_ >= 0) {
      os::CloseInForkedChild(fd_, false);
      os::ByteLockClose(fd_);
    }
    if (databaseFd_ >= 0) {
      os::CloseInForkedChild(databaseFd_, false);
      os::ByteLockClose(databaseFd_);
    }
  }
  fd_ = -1;
  databaseFd_ = -1;
  writable_ = false;
  map_ = nullptr;
  mapSize_ = 0;
  offset_ = 0;
  capacity_ = 0;
  token_ = 0;
}

// ---- The mutex and the mapping ----

// A holder with a slot takes the mutex byte with a lock that begins just
// below it by its slot number, so that the lock itself says who holds it:
// a waiter names a holder stopped at any moment it holds the mutex, the
// first included. Every such lock spans the byte, so they exclude each other.
Result LockTable::Lock() {
  if (!IsOpen()) return Result::Failure(eCategoryIo, eCodeClosed, "the lock file is closed");
  const uint64_t span = token_ != 0 ? slot_ + 2 : 1;
  const int waited = os::ByteLockWait(fd_, kMutexByte + 1 - span, LockTimeoutMillis(), !writable_, span);
  if (waited != 1) return WaitFailure(waited);
  mutexSpan_ = span;
  os::FileId named;
  Result r;
  if (!os::PathFileId(path_, named) || !(named == file_))
    r = Result::Failure(eCategoryIo, eCodeIo,
                        "the lock file '" + path_ +
                            "' was removed or replaced while the database was open: close the database and open it again");
  if (r) r = Map();
  if (!r) Unlock();
  return r;
}

void LockTable::Unlock() noexcept {
  os::ByteUnlock(fd_, kMutexByte + 1 - mutexSpan_, mutexSpan_);
  mutexSpan_ = 1;
}

// A wait for the mutex that failed: who held it, when its lock tells.
Result LockTable::WaitFailure(int waited) const {
  if (waited < 0) return Failure("take the table's lock in");
  std::string who = "another process";
  bool held = false;
  uint64_t start = 0;
  unsigned char slot[kSlotSize];
  if (os::ByteLockStart(fd_, kMutexByte, held, start) && held && start < kMutexByte &&
      kMutexByte - 1 - start < kSlots &&
      os::ReadAt(fd_, kSlotsAt + (kMutexByte - 1 - start) * kSlotSize, slot, sizeof slot) == sizeof slot) {
    uint64_t generation = 0;
    std::memcpy(&generation, slot, sizeof generation);
    LockInfo info;
    if (DecodeOwnerRecord(slot + 128, kOwnerRecordSize, Index(generation), info)) who = HolderName(info);
  }
  return Result::Failure(eCategoryTransaction, eCodeBusy,
                         "the lock file '" + path_ + "' stayed locked by " + who + " for longer than " +
                             std::to_string(LockTimeoutMillis()) + " ms");
}

LockTable::Header* LockTable::Head() const noexcept { return static_cast<Header*>(map_); }

LockTable::Entry* LockTable::Entries() const noexcept {
  return reinterpret_cast<Entry*>(static_cast<char*>(map_) + offset_);
}

uint64_t LockTable::Mask() const noexcept { return capacity_ - 1; }

// Whether a header describes a whole table of this database in a file of
// `size` bytes: checked without arithmetic that could overflow, whatever the
// header says.
bool LockTable::Valid(const Header& h, uint64_t size) const noexcept {
  if (size < kDataAt || h.magic != kMagic || h.version != kVersion || h.device != database_.device ||
      h.inode != database_.inode)
    return false;
  const uint64_t selector = Load(h.selector);
  if (selector > 1) return false;
  const Header::Table& t = h.tables[selector];
  return t.capacity >= kMinCapacity && t.capacity <= kMaxCapacity && (t.capacity & (t.capacity - 1)) == 0 &&
         t.offset >= kDataAt && t.offset % kPage == 0 && t.offset <= size &&
         t.capacity <= (size - t.offset) / sizeof(Entry) && t.used <= t.capacity && t.entries <= t.used;
}

bool LockTable::Valid() const noexcept { return map_ != nullptr && Valid(*Head(), mapSize_); }

// Holders of this side file, or of the database through another one.
bool LockTable::OtherHoldersLive(bool& live) const {
  live = true;
  if (!os::ByteLockHeld(fd_, kLiveBase, live, kSlots)) return false;
  return live || os::ByteLockHeld(databaseFd_, kMarkBase, live, kSlots);
}

// Maps the whole file as it is now (under the mutex) and takes the current
// table's place and size for the operation; a file that holds no valid table
// of this database is made anew when no holder lives. Readers see no table.
// The header is read and checked before the mapping is touched, and every
// page the table spans has real blocks first (a writer reserves them; a
// reader of a file with holes sees no table): a page without blocks on a
// full disk would answer a touch with a signal.
Result LockTable::Map() {
  uint64_t size = 0;
  if (!os::OpenFileSize(fd_, size)) return Failure("read the size of");
  offset_ = capacity_ = 0;
  Header header{};
  const bool whole = size >= kDataAt && os::ReadAt(fd_, 0, &header, sizeof header) == sizeof header;
  if (!whole || !Valid(header, size)) {
    if (!writable_) return Result::Success();
    const bool ours = whole && header.magic == kMagic && header.version == kVersion;
    return Remake(ours ? "belongs to another database file" : "is damaged");
  }
  if (size != mapSize_ || map_ == nullptr) {
    os::Unmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    const Header::Table& t = header.tables[header.selector & 1];
    const uint64_t end = t.offset + t.capacity * sizeof(Entry);
    if (writable_) {
      Result r = Reserve(end, "use");
      if (!r) return r;
    } else if (uint64_t allocated = 0; !os::OpenFileAllocated(fd_, allocated) || allocated < end) {
      return Result::Success();
    }
    map_ = size <= SIZE_MAX ? os::MapShared(fd_, size, writable_) : nullptr;
    if (map_ == nullptr) return Failure("map");
    mapSize_ = size;
  }
  if (!Valid()) return writable_ ? Remake("is damaged") : Result::Success();  // changed since it was read
  const Header::Table& t = Head()->Current();
  offset_ = t.offset;
  capacity_ = t.capacity;
  return Result::Success();
}

// A table is made anew only while no holder of the file lives: live
// holders' locks are never lost to a damaged or foreign header.
Result LockTable::Remake(const char* why) {
  bool live = true;
  if (token_ == 0 && !OtherHoldersLive(live)) return Failure("tell who holds locks in");
  if (token_ != 0 || live)
    return Result::Failure(eCategoryIo, eCodeDamaged,
                           "the lock file '" + path_ + "' " + why +
                               " while processes hold locks in it: it is left as it is until they close the database");
  return Initialise();
}

// Made at its final size with real blocks, the header last: a maker killed
// on the way leaves a file that no holder uses, made anew by the next one.
// The blocks come first: a file that could not get them is cut back to
// nothing, never left long with holes that a mapping would touch.
Result LockTable::Initialise() {
  Header old{};
  const bool had = os::ReadAt(fd_, 0, &old, sizeof old) == sizeof old && old.magic == kMagic;
  const uint64_t epoch = had ? old.epoch + 1 : 1;
  os::Unmap(map_, mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
  const uint64_t size = kDataAt + kMinCapacity * sizeof(Entry);
  Result r = Reserve(size, "make the table in");
  if (!r) {
    os::SetOpenFileSize(fd_, 0);
    return r;
  }
  if (!os::SetOpenFileSize(fd_, size)) return Failure("make the table in");  // a longer file is cut
  Step("sized");
  Step("reserved");
  map_ = os::MapShared(fd_, size, true);
  if (map_ == nullptr) return Failure("map");
  mapSize_ = size;
  Header* h = Head();
  Store(h->magic, 0);
  std::memset(static_cast<char*>(map_) + kDataAt, 0, kMinCapacity * sizeof(Entry));
  h->version = kVersion;
  h->selector = 0;
  h->epoch = epoch;
  h->tables[0] = Header::Table{kDataAt, kMinCapacity, 0, 0};
  h->tables[1] = Header::Table{};
  h->device = database_.device;
  h->inode = database_.inode;
  h->unused = 0;
  Step("written");
  Store(h->magic, kMagic);
  offset_ = kDataAt;
  capacity_ = kMinCapacity;
  return Result::Success();
}

Result LockTable::Reserve(uint64_t size, const char* what) {
  const int error = os::ReserveOpenFile(fd_, size);
  if (error == 0) return Result::Success();
  if (error == ENOSPC || error == EFBIG || error == EDQUOT)
    return Result::Failure(eCategoryIo, eCodeDiskFull,
                           std::string("cannot ") + what + " the lock file '" + path_ + "': the disk is full");
  return Failure(what);
}

// ---- Holders ----

Result LockTable::ClaimSlot(const LockInfo& owner, int64_t now) {
  if (capacity_ == 0) return Failure("use");
  const uint32_t start = uint32_t(owner.pid >= 0 ? owner.pid : -owner.pid) % kSlots;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const uint32_t slot = (start + i) % kSlots;
    const int taken = os::ByteLockTry(fd_, kLiveBase + slot);
    if (taken < 0) return Failure("claim a holder slot in");
    if (taken == 0) continue;
    char* at = static_cast<char*>(map_) + kSlotsAt + slot * kSlotSize;
    uint64_t generation = 0;
    std::memcpy(&generation, at, sizeof generation);
    generation = (generation + 1) & ((uint64_t(1) << 48) - 1);
    if (generation == 0) generation = 1;
    std::memcpy(at, &generation, sizeof generation);
    LockInfo named = owner;
    named.time = now;
    unsigned char record[kOwnerRecordSize];
    EncodeOwnerRecord(Index(generation), named, record);
    std::memcpy(at + 128, record, sizeof record);
    if (os::ByteLockTry(databaseFd_, kMarkBase + slot, true) < 0) {
      os::ByteUnlock(fd_, kLiveBase + slot);
      return Failure("mark the database for");
    }
    slot_ = slot;
    token_ = generation << 16 | slot;
    return Result::Success();
  }
  return Result::Failure(eCategoryIo, eCodeIo, "the lock file '" + path_ + "' has no holder slot left");
}

bool LockTable::Alive(uint64_t token) {
  if (token == token_) return true;
  const uint32_t slot = SlotOf(token);
  if (slot >= kSlots || slot == slot_) return false;  // our slot: an older generation
  uint64_t generation = 0;
  std::memcpy(&generation, static_cast<char*>(map_) + kSlotsAt + slot * kSlotSize, sizeof generation);
  if (generation != GenerationOf(token)) return false;  // the slot was claimed again since
  for (const auto& [known, alive] : alive_)
    if (known == token) return alive;
  bool held = true;  // when the system cannot tell, the holder counts as alive
  os::ByteLockHeld(fd_, kLiveBase + slot, held);
  alive_.emplace_back(token, held);
  return held;
}

// ---- Entries ----

int64_t LockTable::Find(uint64_t key, bool& found) {
  found = false;
  Entry* e = Entries();
  const uint64_t mask = Mask();
  int64_t tombstone = -1;
  for (uint64_t i = 0, at = Hash(key) & mask; i <= mask; ++i, at = (at + 1) & mask) {
    const uint64_t k = Load(e[at].key);
    if (k == kEmpty) return tombstone >= 0 ? tombstone : int64_t(at);
    if (k == kTombstone) {
      if (tombstone < 0) tombstone = int64_t(at);
    } else if (k == key) {
      found = true;
      return int64_t(at);
    }
  }
  return tombstone;
}

// A new table with room for the live entries and `adding` more, dead
// holders' entries and tombstones left behind; placed below the current one
// when it fits there (the file then shrinks), else after it. Its blocks are
// reserved before anything is written into it.
Result LockTable::Grow(size_t adding) {
  const Entry* old = Entries();
  const uint64_t oldOffset = offset_, oldCapacity = capacity_;
  uint64_t live = 0;
  for (uint64_t i = 0; i < oldCapacity; ++i) {
    const uint64_t k = Load(old[i].key);
    if (k != kEmpty && k != kTombstone && Alive(old[i].token)) ++live;
  }
  uint64_t capacity = kMinCapacity;
  while (capacity < 2 * (live + adding) + 16 && capacity < kMaxCapacity) capacity *= 2;
  if (live + adding >= capacity) return Failure("make room in");
  const uint64_t bytes = capacity * sizeof(Entry);
  const bool below = oldOffset >= kDataAt + bytes;
  const uint64_t offset = below ? kDataAt : (oldOffset + oldCapacity * sizeof(Entry) + kPage - 1) / kPage * kPage;
  Result r = Reserve(offset + bytes, "grow the table in");
  if (!r) return r;
  Step("reserved");
  if (offset + bytes > mapSize_) {
    uint64_t size = 0;
    void* bigger = os::OpenFileSize(fd_, size) && size >= offset + bytes ? os::MapShared(fd_, size, true) : nullptr;
    if (bigger == nullptr) return Failure("map");
    os::Unmap(map_, mapSize_);
    map_ = bigger;
    mapSize_ = size;
  }
  char* base = static_cast<char*>(map_);
  Entry* fresh = reinterpret_cast<Entry*>(base + offset);
  old = reinterpret_cast<const Entry*>(base + oldOffset);
  std::memset(static_cast<void*>(fresh), 0, bytes);
  const uint64_t mask = capacity - 1;
  for (uint64_t i = 0; i < oldCapacity; ++i) {
    const uint64_t k = Load(old[i].key);
    if (k == kEmpty || k == kTombstone || !Alive(old[i].token)) continue;
    uint64_t at = Hash(k) & mask;
    while (fresh[at].key != kEmpty) at = (at + 1) & mask;
    fresh[at] = old[i];
  }
  Header* h = Head();
  const uint64_t next = (Load(h->selector) & 1) ^ 1;
  h->tables[next] = Header::Table{offset, capacity, live, live};
  Step("copied");
  Store(h->selector, next);
  Step("published");
  Store(h->epoch, h->epoch + 1);
  if (below && os::SetOpenFileSize(fd_, offset + bytes)) Step("cut");  // else the file keeps its length
  return Map();
}

// All or none: a key found with a dead holder's entry counts as one to add
// (a growth leaves dead entries behind), and an insertion that finds no room
// takes back what it inserted.
Result LockTable::Take(const uint64_t* keys, size_t count, int64_t time, std::vector<uint64_t>& refused) {
  refused.clear();
  if (ReadOnly())
    return Result::Failure(eCategoryIo, eCodeReadOnly,
                           "objects cannot be locked: this user may not write the lock file '" + path_ + "'");
  Guard guard(*this);
  if (!guard.Locked()) return guard.Locked();
  alive_.clear();
  size_t fresh = 0, reclaimed = 0;
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    const int64_t at = Find(keys[i], found);
    if (!found) {
      ++fresh;
      continue;
    }
    const uint64_t token = Entries()[at].token;
    if (token == token_) continue;
    if (Alive(token))
      refused.push_back(keys[i]);
    else
      ++reclaimed;
  }
  if (!refused.empty()) return Result::Success();
  const Header::Table& t = Head()->Current();
  if (t.used > capacity_ || (t.used + fresh) * 10 > capacity_ * 7) {
    Result r = Grow(fresh + reclaimed);
    if (!r) return r;
  }
  Entry* e = Entries();
  Header::Table& table = Head()->Current();
  struct Change {
    int64_t at;
    bool added;       // a new entry, else a dead holder's taken over
    Entry was;
  };
  std::vector<Change> changes;
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    const int64_t at = Find(keys[i], found);
    if (at < 0) {
      for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
        Entry& undone = e[c->at];
        if (!c->added) {
          undone.token = c->was.token;
          undone.time = c->was.time;
          continue;
        }
        Store(undone.key, kTombstone);
        undone.token = 0;
        --table.entries;
      }
      return Failure("find room in");
    }
    Entry& entry = e[at];
    if (found && entry.token == token_) continue;
    changes.push_back(Change{at, !found, entry});
    const uint64_t was = Load(entry.key);
    entry.token = token_;  // holder first, key last
    entry.time = time;
    if (!found) {
      if (was == kEmpty) ++table.used;
      ++table.entries;
      Store(entry.key, keys[i]);
    }
  }
  return Result::Success();
}

Result LockTable::Drop(const uint64_t* keys, size_t count) {
  if (ReadOnly()) return Result::Success();  // holds nothing
  Guard guard(*this);
  if (!guard.Locked()) return guard.Locked();
  Entry* e = Entries();
  Header::Table& t = Head()->Current();
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    const int64_t at = Find(keys[i], found);
    if (!found || e[at].token != token_) continue;
    Store(e[at].key, kTombstone);
    e[at].token = 0;
    if (t.entries > 0) --t.entries;
  }
  return Result::Success();
}

Result LockTable::Holder(uint64_t key, bool& held, LockInfo& info) {
  held = false;
  info = LockInfo();
  Guard guard(*this);
  if (!guard.Locked()) return guard.Locked();
  if (capacity_ == 0) return Result::Success();  // a reader of a file holding no table
  alive_.clear();
  bool found = false;
  const int64_t at = Find(key, found);
  if (!found) return Result::Success();
  const Entry entry = Entries()[at];
  if (entry.token == token_ || !Alive(entry.token)) return Result::Success();
  held = true;
  const char* slot = static_cast<const char*>(map_) + kSlotsAt + SlotOf(entry.token) * kSlotSize;
  DecodeOwnerRecord(reinterpret_cast<const unsigned char*>(slot) + 128, kOwnerRecordSize,
                    Index(GenerationOf(entry.token)), info);
  info.time = entry.time;
  return Result::Success();
}

size_t LockTable::EntryCount() {
  Guard guard(*this);
  if (!guard.Locked()) return 0;
  size_t n = 0;
  const Entry* e = Entries();
  for (uint64_t i = 0; i < capacity_; ++i) {
    const uint64_t k = Load(e[i].key);
    n += k != kEmpty && k != kTombstone;
  }
  return n;
}

size_t LockTable::Capacity() {
  Guard guard(*this);
  return guard.Locked() ? size_t(capacity_) : 0;
}

}  // namespace Pellan::detail
